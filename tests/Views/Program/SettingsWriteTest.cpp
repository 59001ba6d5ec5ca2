// The real program writing its settings file where the file cannot grow: under a file-size limit,
// as `prlimit --fsize` sets it; beside a settings file that is no file; and while another program
// holds the file's lock; and what a run could not write (a setting, a change of the library) said
// at the next start whatever ended that run. Driven by the keyboard through the X server's test
// extension, and judged by captures of the virtual screen.
#include "Views/Program/EditorName.h"
#include "Views/Program/Keyboard.h"
#include "support/PipeWatch.h"
#include "Views/Program/ProgramEnvironment.h"
#include "Views/Program/XScreen.h"
#include "Views/Program/Xvfb.h"
#include "Views/Window/LibraryFixture.h"
#include "support/HeldStill.h"
#include "support/StartedAs.h"
#include "support/Throttle.h"
#include "support/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

enum : xcb_keysym_t {
    tabKey = 0xff09,
    returnKey = 0xff0d,
    leftKey = 0xff51,
    controlKey = 0xffe3,
    commaKey = 0x2c,
    qKey = 0x71,
};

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

// The settings as QSettings reads them, a list as its texts: a file written by hand here spells
// some values otherwise than a writer would, and QSettings gives some lists of texts the type of a
// list of anything.
QVariantMap settingsIn(const QString& path)
{
    const QSettings file(path, QSettings::IniFormat);
    QVariantMap values;
    for (const QString& key : file.allKeys()) {
        const QVariant value = file.value(key);
        values.insert(key, value.metaType().id() == QMetaType::QVariantList ? QVariant(value.toStringList()) : value);
    }
    return values;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// A private home whose settings file holds userSettings() as the program starts.
struct SettingsHome {
    QTemporaryDir home;
    QString folder = home.filePath(QStringLiteral("config/Vantorell"));
    QString conf = QDir(folder).filePath(QStringLiteral("Vantorell.conf"));
    QByteArray original = userSettings(home.path());

    bool written() { return QDir().mkpath(folder) && writeFile(conf, original); }
    QString path() const { return home.path(); }
    // The settings as the program started with them, read as settingsIn() reads them, with the
    // changes given.
    QVariantMap asStartedWith(const std::vector<std::pair<QString, QString>>& changed) const
    {
        const QString asStarted = home.filePath(QStringLiteral("as-started.conf"));
        if (!writeFile(asStarted, original))
            return {};
        QVariantMap expected = settingsIn(asStarted);
        for (const auto& [key, value] : changed)
            expected.insert(key, value);
        return expected;
    }
    // The names in the settings' folder, hidden ones too.
    QStringList names() const
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
};

// The program on a virtual screen of its own, in the private home given, its standard error kept
// in a file beside the home's folders.
struct ProgramOnScreen {
    Xvfb x;
    std::unique_ptr<XScreen> screen;
    std::unique_ptr<Keyboard> keyboard;
    QProcess program;
    QString errorsPath;
    // What the program printed until its library was listed.
    QByteArray said;
    QRect main;
    xcb_window_t mainWindow = XCB_NONE;

    // A program still running as the test ends, as when it fails, is killed before its server goes.
    ~ProgramOnScreen()
    {
        const auto stop = killedAtEnd(program);
    }

    // Starts the server and the program (childModifier runs in the program's process before it
    // starts); listed() waits until the library is listed in the main window.
    bool launch(const QString& home, const QString& name, const std::function<void()>& childModifier = {})
    {
        if (!x.start())
            return false;
        screen = std::make_unique<XScreen>(x.display());
        keyboard = std::make_unique<Keyboard>(*screen);
        if (!screen->connected() || !keyboard->ready())
            return false;
        errorsPath = QDir(home).filePath(name + QStringLiteral("-errors.txt"));
        if (childModifier)
            program.setChildProcessModifier(childModifier);
        QProcessEnvironment env = privateEnvironment(home, x.display());
        env.insert(QStringLiteral("VANTORELL_TRACE_START"), QStringLiteral("1"));
        program.setProcessEnvironment(env);
        program.setStandardErrorFile(errorsPath);
        program.start(QStringLiteral(VANTORELL_PROGRAM_PATH), {});
        return program.waitForStarted(60000);
    }

    bool listed()
    {
        if (!listedLibrary(program, 300000, &said))
            return false;
        const std::optional<QRect> largest = screen->largestWindow();
        if (!largest)
            return false;
        main = *largest;
        for (const auto& [window, rect] : screen->windows())
            if (rect == main)
                mainWindow = window;
        return mainWindow != XCB_NONE;
    }

    std::string errors() const { return textOf(errorsPath); }
    QRect bottom() const { return QRect(main.left(), main.bottom() - 119, main.width(), 120); }

    // With the keyboard on the main window (as after a click), Ctrl+, opens Settings, which takes
    // the keyboard on the theme in use; once it is on screen, keys are pressed there in turn.
    bool pressInSettings(const std::vector<xcb_keysym_t>& keys)
    {
        keyboard->focus(mainWindow);
        if (!keyboard->press({controlKey, commaKey}))
            return false;
        // Settings is shown once another window of the program's has the keyboard and is painted.
        const bool shown = waitUntil([&] {
            const xcb_window_t focused = keyboard->focused();
            for (const auto& [window, rect] : screen->windows())
                if (window == focused && window != mainWindow)
                    return isPainted(screen->grab(rect));
            return false;
        }, 300000);
        if (!shown)
            return false;
        for (const xcb_keysym_t key : keys)
            if (!keyboard->press({key}))
                return false;
        return true;
    }

    bool saysAnError() { return waitUntil([&] { return showsErrorBanner(screen->grab(bottom())); }, 300000); }
};

// Catches the settings file cut at the file-size limit without a word (the theme and every key
// after the cut gone at the next start): choosing another theme in Settings under a limit of
// 1,500 bytes leaves the 3 KB file byte for byte and no other file beside it, and the main window
// shows an error notice. And catches the change lost at the end: once the limit is lifted, a
// request to end from the system writes it.
TEST(ProgramSettingsWriteTest, AThemeChosenPastTheFileSizeLimitLeavesTheFileWholeIsSaidAndIsWrittenAtTheEnd)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    SettingsHome home;
    const QString& conf = home.conf;
    const QByteArray& original = home.original;
    ASSERT_GT(original.size(), 2900);
    ASSERT_LT(original.size(), 3300);
    ASSERT_TRUE(home.written());

    ProgramOnScreen s;
    const bool launched = s.launch(home.path(), QStringLiteral("program"), [] {
        std::signal(SIGXFSZ, SIG_DFL);
        // The hard limit stays open, so the limit can be lifted while the program runs.
        const rlimit cap{1500, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &cap);
    });
    ASSERT_TRUE(launched && s.listed()) << s.errors();
    ASSERT_FALSE(showsErrorBanner(s.screen->grab(s.bottom()))) << "an error notice before anything was chosen";
    const QRect backdrop(s.main.right() - 40, s.main.center().y(), 20, 20);
    const QImage before = s.screen->grab(backdrop);

    // Tab goes along the themes (the first, Aurora, is the one in use) and Return chooses the
    // third or the fourth, wherever the focus began.
    ASSERT_TRUE(s.pressInSettings({tabKey, tabKey, tabKey, returnKey})) << s.errors();
    // The window takes the new theme's colours.
    EXPECT_TRUE(waitUntil([&] { return s.screen->grab(backdrop) != before; }, 300000)) << "no other theme was chosen";

    // The notice is said in the main window, beside Settings.
    const bool said = s.saysAnError();
    if (!qEnvironmentVariableIsEmpty("VANTORELL_TEST_SHOTS"))
        s.screen->grab(s.screen->rect()).save(qEnvironmentVariable("VANTORELL_TEST_SHOTS") + QStringLiteral("/settings-notice.png"));
    EXPECT_TRUE(said) << "no error notice on the main window\n" << s.errors();
    EXPECT_EQ(s.program.state(), QProcess::Running) << s.errors();

    const auto contents = [&conf] {
        QFile file(conf);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto names = [&home] { return home.names(); };
    EXPECT_EQ(contents(), original);
    EXPECT_EQ(names(), QStringList{QStringLiteral("Vantorell.conf")});

    // Room again, as when space is freed; nothing else is changed. The end the system asks for
    // writes the theme chosen, and nothing else of the file moves.
    const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(::prlimit(pid_t(s.program.processId()), RLIMIT_FSIZE, &none, nullptr), 0) << std::strerror(errno);
    EXPECT_EQ(contents(), original);
    ASSERT_EQ(signalProcess(s.program.processId(), SIGTERM), 0);
    ASSERT_TRUE(s.program.waitForFinished(300000)) << s.errors();
    EXPECT_EQ(s.program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(s.program.exitCode(), 0) << s.errors();
    const QVariantMap written = settingsIn(conf);
    const QString theme = written.value(QStringLiteral("theme")).toString();
    EXPECT_TRUE(theme == u"ocean" || theme == u"forest") << "the theme written: " << theme.toStdString() << s.errors();
    EXPECT_EQ(written, home.asStartedWith({{QStringLiteral("theme"), theme}})) << contents().toStdString();
    EXPECT_EQ(names(), QStringList{QStringLiteral("Vantorell.conf")});
}

const char* const holdVariable = "VANTORELL_TEST_HOLD_LOCK";

// Where the test program is started as a lock holder, it is that and nothing else: it holds the
// QLockFile its environment names, as a copy of the program writing on a slow disk holds the
// settings' lock, says "held", and lets it go as its input closes.
[[maybe_unused]] const bool startedAsHolder = [] {
    if (!qEnvironmentVariableIsSet(holdVariable))
        return false;
    QLockFile lock(qEnvironmentVariable(holdVariable));
    if (!lock.tryLock(0))
        std::_Exit(3);
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    lock.unlock();
    std::_Exit(0);
}();

// A live process holding the lock at path until release().
class LockHolder {
public:
    bool hold(const QString& path) { return startedAs(process_, holdVariable, path, "held\n"); }
    bool release()
    {
        process_.closeWriteChannel();
        return process_.waitForFinished(-1) && process_.exitCode() == 0;
    }
    ~LockHolder()
    {
        if (process_.state() != QProcess::NotRunning)
            release();
    }

private:
    QProcess process_;
};

// A setting a copy changes in Settings by keys, and what the file holds for it once written.
struct Change {
    std::vector<xcb_keysym_t> keys;
    const char* key;
    const char* value;
};
const std::vector<Change> changes = {
    // From Aurora, in use: the third theme.
    {{tabKey, tabKey, returnKey}, "theme", "ocean"},
    // Past the six themes, light or dark: from Dark one to the left.
    {{tabKey, tabKey, tabKey, tabKey, tabKey, tabKey, leftKey}, "appearance", "Light"},
    // Then the two toggles of Search.
    {{tabKey, tabKey, tabKey, tabKey, tabKey, tabKey, tabKey, returnKey}, "shortOnlyByDefault", "false"},
    {{tabKey, tabKey, tabKey, tabKey, tabKey, tabKey, tabKey, tabKey, returnKey}, "hideCreditSounds", "true"},
};

class HeldLockAtTheQuit : public ::testing::TestWithParam<int> {};

// Catches a change lost at the quit while another program holds the settings' lock a moment
// longer than a write waits while the program runs (a write on a slow disk): with the lock held
// by a live process of this test, each copy of the program (all in one home) changes a setting of
// its own, which it cannot write (its window says so), and is quit with Ctrl+Q; once a copy says
// on standard error that its end waits for the lock, which it does only past the 2 seconds a
// running write waits, the lock is let go. Every copy ends as asked and the file holds every
// change, and all else as it was.
TEST_P(HeldLockAtTheQuit, EveryCopyKeepsItsChange)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    const int count = GetParam();
    SettingsHome home;
    ASSERT_TRUE(home.written());
    LockHolder holder;
    ASSERT_TRUE(holder.hold(home.conf + QStringLiteral(".lock")));

    std::vector<std::unique_ptr<ProgramOnScreen>> copies;
    for (int i = 0; i < count; ++i)
        copies.push_back(std::make_unique<ProgramOnScreen>());
    const auto all = [&] {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += "copy " + std::to_string(i) + ":\n" + copies[size_t(i)]->errors();
        return text;
    };
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(copies[size_t(i)]->launch(home.path(), QStringLiteral("copy-%1").arg(i))) << all();
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(copies[size_t(i)]->listed()) << all();
    // Each notice is looked for while it shows, before the next copy is driven.
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(copies[size_t(i)]->pressInSettings(changes[size_t(i)].keys)) << "copy " << i << "'s Settings\n" << all();
        ASSERT_TRUE(copies[size_t(i)]->saysAnError()) << "copy " << i << " did not say its change was not saved\n" << all();
    }
    if (!qEnvironmentVariableIsEmpty("VANTORELL_TEST_SHOTS"))
        copies[0]->screen->grab(copies[0]->screen->rect())
            .save(qEnvironmentVariable("VANTORELL_TEST_SHOTS") + QStringLiteral("/settings-lock-held.png"));

    for (auto& copy : copies)
        ASSERT_TRUE(copy->keyboard->press({controlKey, qKey}));
    // The quits under way: no window left, or the copy ended already.
    for (int i = 0; i < count; ++i) {
        ProgramOnScreen& copy = *copies[size_t(i)];
        EXPECT_TRUE(waitUntil([&] { return copy.screen->windows().empty() || copy.program.state() == QProcess::NotRunning; },
                              300000))
            << "copy " << i << " still shows a window";
    }
    const auto waits = [&] {
        for (auto& copy : copies)
            if (QByteArray::fromStdString(copy->errors()).contains("is waiting up to"))
                return true;
        return false;
    };
    const auto anyRunning = [&] {
        for (auto& copy : copies)
            if (copy->program.state() != QProcess::NotRunning)
                return true;
        return false;
    };
    EXPECT_TRUE(waitUntil([&] { return waits() || !anyRunning(); }, 300000) && waits())
        << "no copy said its end waits for the lock\n" << all();
    ASSERT_TRUE(holder.release());

    for (int i = 0; i < count; ++i) {
        ProgramOnScreen& copy = *copies[size_t(i)];
        ASSERT_TRUE(copy.program.waitForFinished(300000)) << "copy " << i << "\n" << all();
        EXPECT_EQ(copy.program.exitStatus(), QProcess::NormalExit) << "copy " << i;
        EXPECT_EQ(copy.program.exitCode(), 0) << "copy " << i << "\n" << copy.errors();
        EXPECT_FALSE(QByteArray::fromStdString(copy.errors()).contains("couldn't save your settings")) << "copy " << i;
    }
    std::vector<std::pair<QString, QString>> changed;
    for (int i = 0; i < count; ++i)
        changed.emplace_back(QLatin1String(changes[size_t(i)].key), QLatin1String(changes[size_t(i)].value));
    EXPECT_EQ(settingsIn(home.conf), home.asStartedWith(changed)) << all();
    EXPECT_EQ(home.names(), QStringList{QStringLiteral("Vantorell.conf")});
}

