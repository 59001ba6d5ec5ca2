#include "Views/Program/ProcessorTime.h"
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
    for (const QString& appearance : {QStringLiteral("Light"), QStringLiteral("Dark")}) {
        // One start for both sizes: two hours of sound are decoded once (four starts took past a
        // quarter of an hour on a loaded machine).
        Program p(QStringLiteral("time-fields-program-"));
        const auto stop = killedAtEnd(p.process);
        ASSERT_TRUE(p.start(appearance, QSize(1180, 740), [&] { return writeLong(p.library(), 7201, 8000); }, english))
            << p.errors();
        for (const QSize size : {QSize(1180, 740), QSize(980, 640)}) {
            const QString name = appearance.toLower() + QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
            SCOPED_TRACE(name.toStdString());
            if (size != p.window.size()) {
                ASSERT_TRUE(p.resize(size)) << p.errors();
            }
            QImage shot;
            // Two hours of sound take a while to show on a loaded machine: waited for while the
            // program works on.
            ASSERT_TRUE(ProcessorTime::waitWhileWorking(p.process.processId(), [&] { return showsBars(shot = p.settled(3)); }))
                << p.errors();
            EXPECT_TRUE(shot.save(p.shots + name + QStringLiteral(".png")));
        }
    }
}

namespace {

// The action row's prominent button, when it shows in the lower part of the editor: the widest
// tinted run there (a chosen chip or segment is narrower), down to its rows tinted across most
// of its width (the drag tile's symbol above it is tinted too, in a few of its columns).
std::optional<QRect> addButton(const Program& p, const QImage& shot)
{
    const QRect lower(340, p.window.height() / 3, p.window.width() - 340, p.window.height() * 2 / 3);
    const std::optional<QRect> run = tintedRun(shot, lower, 20);
    if (!run || run->width() < 180)
        return std::nullopt;
    QRect rows;
    for (int y = run->top(); y <= run->bottom(); ++y) {
        int tinted = 0;
        for (int x = run->left(); x <= run->right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            tinted += std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 90;
        }
        if (tinted * 5 >= run->width() * 3)
            rows |= QRect(run->left(), y, run->width(), 1);
    }
    return rows.height() >= 20 ? std::optional<QRect>(rows) : std::nullopt;
}

void pointer(Program& p, QPoint at, uint8_t type = XCB_MOTION_NOTIFY, uint8_t detail = 0)
{
    FakeInput::send(p.screen->connection(), p.screen->root(), type, detail, int16_t(at.x()), int16_t(at.y()));
}

// Starts the program at the smallest window in the appearance over a sound of 12 s, and turns the
// editor's page down by the wheel until "Add to Library" shows; then the pointer rests on the
// list's footer, away from every button. The window's picture then, or a null one.
QImage startWithAddShown(Program& p, const QString& appearance)
{
    if (!p.start(appearance, QSize(980, 640), [&] { return writeLong(p.library(), 12, 48000); })
        || !waitUntil([&] { return showsBars(p.settled(2)); }, 5 * minute))
        return {};
    QImage shot;
    const bool shown = waitUntil([&] {
        pointer(p, p.window.topLeft() + QPoint(p.window.width() * 3 / 5, p.window.height() * 3 / 5));
        for (int i = 0; i < 10; ++i) {
            pointer(p, {}, XCB_BUTTON_PRESS, 5);
            pointer(p, {}, XCB_BUTTON_RELEASE, 5);
        }
        pointer(p, QPoint(p.window.left() + 60, p.window.bottom() - 12));
        shot = p.settled();
        return addButton(p, shot).has_value();
    }, 5 * minute, 0);
    return shown ? shot : QImage();
}

// The notice at rest: a picture with the check mark where the next one, a little later, shows
// it in the same place and the banner's band the same (elsewhere the window may still change: a
// new row's picture drawn, a sound loading); a null image when none comes.
QImage noticeAtRest(Program& p)
{
    QImage resting;
    waitUntil([&] {
        const QImage a = p.grab();
        QTest::qWait(150);
        const QImage b = p.grab();
        const std::optional<QRect> markA = checkMark(a);
        const std::optional<QRect> markB = checkMark(b);
        if (!markA || markA != markB)
            return false;
        const QRect band = QRect(markA->left() - 16, markA->top() - 16, 600, markA->height() + 32) & b.rect();
        if (a.copy(band) == b.copy(band))
            resting = b;
        return !resting.isNull();
    }, 5 * minute, 0);
    return resting;
}

// The window's picture once a key has been handled: changed from before it (each Tab moves the
// ring), then still. A picture merely still may be one the program has not yet drawn the key in,
// on a loaded machine; a null image when no change comes.
QImage afterKey(Program& p, const QImage& before)
{
    QImage changed;
    if (!waitUntil([&] { return (changed = p.grab()) != before; }, 5 * minute, 0))
        return {};
    return p.settled();
}

} // namespace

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
        QImage shot = startWithAddShown(p, appearance);
        ASSERT_FALSE(shot.isNull()) << "Add to Library never showed\n" << p.errors();
        std::optional<QRect> add = addButton(p, shot);
        // Tab until the button shows the ring: more white in it (a line inside its edge) than
        // without.
        const int unfocused = whites(shot, *add);
        bool focused = false;
        for (int n = 0; n < 80 && !focused; ++n) {
            ASSERT_TRUE(p.keyboard->press({0xff09})); // Tab
            shot = afterKey(p, shot);
            ASSERT_FALSE(shot.isNull()) << "Tab " << n + 1 << " changed nothing";
            add = addButton(p, shot);
            focused = add && whites(shot, *add) > unfocused + add->width() / 2;
        }
        ASSERT_TRUE(focused) << "Tab never reached Add to Library";
        const QImage before = shot.copy(*add);
        EXPECT_TRUE(shot.save(p.shots + appearance.toLower() + QStringLiteral("-focused.png")));
        ASSERT_TRUE(p.keyboard->press({0xff0d})); // Return
        const QImage resting = noticeAtRest(p);
        ASSERT_FALSE(resting.isNull()) << p.errors();
        EXPECT_TRUE(resting.save(p.shots + appearance.toLower() + QStringLiteral("-notice.png")));
        const std::optional<QRect> after = addButton(p, resting);
        ASSERT_TRUE(after) << "the button does not show while the notice does";
        EXPECT_EQ(resting.copy(*after), before) << "the button looks otherwise while the notice shows";
        EXPECT_FALSE(checkMark(resting)->intersects(*after));
    }
}

