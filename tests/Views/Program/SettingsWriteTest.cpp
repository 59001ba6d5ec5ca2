// The real program writing its settings file where the file cannot grow: under a file-size limit,
// as `prlimit --fsize` sets it. Driven by the keyboard through the X server's test extension, and
// judged by captures of the virtual screen.
#include "Views/Program/Keyboard.h"
#include "Views/Program/ProgramEnvironment.h"
#include "Views/Program/XScreen.h"
#include "Views/Program/Xvfb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

namespace {

// Polls until done() holds or ms pass.
bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QThread::msleep(50);
    return done();
}

// A settings file of about 3 KB, as a user's grows: a save folder (in home), the auto folder's
// record of its copies, the account, the dark appearance.
QByteArray userSettings(const QString& home)
{
    QByteArray manifest = "{";
    for (int i = 0; i < 80; ++i)
        manifest += (i ? "," : "") + QByteArray("\\\"0F3A6C2E-") + QByteArray::number(1000 + i) + "\\\":\\\"Rain " +
                    QByteArray::number(i) + ".wav\\\"";
    return "[General]\nalsoFinalCut=true\nappearance=Dark\nautoFolderManifest=@ByteArray(" + manifest + "})\n"
           "autoFolderName=Sound FX\nautoFolderOn=true\nhideCreditSounds=false\nsaveFolderPath=" + home.toUtf8() +
           "\nshortOnlyByDefault=true\ntheme=aurora\n\n[account]\nemail=reem.haddad@example.org\nname=Reem Haddad\n";
}

// Catches the settings file cut at the file-size limit without a word (the theme and every key
// after the cut gone at the next start): choosing another theme in Settings under a limit of
// 1,500 bytes leaves the 3 KB file byte for byte and no other file beside it, and the main window
// shows an error notice.
TEST(ProgramSettingsWriteTest, AThemeChosenPastTheFileSizeLimitLeavesTheFileWholeAndIsSaid)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    Xvfb x;
    ASSERT_TRUE(x.start());
    XScreen screen(x.display());
    ASSERT_TRUE(screen.connected());
    Keyboard keyboard(screen);
    ASSERT_TRUE(keyboard.ready()) << "the X server has no XTEST extension";

    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("config/Vantorell"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString conf = QDir(folder).filePath(QStringLiteral("Vantorell.conf"));
    const QByteArray original = userSettings(home.path());
    ASSERT_GT(original.size(), 2900);
    ASSERT_LT(original.size(), 3300);
    {
        QFile file(conf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(original), original.size());
    }

    QProcess program;
    QProcessEnvironment env = privateEnvironment(home.path(), x.display());
    env.insert(QStringLiteral("VANTORELL_TRACE_START"), QStringLiteral("1"));
    program.setProcessEnvironment(env);
    program.setStandardErrorFile(home.filePath(QStringLiteral("errors.txt")));
    program.setChildProcessModifier([] {
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit cap{1500, 1500};
        ::setrlimit(RLIMIT_FSIZE, &cap);
    });
    program.start(QStringLiteral(VANTORELL_PROGRAM_PATH), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const auto stop = qScopeGuard([&program] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
    });
    const auto errors = [&home] {
        QFile file(home.filePath(QStringLiteral("errors.txt")));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    };
    QByteArray out = outputUntilFirstPaint(program, 300000);
    while (!out.contains("vantorell: library listed") && program.state() == QProcess::Running &&
           program.waitForReadyRead(300000))
        out += program.readAllStandardOutput();
    ASSERT_TRUE(out.contains("vantorell: library listed")) << errors();

    std::optional<QRect> main = screen.largestWindow();
    ASSERT_TRUE(main);
    const QRect bottom(main->left(), main->bottom() - 119, main->width(), 120);
    ASSERT_FALSE(showsErrorBanner(screen.grab(bottom))) << "an error notice before anything was chosen";
    const QRect backdrop(main->right() - 40, main->center().y(), 20, 20);
    const QImage before = screen.grab(backdrop);

    // The main window has the keyboard, as after a click; Ctrl+, opens Settings, which takes the
    // keyboard. Once it is on screen, Tab goes along the themes (the first, Aurora, is the one in
    // use) and Return chooses the third or the fourth, wherever the focus began.
    const auto windows = screen.windows();
    const auto mainWindow = std::find_if(windows.begin(), windows.end(), [&](const auto& w) { return w.second == *main; });
    ASSERT_NE(mainWindow, windows.end());
    keyboard.focus(mainWindow->first);
    ASSERT_TRUE(keyboard.press({0xffe3 /* Control_L */, 0x2c /* comma */}));
    xcb_window_t settings = XCB_NONE;
    ASSERT_TRUE(waitFor([&] { return (settings = keyboard.focused()) != mainWindow->first; }, 300000)) << errors();
    ASSERT_TRUE(waitFor([&] {
        for (const auto& [window, rect] : screen.windows())
            if (window == settings)
                return isPainted(screen.grab(rect));
        return false;
    }, 300000)) << errors();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(keyboard.press({0xff09 /* Tab */}));
    ASSERT_TRUE(keyboard.press({0xff0d /* Return */}));
    // The window takes the new theme's colours.
    EXPECT_TRUE(waitFor([&] { return screen.grab(backdrop) != before; }, 300000)) << "no other theme was chosen";

    // The notice is said in the main window, beside Settings.
    const bool said = waitFor([&] { return showsErrorBanner(screen.grab(bottom)); }, 300000);
    if (!qEnvironmentVariableIsEmpty("VANTORELL_TEST_SHOTS"))
        screen.grab(screen.rect()).save(qEnvironmentVariable("VANTORELL_TEST_SHOTS") + QStringLiteral("/settings-notice.png"));
    EXPECT_TRUE(said) << "no error notice on the main window\n" << errors();
    EXPECT_EQ(program.state(), QProcess::Running) << errors();

    QFile file(conf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), original);
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Vantorell.conf")});
}

} // namespace