INSTANTIATE_TEST_SUITE_P(ProgramSettingsWriteTest, HeldLockAtTheQuit, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return param.param == 1 ? std::string("OneCopy") : std::string("FourCopiesAtOnce");
                         });

// Catches the end's wait for the settings' lock cut at the idle grace time (10 s) rather than the
// end's own bound after a request from the system: a theme chosen while a live process holds the
// lock, then SIGTERM; the end says it waits (up to well past the half minute the lock is held
// from the request on), the lock is let go 30 s after the request, and the program writes the
// theme and ends as asked, saying no loss.
TEST(ProgramSettingsWriteTest, TheEndAfterARequestWaitsHalfAMinuteForTheLockAndWrites)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    SettingsHome home;
    ASSERT_TRUE(home.written());
    LockHolder holder;
    ASSERT_TRUE(holder.hold(home.conf + QStringLiteral(".lock")));

    ProgramOnScreen s;
    ASSERT_TRUE(s.launch(home.path(), QStringLiteral("program")) && s.listed()) << s.errors();
    const Change& theme = changes[0];
    ASSERT_TRUE(s.pressInSettings(theme.keys)) << s.errors();
    ASSERT_TRUE(s.saysAnError()) << "the change was not said to be unsaved\n" << s.errors();

    QElapsedTimer sinceRequest;
    sinceRequest.start();
    ASSERT_EQ(signalProcess(s.program.processId(), SIGTERM), 0);
    const QRegularExpression waits(QStringLiteral("is waiting up to (\\d+) seconds for"));
    QRegularExpressionMatch said;
    EXPECT_TRUE(waitUntil([&] {
        said = waits.match(QString::fromStdString(s.errors()));
        return said.hasMatch() || s.program.state() == QProcess::NotRunning;
    }, 300000) && said.hasMatch()) << "the end did not say it waits for the lock\n" << s.errors();
    // The bound said counts from the request: the end time (120 s) less what the rest of the end
    // may take.
    EXPECT_GE(said.captured(1).toInt(), 60) << s.errors();
    EXPECT_LE(said.captured(1).toInt(), 105) << s.errors();
    while (sinceRequest.elapsed() < 30000 && s.program.state() == QProcess::Running)
        s.program.waitForFinished(int(30000 - sinceRequest.elapsed()));
    ASSERT_EQ(s.program.state(), QProcess::Running) << "ended while the lock was held\n" << s.errors();
    ASSERT_TRUE(holder.release());

    ASSERT_TRUE(s.program.waitForFinished(300000)) << s.errors();
    EXPECT_EQ(s.program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(s.program.exitCode(), 0) << s.errors();
    EXPECT_FALSE(QByteArray::fromStdString(s.errors()).contains("couldn't save your settings")) << s.errors();
    EXPECT_EQ(settingsIn(home.conf), home.asStartedWith({{QLatin1String(theme.key), QLatin1String(theme.value)}}))
        << s.errors();
    EXPECT_EQ(home.names(), QStringList{QStringLiteral("Vantorell.conf")});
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

    ASSERT_EQ(signalProcess(program.processId(), SIGTERM), 0);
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

enum class Held { processor, disk };

// The time the process's main thread has waited for the processor, in nanoseconds, as the kernel
// counts it (added each time the thread runs again).
long long waitedForProcessor(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    return stat.readAll().split(' ').value(1).trimmed().toLongLong();
}

class EndHeldBack : public ::testing::TestWithParam<Held> {};

// Catches an end that waits for the processor or for the disk taken for a stuck one and cut short
// by the quit watcher (exit 143), the change it was writing lost without a word: a theme chosen
// while a live process holds the settings' lock, then SIGTERM. The program is held by a control
// group of its own to under a hundredth of one processor from the request on, until its main
// thread has waited 20 s for it (runnable all the while, as on a machine far busier than it: two
// of the watcher's grace times), or its writes to 300 bytes a
// second once the end waits for the lock (a page of the settings file about 14 s in the disk's
// queue); the lock is let go once the end says it waits for it, and the hold is lifted once the
// theme is in the file, the end has waited for the slow disk for two grace times in all, or the
// program ended, so the rest of the end runs freely. The end writes the theme and ends as asked,
// saying no loss.
TEST_P(EndHeldBack, WritesTheChangeAndEndsAsAsked)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    const Held held = GetParam();
    Throttle throttle(held == Held::processor ? Throttle::Kind::processor : Throttle::Kind::diskWrites);
    if (!throttle.unavailable().isEmpty())
        GTEST_SKIP() << throttle.unavailable().toStdString();
    SettingsHome home;
    ASSERT_TRUE(home.written());
    const bool limited = held == Held::processor ? throttle.limitProcessor(0.0095) : throttle.limitWrites(home.folder, 300);
    if (!limited)
        GTEST_SKIP() << "the control group takes no limit here " << throttle.unavailable().toStdString();
    LockHolder holder;
    ASSERT_TRUE(holder.hold(home.conf + QStringLiteral(".lock")));

    ProgramOnScreen s;
    ASSERT_TRUE(s.launch(home.path(), QStringLiteral("program")) && s.listed()) << s.errors();
    const Change& theme = changes[0];
    ASSERT_TRUE(s.pressInSettings(theme.keys)) << s.errors();
    ASSERT_TRUE(s.saysAnError()) << "the change was not said to be unsaved\n" << s.errors();

    const qint64 pid = s.program.processId();
    if (held == Held::processor) {
        ASSERT_TRUE(throttle.add(pid));
    }
    const long long waitedBefore = waitedForProcessor(pid);
    QElapsedTimer sinceRequest;
    sinceRequest.start();
    ASSERT_EQ(::kill(pid_t(pid), SIGTERM), 0);
    if (held == Held::processor) {
        // Held back for two grace times of the quit watcher, as the kernel counts the main
        // thread's wait; then the end goes on freely, so it is done well within the end time.
        EXPECT_TRUE(waitUntil([&] {
            return waitedForProcessor(pid) - waitedBefore >= 20'000'000'000LL || s.program.state() == QProcess::NotRunning;
        }, 300000));
        EXPECT_TRUE(s.program.state() != QProcess::Running || throttle.release(pid));
    }
    EXPECT_TRUE(waitUntil([&] {
        return QByteArray::fromStdString(s.errors()).contains("is waiting up to") || s.program.state() == QProcess::NotRunning;
    }, 300000)) << s.errors();
    ASSERT_EQ(s.program.state(), QProcess::Running) << "ended before the lock was let go\n" << s.errors();
    if (held == Held::disk) {
        ASSERT_TRUE(throttle.add(pid));
    }
    ASSERT_TRUE(holder.release());

    // Held until the theme is in the file, or, for the slow disk, until the program has waited for
    // it for two of the watcher's grace times in all, as the kernel shows its threads: then the
    // rest of the end goes on freely, well within the end time on a loaded machine too (a hold
    // of every page the end writes at this rate took a minute and more).
    const QString written = QLatin1String(theme.value);
    QElapsedTimer sinceLook;
    sinceLook.start();
    qint64 waitedForTheDisk = 0;
    EXPECT_TRUE(waitUntil([&] {
        if (held == Held::disk && threadStates(pid_t(pid)).contains('D'))
            waitedForTheDisk += sinceLook.elapsed();
        sinceLook.restart();
        return settingsIn(home.conf).value(QLatin1String(theme.key)).toString() == written
            || waitedForTheDisk >= 20000 || s.program.state() == QProcess::NotRunning;
    }, 300000)) << s.errors();
    if (s.program.state() == QProcess::Running) {
        EXPECT_TRUE(throttle.release(pid));
    }

    ASSERT_TRUE(s.program.waitForFinished(300000)) << s.errors();
    EXPECT_EQ(s.program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(s.program.exitCode(), 0) << "ended " << sinceRequest.elapsed() / 1000 << " s after the request\n" << s.errors();
    EXPECT_FALSE(QByteArray::fromStdString(s.errors()).contains("couldn't save your settings")) << s.errors();
    EXPECT_EQ(settingsIn(home.conf), home.asStartedWith({{QLatin1String(theme.key), written}})) << s.errors();
    EXPECT_EQ(home.names(), QStringList{QStringLiteral("Vantorell.conf")});
    // Nothing is left to be said at the next start.
    EXPECT_TRUE(QDir(home.home.filePath(QStringLiteral("data/Vantorell")))
                    .entryList({QStringLiteral(".unsaved-*")}, QDir::AllEntries | QDir::Hidden | QDir::System)
                    .isEmpty());
}

INSTANTIATE_TEST_SUITE_P(ProgramSettingsWriteTest, EndHeldBack, ::testing::Values(Held::processor, Held::disk),
                         [](const ::testing::TestParamInfo<Held>& param) {
                             return param.param == Held::processor ? std::string("WaitingForTheProcessor")
                                                                   : std::string("WaitingForASlowDisk");
                         });

// The texts of the records that wait in folder for the next start to say.
QStringList recordsIn(const QString& folder)
{
    QStringList texts;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral(".unsaved-*")}, QDir::Files | QDir::Hidden | QDir::System))
        if (!name.endsWith(QLatin1String(".part"))) {
            QFile record(dir.filePath(name));
            texts << (record.open(QIODevice::ReadOnly) ? QString::fromUtf8(record.readAll()) : QString());
        }
    return texts;
}

