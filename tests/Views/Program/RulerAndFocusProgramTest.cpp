#include "Views/Program/Keyboard.h"
#include "Views/Program/ProgramEnvironment.h"
#include "Views/Program/XScreen.h"
#include "Views/Program/Xvfb.h"
#include "Views/Window/LibraryFixture.h"
#include "support/AudioFixtures.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

// The editor in the running program, in light and dark, at the window's first size and a smaller
// one: the captures show its ruler (a 30.91 s sound's last label lies against the card's edge),
// and Return on "Add to Library" reached by Tab leaves the focused button in view.

namespace {

const int minute = 60000;
enum : xcb_keysym_t { tab = 0xff09, returnKey = 0xff0d, shiftKey = 0xffe1 };

// The box of the pixels that differ between two pictures of the same size; empty where none do.
QRect changed(const QImage& a, const QImage& b)
{
    QRect box;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

// Whether the editor shows the sound's bars: a row across the wave, a little above the middle
// of the window, crosses many of them (the spinner shown while it loads, a few edges).
bool showsBars(const QImage& shot)
{
    int most = 0;
    for (int y = shot.height() * 30 / 100; y < shot.height() * 45 / 100; ++y) {
        int edges = 0;
        for (int x = shot.width() * 35 / 100; x + 1 < shot.width() - 30; ++x)
            edges += std::abs(qGray(shot.pixel(x, y)) - qGray(shot.pixel(x + 1, y))) > 25;
        most = std::max(most, edges);
    }
    return most >= 40;
}

struct Program {
    Xvfb x;
    QTemporaryDir home;
    QProcess process;
    std::unique_ptr<XScreen> screen;
    std::unique_ptr<Keyboard> keyboard;
    QRect window;
    QString shots = QDir::currentPath() + QStringLiteral("/screenshots/ruler-focus-");

    // Starts the program in the appearance over a library whose first sound is 30.91 s of tone
    // bursts (so the editor finds parts in it), sizes its window and waits until it shows the sound.
    bool start(const QString& appearance, QSize size)
    {
        if (!x.start())
            return false;
        screen = std::make_unique<XScreen>(x.display());
        keyboard = std::make_unique<Keyboard>(*screen);
        if (!keyboard->ready())
            return false;
        const QString library = home.filePath(QStringLiteral("data/Vantorell/Library"));
        LibraryFixture::write(library, {LibraryFixture::sound(QStringLiteral("Long bursts"), 30.91, {}),
                                        LibraryFixture::sound(QStringLiteral("Rain"), 3, {})},
                              1);
        // The first sound's tone made bursts, as long as its record says.
        std::vector<float> bursts = AudioFixtures::bursts(48000, 12, 0.8, 1.7, 0.6f);
        bursts.resize(size_t(std::lround(30.91 * 48000)), 0.0f);
        const QStringList files = QDir(library).entryList({QStringLiteral("*.wav")}, QDir::Files);
        for (const QString& file : files)
            if (QFileInfo(library + u'/' + file).size() > 0)
                AudioFixtures::writeWav(library, file, 48000, {bursts, bursts}, AudioFixtures::Encoding::s16);
        QDir().mkpath(home.filePath(QStringLiteral("config/Vantorell")));
        QFile settings(home.filePath(QStringLiteral("config/Vantorell/Vantorell.conf")));
        const QByteArray text = "[General]\nappearance=" + appearance.toLatin1() + "\n";
        if (!settings.open(QIODevice::WriteOnly) || settings.write(text) != text.size())
            return false;
        settings.close();
        if (!startListed(process, privateEnvironment(home.path(), x.display()), home.filePath(QStringLiteral("errors.txt"))))
            return false;
        const auto found = screen->largestWindow();
        if (!found)
            return false;
        xcb_window_t main = XCB_NONE;
        for (const auto& [w, rect] : screen->windows())
            if (rect == *found)
                main = w;
        // Sized as a window manager would, again while the program still sets its own first size;
        // then drawn anew in the new size (until then what shows is the old picture cut).
        const QImage first = screen->grab(QRect(found->topLeft(), size));
        const uint32_t wanted[] = {uint32_t(size.width()), uint32_t(size.height())};
        keyboard->focus(main);
        const bool sized = waitUntil(
            [&] {
                xcb_configure_window(screen->connection(), main, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, wanted);
                xcb_flush(screen->connection());
                QTest::qWait(1000);
                const auto now = screen->largestWindow();
                return now && now->size() == size && (found->size() == size || screen->grab(*now) != first);
            },
            5 * minute, 0);
        if (!sized)
            return false;
        window = *screen->largestWindow();
        QDir().mkpath(QFileInfo(shots).path());
        return true;
    }
    std::string errors() const { return textOf(home.filePath(QStringLiteral("errors.txt"))); }
    QImage grab() { return screen->grab(window); }

    // The window's picture once it stays the same for `still` looks 0.4 s apart (what it shows is
    // laid out and drawn, no spinner turns); a null image when it keeps changing.
    QImage settled(int still = 1)
    {
        QImage now = grab();
        int same = 0;
        const bool done = waitUntil(
            [&] {
                const QImage before = now;
                QTest::qWait(400);
                now = grab();
                same = now == before ? same + 1 : 0;
                return same >= still;
            },
            5 * minute, 0);
        return done ? now : QImage();
    }
};

} // namespace

// Catches the ruler's last label cut by the card's edge (looked at in the captures) and the focus
// out of sight after Return on "Add to Library": once the added sound's page has settled, the
// next Tab only moves the ring to the button beside it; a page that must scroll first to show it
// changes far more than the row of buttons.
TEST(RulerAndFocusProgram, TheLastLabelAndTheFocusStayInView)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    for (const QString& appearance : {QStringLiteral("Light"), QStringLiteral("Dark")})
        for (const QSize size : {QSize(1180, 740), QSize(980, 640)}) {
            const QString name = appearance.toLower() + QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
            SCOPED_TRACE(name.toStdString());
            Program p;
            const auto stop = killedAtEnd(p.process);
            ASSERT_TRUE(p.start(appearance, size)) << p.errors();
            QImage shot;
            ASSERT_TRUE(waitUntil([&] { return showsBars(shot = p.settled(3)); }, 5 * minute)) << p.errors();
            shot.save(p.shots + name + QStringLiteral("-ruler.png"));

            // Tab until the ring moves along the row of actions at the foot of the page: from
            // "Add to Library" to the wide button beside it; then back to it.
            bool found = false;
            for (int i = 0; i < 80 && !found; ++i) {
                ASSERT_TRUE(p.keyboard->press({tab}));
                const QImage now = p.settled();
                ASSERT_FALSE(now.isNull());
                const QRect moved = changed(shot, now);
                found = moved.height() < 70 && moved.bottom() > size.height() * 8 / 10 && moved.width() > size.width() * 45 / 100;
                shot = now;
            }
            ASSERT_TRUE(found) << "the ring never moved along the actions";
            ASSERT_TRUE(p.keyboard->press({shiftKey, tab}));
            const QImage before = p.settled();
            before.save(p.shots + name + QStringLiteral("-add.png"));
            ASSERT_TRUE(p.keyboard->press({returnKey}));
            // The added part takes the sound's place: the list's row and the page change, then settle.
            ASSERT_TRUE(waitUntil([&] { return !changed(before, p.grab()).isEmpty(); }, 5 * minute));
            QImage after;
            ASSERT_TRUE(waitUntil(
                [&] {
                    after = p.settled();
                    QTest::qWait(1500);
                    return !after.isNull() && p.grab() == after;
                },
                5 * minute));
            after.save(p.shots + name + QStringLiteral("-added.png"));
            ASSERT_TRUE(p.keyboard->press({tab}));
            const QImage next = p.settled();
            next.save(p.shots + name + QStringLiteral("-next.png"));
            const QRect moved = changed(after, next);
            EXPECT_LT(moved.height(), 70) << "the page scrolled to show the focus: " << moved.y() << "+" << moved.height();
        }
}
