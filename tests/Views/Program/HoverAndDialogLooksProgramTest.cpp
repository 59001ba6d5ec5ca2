// Pictures of the real program under Xvfb, driven by real pointer input, for what the eye judges:
// the wave's hover time beside a selection handle, and the columns of a file dialog, light and
// dark, at 980×640 and filling the screen. The captures are to be looked at; the tests check that
// each shows what it is meant to show.
#include "Views/Program/FakeInput.h"
#include "Views/Program/SizedProgram.h"
#include "Views/Program/StudioSession.h"
#include "Views/Window/LibraryFixture.h"
#include "support/Wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <gtest/gtest.h>


namespace {

using namespace SizedProgram;

// A library of "Long tone": an hour and a minute at 8 kHz of three ten-minute bursts of a tone in
// silence (at 5, 25 and 45 minutes), so the editor suggests parts and the first one is chosen.
bool writeBursts(const QString& library)
{
    constexpr int rate = 8000;
    constexpr int seconds = 3660;
    LibraryFixture::write(library, {LibraryFixture::sound(QStringLiteral("Long tone"), seconds, {})}, 0);
    QFile index(library + QStringLiteral("/index.json"));
    if (!index.open(QIODevice::ReadOnly))
        return false;
    const QString name =
        QJsonDocument::fromJson(index.readAll()).array().first().toObject().value(QStringLiteral("fileName")).toString();
    // The tone throughout, then silence written over all but the bursts.
    const QString path = library + u'/' + name;
    if (!StudioProgram::writeToneFrames(path, qint64(seconds) * rate, rate))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const QByteArray silence(rate * 2, '\0');
    for (int second = 0; second < seconds; ++second) {
        const bool on = (second / 300) % 4 == 1 && second < 3300; // 5–10, 25–30, 45–50 minutes
        if (!on && (!file.seek(44 + qint64(second) * rate * 2) || file.write(silence) != silence.size()))
            return false;
    }
    return true;
}

// The selection handles' white knobs in a capture: 8 to 12 columns side by side that each hold 14
// to 40 pixels of pure white (a knob is 34 rows high, its grip line in the middle; the light card
// is nearly white, never wholly) in the band of the wave; their centres.
QList<QPoint> knobs(const QImage& shot)
{
    QList<QPoint> found;
    int runStart = -1;
    int top = 0;
    for (int x = shot.width() * 30 / 100; x < shot.width(); ++x) {
        int white = 0;
        int first = -1;
        for (int y = shot.height() * 30 / 100; y < shot.height() * 60 / 100; ++y)
            if ((shot.pixel(x, y) & 0xffffff) == 0xffffff) {
                ++white;
                first = first < 0 ? y : first;
            }
        const bool column = white >= 14 && white <= 40;
        if (column && runStart < 0) {
            runStart = x;
            top = first;
        } else if (!column && runStart >= 0) {
            const int width = x - runStart;
            if (width >= 8 && width <= 12)
                found.append(QPoint(runStart + width / 2, top + 17));
            runStart = -1;
        }
    }
    return found;
}

// The box of the pixels that differ between two captures of one size.
QRect changed(const QImage& a, const QImage& b)
{
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

void moveTo(Program& p, QPoint at)
{
    FakeInput::send(p.screen->connection(), p.screen->root(), XCB_MOTION_NOTIFY, 0, int16_t(at.x()), int16_t(at.y()));
    xcb_flush(p.screen->connection());
}

// The size of the test's display (Xvfb's screen): the window filling it.
const QSize fullScreen(1280, 800);

class LooksProgram : public ::testing::TestWithParam<const char*> {};

// Catches the hover time with a digit hidden under a selection handle's line ("1▌2.39 s"): over
// the hour-long sound, its first part chosen, the pointer rests 25 px left of each of the part's
// handles, so the time's label lies across the handle. Captures "looks-hover-<look>-<size>-start"
// and "-end", to be looked at: the time whole, the handle's line stopping at its label.
TEST_P(LooksProgram, TheHoverTimeLiesOverTheHandles)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    const QString look = QString::fromLatin1(GetParam());
    for (const QSize size : {QSize(980, 640), fullScreen}) {
        const QString name = look.toLower() + QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
        SCOPED_TRACE(name.toStdString());
        Program p(QStringLiteral("looks-hover-"));
        const auto stop = killedAtEnd(p.process);
        ASSERT_TRUE(p.start(look, size, [&] { return writeBursts(p.library()); })) << p.errors();
        const QPoint away(p.window.left() + 20, p.window.bottom() - 20);
        moveTo(p, away);
        QImage shot;
        QList<QPoint> handles;
        bool bars = false;
        const bool found = waitUntil([&] {
            bars = showsBars(shot = p.settled(3));
            return bars && (handles = knobs(shot)).size() == 2;
        }, 5 * minute);
        if (!found)
            shot.save(p.shots + name + QStringLiteral("-no-handles.png"));
        ASSERT_TRUE(found) << (shot.isNull() ? "the window never stayed still" : bars ? "" : "no wave's bars shown")
                           << "\n" << handles.size() << " handles found\n" << p.errors();
        for (int i = 0; i < 2; ++i) {
            const QPoint at = handles[i] - QPoint(25, 0);
            moveTo(p, p.window.topLeft() + at);
            QImage hovered;
            QRect mark;
            // The hover's line is drawn at the pointer, its time beside it; on a loaded machine
            // the window may stay still a while before it draws them.
            ASSERT_TRUE(waitUntil([&] {
                hovered = p.settled(2);
                if (hovered.isNull())
                    return false;
                mark = changed(shot, hovered);
                return mark.left() <= at.x() && mark.right() >= at.x();
            }, 5 * minute, 0)) << "no hover mark came at the pointer";
            EXPECT_TRUE(hovered.copy(QRect(at - QPoint(160, 120), QSize(360, 240)) & hovered.rect())
                            .save(p.shots + name + (i == 0 ? QStringLiteral("-start.png") : QStringLiteral("-end.png"))));
            EXPECT_TRUE(hovered.save(p.shots + name + (i == 0 ? QStringLiteral("-start-window.png") : QStringLiteral("-end-window.png"))));
            EXPECT_GT(mark.right(), handles[i].x()) << "the time's label did not reach the handle";
            // The picture without the hover is the next one's ground.
            moveTo(p, away);
            shot = p.settled(2);
        }
    }
}

// A window that shows on the screen now and was not among before (the program's hidden web view
// has a window of its own too): the file dialog.
std::optional<QRect> dialogShown(Program& p, const QSet<xcb_window_t>& before)
{
    for (const auto& [id, rect] : p.screen->windows())
        if (!before.contains(id) && rect.width() > 400 && rect.height() > 300)
            return rect;
    return std::nullopt;
}

// Catches the file dialog's Size, Type and Date Modified columns cut ("34...KiB", "WAV...dio",
// "18 Dec ...0:55:57"): "Add Files" opened from the empty library over a Desktop holding sounds
// of KiB and MiB, a text and a folder, in English and German, with the window at 980×640 and
// filling the screen. Captures "looks-file-dialog-<look>-<language>-<size>", to be looked at:
// every value whole, the name the widest column.
TEST_P(LooksProgram, TheFileDialogShowsItsColumnsWhole)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    const QString look = QString::fromLatin1(GetParam());
    for (const QString& language : {QStringLiteral("en_GB"), QStringLiteral("de_DE")})
    for (const QSize size : {QSize(980, 640), fullScreen}) {
        const QString name = look.toLower() + u'-' + language + QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
        SCOPED_TRACE(name.toStdString());
        Program p(QStringLiteral("looks-file-dialog-"));
        const auto stop = killedAtEnd(p.process);
        const QString desktop = p.home.filePath(QStringLiteral("Desktop"));
        QDir().mkpath(desktop + QStringLiteral("/Takes"));
        for (const auto& [file, bytes] : {std::pair{"Door knock.wav", 35000}, std::pair{"Long rain.wav", 12000000},
                                          std::pair{"notes.txt", 900}}) {
            QFile made(desktop + u'/' + QLatin1String(file));
            ASSERT_TRUE(made.open(QIODevice::WriteOnly) && made.resize(bytes));
        }
        const auto locale = [&](QProcessEnvironment& env) {
            env.insert(QStringLiteral("LANG"), language + QStringLiteral(".UTF-8"));
            env.insert(QStringLiteral("LC_ALL"), language + QStringLiteral(".UTF-8"));
        };
        ASSERT_TRUE(p.start(look, size, [] { return true; }, locale)) << p.errors();
        // The empty library's "Choose Files…", just under its tinted "Find Free Sounds", opens
        // Add Files; clicked again until the dialog shows (a click is lost while the window is
        // still busy). Found in a picture that stays the same: in one drawn while the window
        // still lays out its new size, the buttons stand higher, and the click below the tinted
        // one lands on it and opens Discover instead.
        const QRect column(0, 70, 360, p.window.height() - 90);
        QSet<xcb_window_t> earlier;
        for (const auto& [id, rect] : p.screen->windows())
            earlier.insert(id);
        std::optional<QRect> dialog;
        ASSERT_TRUE(waitUntil([&] {
            const QImage still = p.settled(2);
            const auto find = still.isNull() ? std::nullopt : tintedRun(still, column, 16);
            if (!find)
                return false;
            p.keyboard->click(p.window.topLeft() + QPoint(find->center().x(), find->bottom() + 28));
            return waitUntil([&] { return (dialog = dialogShown(p, earlier)).has_value(); }, 10000);
        }, 5 * minute, 200)) << p.errors();
        // Once it stays the same: the folder read, the columns fitted.
        QImage shot = p.screen->grab(*dialog);
        ASSERT_TRUE(waitUntil([&] {
            const QImage before = shot;
            QTest::qWait(400);
            dialog = dialogShown(p, earlier);
            shot = dialog ? p.screen->grab(*dialog) : QImage();
            return dialog && isPainted(shot) && shot == before;
        }, 5 * minute, 0));
        EXPECT_TRUE(shot.save(p.shots + name + QStringLiteral(".png")));
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, LooksProgram, ::testing::Values("Light", "Dark"),
                         [](const auto& look) { return std::string(look.param); });

} // namespace