// Starts the program twice more in home, after a run that left what it lost in the records'
// folder: the first start says sentence in its window, as an error notice from its first paint
// on, and removes the record (a capture of its screen goes to shot where VANTORELL_TEST_SHOTS
// names a folder); the second, a whole run ended by a request, says nothing more of the last
// session.
void saidOnceAtTheNextStart(const QString& home, const QString& records, const QByteArray& sentence, const QString& shot)
{
    {
        SCOPED_TRACE("the next start");
        ProgramOnScreen s;
        ASSERT_TRUE(s.launch(home, QStringLiteral("second"))) << s.errors();
        s.said = outputUntilFirstPaint(s.program, 300000);
        ASSERT_TRUE(s.said.contains("vantorell: first paint")) << s.errors();
        EXPECT_TRUE(s.said.contains("vantorell: notice: " + sentence)) << s.said.toStdString();
        const std::optional<QRect> window = s.screen->largestWindow();
        ASSERT_TRUE(window);
        s.main = *window;
        EXPECT_TRUE(s.saysAnError()) << s.errors();
        if (!qEnvironmentVariableIsEmpty("VANTORELL_TEST_SHOTS"))
            s.screen->grab(s.screen->rect()).save(qEnvironmentVariable("VANTORELL_TEST_SHOTS") + u'/' + shot);
        EXPECT_TRUE(recordsIn(records).isEmpty()) << recordsIn(records).join(u'|').toStdString();
        // How it ends is not judged here: on a starved machine the program's own watch may end it.
        ASSERT_EQ(signalProcess(s.program.processId(), SIGTERM), 0);
        ASSERT_TRUE(s.program.waitForFinished(300000)) << s.errors();
    }
    {
        SCOPED_TRACE("the start after it");
        ProgramOnScreen s;
        ASSERT_TRUE(s.launch(home, QStringLiteral("third")) && s.listed()) << s.errors();
        ASSERT_EQ(signalProcess(s.program.processId(), SIGTERM), 0);
        ASSERT_TRUE(s.program.waitForFinished(300000)) << s.errors();
        const QByteArray out = s.said + s.program.readAllStandardOutput();
        EXPECT_TRUE(out.contains("vantorell: library listed"));
        EXPECT_FALSE(out.contains("from the last session")) << out.toStdString();
    }
}

