// Sheets opened from other sheets in the running program, under a window manager that guards
// against focus stealing: keys as a keyboard sends them (the server's test extension), judged by
// the window the manager made active, the server's keyboard focus and captures of the screen.
#include "Views/Program/Keyboard.h"
#include "Views/Program/ProgramEnvironment.h"
#include "Views/Program/WindowManager.h"
#include "Views/Program/XScreen.h"
#include "Views/Program/Xvfb.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const int minute = 60000;
// How long a state is waited for before the program counts as stuck: a loaded machine (a load of
// 100 and more on 8 cores) was seen to take over a minute to draw a sheet or the letters typed.
const int stuck = 5 * minute;

enum : xcb_keysym_t { returnKey = 0xff0d, escape = 0xff1b };

// How many pixels of a capture are of the orange of a warning line.
int orangeIn(const QImage& shot)
{
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            count += isWarningOrange(shot.pixel(x, y));
    return count;
}

struct Session {
    Xvfb x;
    QTemporaryDir home;
    QProcess process;
    std::unique_ptr<XScreen> screen;
    std::unique_ptr<Keyboard> keyboard;
    std::unique_ptr<WindowManager> manager;
    xcb_window_t main = XCB_NONE;

    bool start()
    {
        if (!x.start())
            return false;
        screen = std::make_unique<XScreen>(x.display());
        keyboard = std::make_unique<Keyboard>(*screen);
        manager = std::make_unique<WindowManager>(*screen, x.display());
        if (!keyboard->ready() || !manager->start())
            return false;
        QDir().mkpath(home.filePath(QStringLiteral("config/Vantorell")));
        QFile file(home.filePath(QStringLiteral("config/Vantorell/Vantorell.conf")));
        const QByteArray settings = "[General]\ntheme=aurora\n";
        if (!file.open(QIODevice::WriteOnly) || file.write(settings) != settings.size())
            return false;
        file.close();
        if (!startListed(process, privateEnvironment(home.path(), x.display()), home.filePath(QStringLiteral("errors.txt"))))
            return false;
        return QTest::qWaitFor([&] { return (main = manager->client(QStringLiteral("Vantorell"))) != XCB_NONE; },
                               5 * minute);
    }
    ~Session()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(minute);
        }
    }
    std::string errors() const { return textOf(home.filePath(QStringLiteral("errors.txt"))); }

    // Waits until the window with the title shows, painted, as the window the manager made active
    // and with the server's keyboard focus; the window, or none when that does not come.
    xcb_window_t activeSheet(const QString& title, int ms = stuck)
    {
        xcb_window_t window = XCB_NONE;
        const bool ready = QTest::qWaitFor(
            [&] {
                window = manager->client(title);
                return window != XCB_NONE && isPainted(screen->grab(manager->place(window)))
                    && manager->active() == window && keyboard->focused() == window;
            },
            ms);
        return ready ? window : XCB_NONE;
    }
    bool gone(const QString& title)
    {
        return QTest::qWaitFor([&] { return manager->client(title) == XCB_NONE; }, 5 * minute);
    }
    // The window that has the keyboard now, and the one the manager made active, for a failure's
    // message: by title, or by id where it has none (the root, "none", the manager's own window).
    std::string focusedTitle()
    {
        const auto name = [&](xcb_window_t w) {
            if (w == XCB_NONE)
                return std::string("none");
            if (w == XCB_INPUT_FOCUS_POINTER_ROOT)
                return std::string("the window under the pointer");
            const QString title = manager->titleOf(w);
            return title.isEmpty() ? QStringLiteral("untitled 0x%1").arg(w, 0, 16).toStdString()
                                   : QStringLiteral("\u201c%1\u201d").arg(title).toStdString();
        };
        return name(keyboard->focused()) + " (active: " + name(manager->active()) + ")";
    }
};

} // namespace

// Catches a sheet opened by a key from another sheet (Sign In, then Return on "Continue with
// Google": "Set Up Google Sign-In") that the window manager leaves without the keyboard, and a
// sheet that does not get it back when the one over it closes: twenty times over, under openbox,
// each sheet must become the active window with the keyboard, and letters typed at once must
// reach the setup sheet's field (its warning line shows).
TEST(ChainedSheetsProgram, EachSheetOpensWithTheKeyboard)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    if (!WindowManager::available())
        GTEST_SKIP() << "openbox is not installed";
    Session s;
    ASSERT_TRUE(s.start()) << s.errors();
    const QString mainTitle = QStringLiteral("Vantorell");
    const QString login = QStringLiteral("Sign In");
    const QString setup = QStringLiteral("Set Up Google Sign-In");

    // Sign In, the toolbar's last item, at its right end (the window as the manager placed it).
    ASSERT_TRUE(QTest::qWaitFor([&] { return isPainted(s.screen->grab(s.manager->place(s.main))); }, 5 * minute));
    const QRect window = s.manager->place(s.main);
    const QImage toolbar = s.screen->grab(window);
    const QColor background = toolbar.pixelColor(4, 30);
    int right = window.width() - 1;
    while (right > 0 && toolbar.pixelColor(right, 30) == background)
        --right;
    const QPoint signIn = window.topLeft() + QPoint(right - 40, 30);

    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Clicked again until the sheet shows: a click is lost while the button waits for the
        // keyring on a loaded machine.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                s.keyboard->click(signIn);
                return QTest::qWaitFor([&] { return s.manager->client(login) != XCB_NONE; }, 10000);
            },
            5 * minute));
        ASSERT_NE(s.activeSheet(login), XCB_NONE) << "Sign In opened without the keyboard: " << s.focusedTitle();

        // Return on "Continue with Google": with no Client ID the setup sheet opens over the
        // login sheet, and letters typed at once go to its field.
        ASSERT_TRUE(s.keyboard->press({returnKey}));
        const xcb_window_t sheet = s.activeSheet(setup);
        ASSERT_NE(sheet, XCB_NONE) << "the setup sheet opened without the keyboard: " << s.focusedTitle();
        const int before = orangeIn(s.screen->grab(s.manager->place(sheet)));
        ASSERT_TRUE(s.keyboard->type(QStringLiteral("abc")));
        EXPECT_TRUE(QTest::qWaitFor([&] { return orangeIn(s.screen->grab(s.manager->place(sheet))) >= before + 30; },
                                    stuck))
            << "the letters did not reach the setup sheet's field: " << s.focusedTitle()
            << (s.manager->place(sheet).isEmpty() ? "; the sheet's window is gone" : "");

        // Escape closes it; the login sheet under it has the keyboard again, and Escape closes
        // that too, handing the keyboard back to the main window.
        ASSERT_TRUE(s.keyboard->press({escape}));
        ASSERT_TRUE(s.gone(setup));
        ASSERT_NE(s.activeSheet(login), XCB_NONE) << "the login sheet did not get the keyboard back: " << s.focusedTitle();
        ASSERT_TRUE(s.keyboard->press({escape}));
        ASSERT_TRUE(s.gone(login));
        ASSERT_NE(s.activeSheet(mainTitle), XCB_NONE) << "the main window did not get the keyboard back: " << s.focusedTitle();
    }
    EXPECT_EQ(s.process.state(), QProcess::Running) << s.errors();
}
