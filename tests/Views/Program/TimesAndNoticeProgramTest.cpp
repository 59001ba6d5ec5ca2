#include "Views/Program/SizedProgram.h"
#include "Views/Program/StudioSession.h"
#include "Views/Window/LibraryFixture.h"
#include "support/Wait.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

// The real program under Xvfb, for what the editor's time fields show of a long sound, and where
// the "Added …" notice goes while the keyboard is on "Add to Library".

namespace {

using namespace SizedProgram;

// A library of a sound of seconds (first, so it opens in the editor): a tone at 8 kHz, so that an
// hour's file stays small, and a short one after it.
bool writeLong(const QString& library, int seconds, int rate)
{
    LibraryFixture::write(library, {LibraryFixture::sound(QStringLiteral("Long tone"), seconds, {}),
                                    LibraryFixture::sound(QStringLiteral("Rain"), 3, {})},
                          0);
    // The first record's file.
    QFile index(library + QStringLiteral("/index.json"));
    if (!index.open(QIODevice::ReadOnly))
        return false;
    const QString name =
        QJsonDocument::fromJson(index.readAll()).array().first().toObject().value(QStringLiteral("fileName")).toString();
    return StudioProgram::writeTone(library + u'/' + name, seconds, rate);
}

// The environment of a user whose numbers group thousands with a comma ("7,201.00").
void english(QProcessEnvironment& env)
{
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
}

// Whether a pixel is the notice's green check mark.
bool isCheckGreen(QRgb c)
{
    return qAbs(qRed(c) - 0x34) <= 40 && qAbs(qGreen(c) - 0xc7) <= 40 && qAbs(qBlue(c) - 0x59) <= 40;
}

// Where a capture shows the notice's check mark; nothing when it shows none.
std::optional<QRect> checkMark(const QImage& shot)
{
    QRect box;
    int count = 0;
    for (int y = 0; y < shot.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x)
            if (isCheckGreen(line[x])) {
                box |= QRect(x, y, 1, 1);
                ++count;
            }
    }
    return count >= 30 ? std::optional<QRect>(box) : std::nullopt;
}

// Near-white pixels inside a box of a capture (a prominent button's label, and its ring when it
// has the focus: a white line inside its edge).
int whites(const QImage& shot, const QRect& box)
{
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb c = shot.pixel(x, y);
            n += qRed(c) > 235 && qGreen(c) > 235 && qBlue(c) > 235;
        }
    return n;
}

} // namespace

// Pictures of the editor's Start and End fields with a sound of 2 h 1 s, to be looked at: End
// shows "7,201.00" whole (it showed ",201.00"), in light and dark, at the window's first size and
// its smallest. Catches a program that never shows the sound in a size or appearance.
TEST(TimesProgram, TheTimeFieldsShowAnHoursTimesWhole)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    for (const QString& appearance : {QStringLiteral("Light"), QStringLiteral("Dark")})
        for (const QSize size : {QSize(1180, 740), QSize(980, 640)}) {
            const QString name = appearance.toLower() + QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
            SCOPED_TRACE(name.toStdString());
            Program p(QStringLiteral("time-fields-program-"));
            const auto stop = killedAtEnd(p.process);
            ASSERT_TRUE(p.start(appearance, size, [&] { return writeLong(p.library(), 7201, 8000); }, english))
                << p.errors();
            QImage shot;
            ASSERT_TRUE(waitUntil([&] { return showsBars(shot = p.settled(3)); }, 5 * minute)) << p.errors();
            EXPECT_TRUE(shot.save(p.shots + name + QStringLiteral(".png")));
        }
}

// Catches the "Added …" notice over the focused "Add to Library" button's label: by real keys
// (Tab until the button shows its ring, then Return) the sound is added, and while the notice
// shows at rest the button looks as it did with the focus before the press, label and ring
// whole. At the smallest window, where the button lies near the bottom edge; pictures of it.
TEST(NoticeProgram, TheAddedNoticeLeavesTheFocusedButtonClear)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    for (const QString& appearance : {QStringLiteral("Light"), QStringLiteral("Dark")}) {
        SCOPED_TRACE(appearance.toStdString());
        Program p(QStringLiteral("added-notice-program-"));
        const auto stop = killedAtEnd(p.process);
        ASSERT_TRUE(p.start(appearance, QSize(980, 640), [&] { return writeLong(p.library(), 12, 48000); })) << p.errors();
        ASSERT_TRUE(waitUntil([&] { return showsBars(p.settled(2)); }, 5 * minute)) << p.errors();
        // The action row's prominent button, when it shows in the lower part of the editor: the
        // widest tinted run there (a chosen chip or segment is narrower).
        const QRect lower(340, p.window.height() / 3, p.window.width() - 340, p.window.height() * 2 / 3);
        const auto addButton = [&](const QImage& shot) {
            const std::optional<QRect> run = tintedRun(shot, lower, 20);
            return run && run->width() >= 180 ? run : std::nullopt;
        };
        // The editor's page turned down by the wheel until the row shows; then the pointer rests
        // on the list's footer, away from every button.
        const auto pointer = [&](QPoint at, uint8_t type = XCB_MOTION_NOTIFY, uint8_t detail = 0) {
            FakeInput::send(p.screen->connection(), p.screen->root(), type, detail, int16_t(at.x()), int16_t(at.y()));
        };
        QImage shot;
        std::optional<QRect> add;
        ASSERT_TRUE(waitUntil([&] {
            pointer(p.window.topLeft() + QPoint(p.window.width() * 3 / 5, p.window.height() * 3 / 5));
            for (int i = 0; i < 10; ++i) {
                pointer({}, XCB_BUTTON_PRESS, 5);
                pointer({}, XCB_BUTTON_RELEASE, 5);
            }
            pointer(QPoint(p.window.left() + 60, p.window.bottom() - 12));
            shot = p.settled();
            return (add = addButton(shot)).has_value();
        }, 5 * minute, 0)) << "Add to Library never showed";
        // Tab until the button shows the ring: more white in it (a line inside its edge) than
        // without.
        const int unfocused = whites(shot, *add);
        bool focused = false;
        for (int n = 0; n < 80 && !focused; ++n) {
            ASSERT_TRUE(p.keyboard->press({0xff09})); // Tab
            shot = p.settled();
            ASSERT_FALSE(shot.isNull());
            add = addButton(shot);
            focused = add && whites(shot, *add) > unfocused + add->width() / 2;
        }
        ASSERT_TRUE(focused) << "Tab never reached Add to Library";
        const QImage before = shot.copy(*add);
        EXPECT_TRUE(shot.save(p.shots + appearance.toLower() + QStringLiteral("-focused.png")));
        ASSERT_TRUE(p.keyboard->press({0xff0d})); // Return
        // The notice at rest: a frame with the check mark that the next one repeats.
        QImage resting;
        ASSERT_TRUE(waitUntil([&] {
            const QImage a = p.grab();
            QTest::qWait(150);
            const QImage b = p.grab();
            if (a == b && checkMark(b))
                resting = b;
            return !resting.isNull();
        }, 5 * minute, 0)) << p.errors();
        EXPECT_TRUE(resting.save(p.shots + appearance.toLower() + QStringLiteral("-notice.png")));
        const std::optional<QRect> after = addButton(resting);
        ASSERT_TRUE(after) << "the button does not show while the notice does";
        EXPECT_EQ(resting.copy(*after), before) << "the button looks otherwise while the notice shows";
        EXPECT_FALSE(checkMark(resting)->intersects(*after));
    }
}