// Catches a change the end could not write said only on standard error, where a desktop user
// never sees it: a theme chosen past a file-size limit that stays, then the end the system asks
// for, which cannot write it either. The next start says in its window what was lost and why, and
// the start after it says nothing more of it.
TEST(ProgramSettingsWriteTest, AChangeTheEndCouldNotWriteIsSaidAtTheNextStartOnce)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    SettingsHome home;
    ASSERT_TRUE(home.written());
    const QString records = home.home.filePath(QStringLiteral("data/Vantorell"));
    {
        ProgramOnScreen s;
        const bool launched = s.launch(home.path(), QStringLiteral("first"), [] {
            std::signal(SIGXFSZ, SIG_DFL);
            const rlimit cap{1500, 1500};
            ::setrlimit(RLIMIT_FSIZE, &cap);
        });
        ASSERT_TRUE(launched && s.listed()) << s.errors();
        ASSERT_TRUE(s.pressInSettings(changes[0].keys)) << s.errors();
        ASSERT_TRUE(s.saysAnError()) << s.errors();
        ASSERT_EQ(signalProcess(s.program.processId(), SIGTERM), 0);
        ASSERT_TRUE(s.program.waitForFinished(300000)) << s.errors();
        EXPECT_EQ(s.program.exitCode(), 0) << s.errors();
        EXPECT_TRUE(QByteArray::fromStdString(s.errors()).contains("couldn't save your settings: File too large"))
            << s.errors();
    }
    EXPECT_EQ(QFile(home.conf).size(), home.original.size());
    EXPECT_EQ(recordsIn(records).size(), 1) << recordsIn(records).join(u'|').toStdString();

    saidOnceAtTheNextStart(home.path(), records,
                           "Your theme choice from the last session wasn't saved: File too large.",
                           QStringLiteral("unsaved-at-end.png"));
}