// Catches the "Added …" notice over the "Add to Library" button the pointer has just clicked,
// the keyboard's focus elsewhere: by a real click the sound is added, and while the notice shows
// at rest the button, the pointer still on it, looks as it does once the notice has gone. At the
// smallest window, where the button lies near the bottom edge, in light and dark; pictures of it.
TEST(NoticeProgram, TheAddedNoticeLeavesTheClickedButtonClear)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    for (const QString& appearance : {QStringLiteral("Light"), QStringLiteral("Dark")}) {
        SCOPED_TRACE(appearance.toStdString());
        Program p(QStringLiteral("clicked-notice-program-"));
        const auto stop = killedAtEnd(p.process);
        const QImage shot = startWithAddShown(p, appearance);
        ASSERT_FALSE(shot.isNull()) << "Add to Library never showed\n" << p.errors();
        const QRect add = *addButton(p, shot);
        p.keyboard->click(p.window.topLeft() + add.center());
        const QImage resting = noticeAtRest(p);
        ASSERT_FALSE(resting.isNull()) << p.errors();
        EXPECT_TRUE(resting.save(p.shots + appearance.toLower() + QStringLiteral("-notice.png")));
        // The window once the notice has gone and nothing moves any more.
        QImage gone;
        ASSERT_TRUE(waitUntil([&] { return !checkMark(gone = p.settled(2)); }, 5 * minute, 0)) << p.errors();
        EXPECT_TRUE(gone.save(p.shots + appearance.toLower() + QStringLiteral("-gone.png")));
        const std::optional<QRect> after = addButton(p, gone);
        ASSERT_TRUE(after) << "the button does not show once the notice has gone";
        EXPECT_FALSE(checkMark(resting)->intersects(*after));
        EXPECT_EQ(resting.copy(*after), gone.copy(*after)) << "the button looks otherwise while the notice shows";
    }
}
