#include "Views/Program/FakeInput.h"
#include "Views/Program/ProcessorTime.h"
#include "Views/Program/SizedProgram.h"
#include "Views/Program/StudioSession.h"
#include "Views/Window/LibraryFixture.h"
#include "support/Wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <cmath>

// The real program under Xvfb, for the editor's times of sounds from under a second to two hours
// as the user meets them: its Start and End fields, its read-out, and the time the wave shows
// under the pointer at the wave's right end, at the window's smallest size and filling the
// screen, light and dark, in English and German. The pictures are to be looked at.

namespace {

using namespace SizedProgram;

// A library of a sound of seconds at 8 kHz (first, so it opens in the editor), and a short one.
bool writeSound(const QString& library, double seconds)
{
    constexpr int rate = 8000;
    LibraryFixture::write(library, {LibraryFixture::sound(QStringLiteral("Long tone"), seconds, {}),
                                    LibraryFixture::sound(QStringLiteral("Rain"), 3, {})},
                          0);
    QFile index(library + QStringLiteral("/index.json"));
    if (!index.open(QIODevice::ReadOnly))
        return false;
    const QString name =
        QJsonDocument::fromJson(index.readAll()).array().first().toObject().value(QStringLiteral("fileName")).toString();
    return StudioProgram::writeToneFrames(library + u'/' + name, std::llround(seconds * rate), rate);
}

// The right end of the wave's bars in a capture, in its coordinates: the rightmost place where
// the rows across the bars change from bar to gap.
std::optional<QPoint> waveEnd(const QImage& shot)
{
    int right = -1;
    const int top = shot.height() * 30 / 100;
    const int bottom = shot.height() * 45 / 100;
    for (int y = top; y < bottom; y += 3) {
        int edges = 0;
        int last = -1;
        for (int x = shot.width() * 35 / 100; x + 1 < shot.width() - 30; ++x)
            if (std::abs(qGray(shot.pixel(x, y)) - qGray(shot.pixel(x + 1, y))) > 25) {
                ++edges;
                last = x;
            }
        if (edges >= 40)
            right = std::max(right, last);
    }
    if (right < 0)
        return std::nullopt;
    return QPoint(right, (top + bottom) / 2);
}

// The box of the pixels that differ between two captures of one size, below the toolbar and above
// the effects, between the library's list and right (the page's scroll bar, right of the wave,
// shows as the pointer moves).
QRect changed(const QImage& a, const QImage& b, int right)
{
    QRect box;
    for (int y = 70; y < a.height() * 60 / 100; ++y)
        for (int x = 340; x <= right; ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

class TimesProgram : public ::testing::TestWithParam<double> {};

// Catches the editor's times of a long sound shown in part: the hover time over the wave's last
// 100 px read "6683.91", "6875", "7", drawn right of the pointer and cut by the wave's edge. With
// the pointer over the wave's right end, what the hover adds to the window reaches at least 40 px
// left of the pointer (its label on the pointer's other side) and nothing right of its line.
// Pictures of the editor before and with the hover, at 980×640 and at the screen's full size.
TEST_P(TimesProgram, TheEditorShowsItsTimesWhole)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    const double seconds = GetParam();
    for (const QString& language : {QStringLiteral("en_US"), QStringLiteral("de_DE")})
        for (const QString& appearance : {QStringLiteral("Light"), QStringLiteral("Dark")}) {
            const QString run = QStringLiteral("%1s-%2-%3").arg(seconds).arg(language, appearance.toLower());
            SCOPED_TRACE(run.toStdString());
            Program p(QStringLiteral("times-program-"));
            const auto stop = killedAtEnd(p.process);
            const auto locale = [&](QProcessEnvironment& env) {
                env.insert(QStringLiteral("LANG"), language + QStringLiteral(".UTF-8"));
                env.insert(QStringLiteral("LC_ALL"), language + QStringLiteral(".UTF-8"));
            };
            ASSERT_TRUE(p.start(appearance, QSize(980, 640), [&] { return writeSound(p.library(), seconds); }, locale))
                << p.errors();
            // The pointer rests on the list's footer, away from the wave.
            const auto away = [&] {
                FakeInput::send(p.screen->connection(), p.screen->root(), XCB_MOTION_NOTIFY, 0,
                                int16_t(p.window.left() + 20), int16_t(p.window.bottom() - 20));
                xcb_flush(p.screen->connection());
            };
            away();
            for (const QSize size : {QSize(980, 640), p.screen->rect().size()}) {
                const QString name = run + QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
                SCOPED_TRACE(name.toStdString());
                if (size != p.window.size()) {
                    ASSERT_TRUE(p.resize(size)) << p.errors();
                }
                QImage shot;
                ASSERT_TRUE(ProcessorTime::waitWhileWorking(p.process.processId(), [&] { return showsBars(shot = p.settled(3)); }))
                    << p.errors();
                EXPECT_TRUE(shot.save(p.shots + name + QStringLiteral(".png")));
                const std::optional<QPoint> end = waveEnd(shot);
                ASSERT_TRUE(end) << "no wave in the capture";
                const QPoint at = *end - QPoint(3, 0);
                FakeInput::send(p.screen->connection(), p.screen->root(), XCB_MOTION_NOTIFY, 0,
                                int16_t(p.window.left() + at.x()), int16_t(p.window.top() + at.y()));
                xcb_flush(p.screen->connection());
                // Judged once the program has handled the move and drawn what it adds: two
                // captures alike 0.4 s apart can still show a frame before that on a loaded machine.
                ASSERT_TRUE(ProcessorTime::caughtUp(p.process.processId())) << p.errors();
                QImage hovered;
                QRect mark;
                ASSERT_TRUE(waitUntil([&] {
                    hovered = p.settled(2);
                    mark = changed(shot, hovered, end->x() + 8);
                    return !mark.isEmpty();
                }, 5 * minute, 0)) << "no hover mark came";
                EXPECT_TRUE(hovered.save(p.shots + name + QStringLiteral("-hover.png")));
                EXPECT_LE(mark.left(), at.x() - 40) << mark.left() << " against the pointer at " << at.x();
                EXPECT_LE(mark.right(), at.x() + 2) << mark.right() << " against the pointer at " << at.x();
                away();
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Lengths, TimesProgram, ::testing::Values(0.4, 999.99, 1000.0, 3660.0, 7201.0),
                         [](const ::testing::TestParamInfo<double>& length) {
                             return QStringLiteral("s%1").arg(length.param).replace(u'.', u'_').toStdString();
                         });

} // namespace