enum class Ending { mainThreadHeldThenRequest, stoppedThenKilled };

class KeptBackByTheLock : public ::testing::TestWithParam<Ending> {};

// Catches a change kept back by another copy's lock lost without a word when the end is cut short
// before it reaches its write, and a next start that says it in words the user cannot act on (the
// lock's path, seconds): a theme chosen while a live process holds the settings' lock is recorded
// as the running write gives up; then the program's main thread alone is held (a tracer's stop)
// and the system asks it to end, which the quit watcher does at its grace time, or the whole
// program is stopped, asked to end and killed (kill -9). The next start says, once, that another
// copy was using the settings and where to choose the theme again; the theme is not in the file.
// Dark and light.
TEST_P(KeptBackByTheLock, IsSaidAtTheNextStartOnce)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    const Ending ending = GetParam();
    const bool light = ending == Ending::stoppedThenKilled;
    SettingsHome home;
    if (light)
        home.original.replace("appearance=Dark", "appearance=Light");
    ASSERT_TRUE(home.written());
    const QString records = home.home.filePath(QStringLiteral("data/Vantorell"));
    const QByteArray sentence = "Your theme choice from the last session wasn't saved: another copy of Vantorell was "
                                "using the settings. Choose it again in Settings.";
    {
        LockHolder holder;
        ASSERT_TRUE(holder.hold(home.conf + QStringLiteral(".lock")));
        ProgramOnScreen s;
        // A group of its own: a stopped process in the test's group is sent SIGHUP and SIGCONT
        // where that group is orphaned.
        ASSERT_TRUE(s.launch(home.path(), QStringLiteral("first"), [] { ::setpgid(0, 0); }) && s.listed()) << s.errors();
        ASSERT_TRUE(s.pressInSettings(changes[0].keys)) << s.errors();
        ASSERT_TRUE(s.saysAnError()) << "the change was not said to be unsaved\n" << s.errors();
        EXPECT_TRUE(waitUntil([&] { return recordsIn(records) == QStringList{QString::fromUtf8(sentence)}; }, 300000))
            << "no record of the theme kept back: " << recordsIn(records).join(u'|').toStdString();

        const pid_t pid = pid_t(s.program.processId());
        if (ending == Ending::mainThreadHeldThenRequest) {
            ASSERT_EQ(::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr), 0) << std::strerror(errno);
            ASSERT_EQ(::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr), 0) << std::strerror(errno);
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, __WALL), pid) << std::strerror(errno);
            ASSERT_TRUE(WIFSTOPPED(status));
            ASSERT_EQ(::kill(pid, SIGTERM), 0);
            // The main thread never runs again: the quit watcher ends the program.
            ASSERT_TRUE(s.program.waitForFinished(300000)) << s.errors();
            EXPECT_NE(s.program.exitCode(), 0) << "the end was not cut short\n" << s.errors();
        } else {
            ASSERT_TRUE(heldStill(pid));
            ASSERT_EQ(::kill(pid, SIGTERM), 0);
            s.program.kill();
            ASSERT_TRUE(s.program.waitForFinished(300000));
            EXPECT_EQ(s.program.exitStatus(), QProcess::CrashExit);
        }
        ASSERT_TRUE(holder.release());
    }
    EXPECT_EQ(settingsIn(home.conf), home.asStartedWith({}));
    saidOnceAtTheNextStart(home.path(), records, sentence,
                           light ? QStringLiteral("unsaved-lock-light.png") : QStringLiteral("unsaved-lock-dark.png"));
}

