// The real program writing its settings file where the file cannot grow: under a file-size limit,
// as `prlimit --fsize` sets it; and beside a settings file that is no file. Driven by the keyboard
// through the X server's test extension, and judged by captures of the virtual screen.
#include "Views/Program/Keyboard.h"
#include "support/PipeWatch.h"
#include "Views/Program/ProgramEnvironment.h"
#include "Views/Program/XScreen.h"
#include "Views/Program/Xvfb.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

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
// shows an error notice. And catches the change lost at the end: once the limit is lifted, a
// request to end from the system writes it.
TEST(ProgramSettingsWriteTest, AThemeChosenPastTheFileSizeLimitLeavesTheFileWholeIsSaidAndIsWrittenAtTheEnd)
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
        // The hard limit stays open, so the limit can be lifted while the program runs.
        const rlimit cap{1500, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &cap);
    });
    program.start(QStringLiteral(VANTORELL_PROGRAM_PATH), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const auto stop = killedAtEnd(program);
    const auto errors = [&home] { return textOf(home.filePath(QStringLiteral("errors.txt"))); };
    ASSERT_TRUE(listedLibrary(program, 300000)) << errors();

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
    ASSERT_TRUE(waitUntil([&] { return (settings = keyboard.focused()) != mainWindow->first; }, 300000)) << errors();
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& [window, rect] : screen.windows())
            if (window == settings)
                return isPainted(screen.grab(rect));
        return false;
    }, 300000)) << errors();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(keyboard.press({0xff09 /* Tab */}));
    ASSERT_TRUE(keyboard.press({0xff0d /* Return */}));
    // The window takes the new theme's colours.
    EXPECT_TRUE(waitUntil([&] { return screen.grab(backdrop) != before; }, 300000)) << "no other theme was chosen";

    // The notice is said in the main window, beside Settings.
    const bool said = waitUntil([&] { return showsErrorBanner(screen.grab(bottom)); }, 300000);
    if (!qEnvironmentVariableIsEmpty("VANTORELL_TEST_SHOTS"))
        screen.grab(screen.rect()).save(qEnvironmentVariable("VANTORELL_TEST_SHOTS") + QStringLiteral("/settings-notice.png"));
    EXPECT_TRUE(said) << "no error notice on the main window\n" << errors();
    EXPECT_EQ(program.state(), QProcess::Running) << errors();

    const auto contents = [&conf] {
        QFile file(conf);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto names = [&folder] {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    EXPECT_EQ(contents(), original);
    EXPECT_EQ(names(), QStringList{QStringLiteral("Vantorell.conf")});

    // Room again, as when space is freed; nothing else is changed. The end the system asks for
    // writes the theme chosen, and nothing else of the file moves.
    const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(::prlimit(pid_t(program.processId()), RLIMIT_FSIZE, &none, nullptr), 0) << std::strerror(errno);
    EXPECT_EQ(contents(), original);
    ASSERT_EQ(::kill(pid_t(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(300000)) << errors();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << errors();
    // Read as QSettings reads them, a list as its texts: the file as written by hand here spells
    // some values otherwise than a writer would, and QSettings gives some lists of texts the type
    // of a list of anything.
    const auto settingsIn = [](const QString& path) {
        const QSettings file(path, QSettings::IniFormat);
        QVariantMap values;
        for (const QString& key : file.allKeys()) {
            const QVariant value = file.value(key);
            values.insert(key, value.metaType().id() == QMetaType::QVariantList ? QVariant(value.toStringList()) : value);
        }
        return values;
    };
    const QString asStarted = home.filePath(QStringLiteral("as-started.conf"));
    {
        QFile file(asStarted);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(original), original.size());
    }
    QVariantMap expected = settingsIn(asStarted);
    const QVariantMap written = settingsIn(conf);
    const QString theme = written.value(QStringLiteral("theme")).toString();
    EXPECT_TRUE(theme == u"ocean" || theme == u"forest") << "the theme written: " << theme.toStdString() << errors();
    expected.insert(QStringLiteral("theme"), theme);
    EXPECT_EQ(written, expected) << contents().toStdString();
    EXPECT_EQ(names(), QStringList{QStringLiteral("Vantorell.conf")});
}

// Catches a start held for good by a settings file that is a named pipe (read waiting in its open
// for a writer: no window ever showed, and nothing was said) and an end that writes over it: the
// window shows with an error notice, the pipe is never opened to be read, and after the end the
// system asks for it is still the pipe, alone in its folder.
TEST(ProgramSettingsWriteTest, ASettingsFileThatIsANamedPipeIsSaidAndLeftAsItIs)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    Xvfb x;
    ASSERT_TRUE(x.start());
    XScreen screen(x.display());
    ASSERT_TRUE(screen.connected());

    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("config/Vantorell"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray conf = QFile::encodeName(QDir(folder).filePath(QStringLiteral("Vantorell.conf")));
    ASSERT_EQ(::mkfifo(conf.constData(), 0600), 0);
    struct stat planted {};
    ASSERT_EQ(::lstat(conf.constData(), &planted), 0);
    const PipeWatch watch(QFile::decodeName(conf));

    QProcess program;
    QProcessEnvironment env = privateEnvironment(home.path(), x.display());
    env.insert(QStringLiteral("VANTORELL_TRACE_START"), QStringLiteral("1"));
    program.setProcessEnvironment(env);
    program.setStandardErrorFile(home.filePath(QStringLiteral("errors.txt")));
    program.start(QStringLiteral(VANTORELL_PROGRAM_PATH), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const auto stop = killedAtEnd(program);
    const auto errors = [&home] { return textOf(home.filePath(QStringLiteral("errors.txt"))); };
    const QByteArray out = outputUntilFirstPaint(program, 300000);
    ASSERT_TRUE(out.contains("vantorell: first paint")) << errors();

    std::optional<QRect> main = screen.largestWindow();
    ASSERT_TRUE(main);
    const QRect bottom(main->left(), main->bottom() - 119, main->width(), 120);
    const bool said = waitUntil([&] { return watch.readers() > 0 || showsErrorBanner(screen.grab(bottom)); }, 300000);
    if (!qEnvironmentVariableIsEmpty("VANTORELL_TEST_SHOTS"))
        screen.grab(screen.rect()).save(qEnvironmentVariable("VANTORELL_TEST_SHOTS") + QStringLiteral("/settings-pipe.png"));
    EXPECT_EQ(watch.readers(), 0) << "the named pipe was opened to be read";
    EXPECT_TRUE(said) << "no error notice on the main window\n" << errors();

    ASSERT_EQ(::kill(pid_t(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(300000)) << errors();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << errors();
    EXPECT_EQ(watch.readers(), 0) << "the named pipe was opened to be read";
    struct stat after {};
    ASSERT_EQ(::lstat(conf.constData(), &after), 0);
    EXPECT_TRUE(S_ISFIFO(after.st_mode));
    EXPECT_EQ(after.st_ino, planted.st_ino);
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Vantorell.conf")});
}

} // namespace