INSTANTIATE_TEST_SUITE_P(ProgramSettingsWriteTest, KeptBackByTheLock,
                         ::testing::Values(Ending::mainThreadHeldThenRequest, Ending::stoppedThenKilled),
                         [](const ::testing::TestParamInfo<Ending>& param) {
                             return param.param == Ending::mainThreadHeldThenRequest ? std::string("MainThreadHeldThenAsked")
                                                                                     : std::string("StoppedThenKilled");
                         });

// Catches a change of the library whose index write failed lost without a word when the program
// is killed (recorded only as the end wrote), and records written through a data folder the user
// moved to another disk but never read (the folder opened without following its link): with
// ~/.local/share/Vantorell a link of the user's own, a sound renamed in the editor while the
// program may write no file past 2,000 bytes (its index is larger) is said to be unsaved in the
// window and recorded at once; after kill -9 the next start says the rename and its reason once,
// through the link, and the index is as it was.
TEST(ProgramSettingsWriteTest, AnIndexChangeThatFailedIsSaidAfterKillThroughALinkedDataFolder)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    QTemporaryDir home;
    const QString moved = home.filePath(QStringLiteral("other disk/Vantorell"));
    const QString records = home.filePath(QStringLiteral("data/Vantorell"));
    ASSERT_TRUE(QDir().mkpath(moved) && QDir().mkpath(home.filePath(QStringLiteral("data"))));
    ASSERT_TRUE(QFile::link(moved, records));
    QList<LibraryFixture::Sound> sounds{LibraryFixture::sound(QStringLiteral("Door slam"), 1.0, {})};
    for (int i = 0; i < 40; ++i)
        sounds << LibraryFixture::sound(QStringLiteral("Rain on tin roof %1").arg(i), 1.0, {QStringLiteral("rain")});
    const QString library = QDir(records).filePath(QStringLiteral("Library"));
    LibraryFixture::write(library, sounds, 1);
    const QString index = QDir(library).filePath(QStringLiteral("index.json"));
    QFile indexFile(index);
    ASSERT_TRUE(indexFile.open(QIODevice::ReadOnly));
    const QByteArray before = indexFile.readAll();
    indexFile.close();
    constexpr rlim_t limit = 2000;
    ASSERT_GT(before.size(), qsizetype(limit));
    const QByteArray sentence = "Your rename of \u201CDoor slam\u201D to \u201Cdoor renamed\u201D from the last session "
                                "wasn't saved: File too large.";
    {
        ProgramOnScreen s;
        ASSERT_TRUE(s.launch(home.path(), QStringLiteral("first")) && s.listed()) << s.errors();
        const rlimit cap{limit, RLIM_INFINITY};
        ASSERT_EQ(::prlimit(pid_t(s.program.processId()), RLIMIT_FSIZE, &cap, nullptr), 0) << std::strerror(errno);
        s.keyboard->focus(s.mainWindow);
        const std::optional<QRect> name = editorName(*s.screen, s.main, 300000);
        ASSERT_TRUE(name) << "the editor shows no name";
        s.keyboard->click(name->center());
        ASSERT_TRUE(s.keyboard->press({controlKey, 'a'}));
        ASSERT_TRUE(s.keyboard->type(QStringLiteral("door renamed")));
        ASSERT_TRUE(s.keyboard->press({returnKey}));
        ASSERT_TRUE(s.saysAnError()) << "the rename was not said to be unsaved\n" << s.errors();
        EXPECT_TRUE(waitUntil([&] { return recordsIn(records) == QStringList{QString::fromUtf8(sentence)}; }, 300000))
            << "no record of the rename: " << recordsIn(records).join(u'|').toStdString();
        s.program.kill();
        ASSERT_TRUE(s.program.waitForFinished(300000));
    }
    ASSERT_TRUE(indexFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(indexFile.readAll(), before);
    saidOnceAtTheNextStart(home.path(), records, sentence, QStringLiteral("unsaved-library.png"));
}

} // namespace
