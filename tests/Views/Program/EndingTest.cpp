// The program ends when asked, also while its library cannot be opened: an index that is a named
// pipe, or an opening stuck in the system (here: the library folder's lock held by another
// process, as by a copy of the program that is itself stuck in its start); at every moment of its
// start, also one stuck in the system; and a save cut short by the end leaves nothing behind.
#include "AI/Gemini/FakePageHost.h"
#include "Core/Library/LibraryStore.h"
#include "Platform/Async.h"
#include "Views/MainWindow.h"
#include "Views/Program/ProgramEnvironment.h"
#include "Views/Program/XScreen.h"
#include "Views/Program/Xvfb.h"
#include "Views/Style/ThemeStore.h"
#include "Views/Window/LibraryFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The library folder's lock, taken as a store that opens the library takes it, while this lives.
class HeldLibraryLock {
public:
    explicit HeldLibraryLock(const QString& folder)
        : fd_(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldLibraryLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    HeldLibraryLock(const HeldLibraryLock&) = delete;
    HeldLibraryLock& operator=(const HeldLibraryLock&) = delete;
    bool held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

// The real program started in an environment; however a test ends, it is not left running.
class Program : public QProcess {
public:
    explicit Program(const QProcessEnvironment& env)
    {
        setProcessEnvironment(env);
        start(QStringLiteral(VANTORELL_PROGRAM_PATH), {});
    }
    ~Program() override
    {
        if (state() != QProcess::NotRunning) {
            kill();
            waitForFinished(10000);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
};

// The names in folder, hidden ones too.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Makes the folder at path (mode 0700) as the program makes its private folder, with the mark
// that tells it from a folder of the same name that someone else made.
void makeMarkedFolder(const QString& path)
{
    ASSERT_EQ(::mkdir(QFile::encodeName(path).constData(), 0700), 0);
    QFile mark(path + QStringLiteral("/.vantorell-folder"));
    ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
}

// How long a test waits for the program to end after a request: the program ends itself at the
// latest 120 s after one (its watcher's end time, which a loaded machine may take in full); a wait
// as long as that raced it. Beyond it, the bound only ends a stuck test.
constexpr int endedWithinMs = 300000;

// Waits until done() holds or the program ends; the long bound only ends a stuck test.
bool waitFor(QProcess& program, const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (program.state() != QProcess::Running || waited.elapsed() > 300000)
            return false;
        QThread::msleep(1);
    }
    return true;
}

// Whether the process waits for a lock on a file (flock), as /proc/locks shows its waiters.
bool waitsForALock(qint64 pid)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    const QByteArray needle = " " + QByteArray::number(pid) + " ";
    for (const QByteArray& line : locks.readAll().split('\n'))
        if (line.contains("->") && line.contains("FLOCK") && line.contains(needle))
            return true;
    return false;
}

// Catches a program that never ends on a termination request while its library's opening is
// stuck (the end of the process waited for the opening's thread), and one that is killed by Ctrl+C
// or the terminal's end instead of ending as when the user quits: on SIGTERM, SIGINT and SIGHUP
// the real program ends by itself, with status 0 and nothing on its error output. The long waits
// only bound a program that does not end.
TEST(ProgramEndingTest, EndsOnEveryRequestWhileItsLibraryCannotBeOpened)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    Xvfb x;
    ASSERT_TRUE(x.start());
    struct Case {
        const char* what;
        bool pipe; // the index is a named pipe; else the library's lock is held
        int signal;
    };
    const Case cases[] = {
        {"index is a named pipe, SIGTERM", true, SIGTERM},
        {"opening stuck, SIGTERM", false, SIGTERM},
        {"opening stuck, SIGINT", false, SIGINT},
        {"opening stuck, SIGHUP", false, SIGHUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir home;
        const QString library = home.filePath(QStringLiteral("data/Vantorell/Library"));
        ASSERT_TRUE(QDir().mkpath(library));
        const QString index = QDir(library).filePath(QStringLiteral("index.json"));
        std::optional<HeldLibraryLock> lock;
        if (c.pipe) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(index).constData(), 0600), 0);
        } else {
            lock.emplace(library);
            ASSERT_TRUE(lock->held());
        }

        QProcessEnvironment env = privateEnvironment(home.path(), x.display());
        env.insert(QStringLiteral("VANTORELL_TRACE_START"), QStringLiteral("1"));
        Program program(env);
        ASSERT_TRUE(program.waitForStarted(10000));
        const QByteArray out = outputUntilFirstPaint(program, 300000);
        ASSERT_TRUE(out.contains("vantorell: first paint")) << program.readAllStandardError().toStdString();

        signalProcess(program.processId(), c.signal);
        ASSERT_TRUE(program.waitForFinished(600000)) << "still running after the request to end";
        const QByteArray err = program.readAllStandardError();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_TRUE(err.trimmed().isEmpty()) << err.toStdString();
        if (c.pipe) {
            struct stat info {};
            EXPECT_TRUE(::lstat(QFile::encodeName(index).constData(), &info) == 0 && S_ISFIFO(info.st_mode));
        }
    }
}

// Catches Ctrl+Q while the library's opening is stuck leaving the program unable to end: the main
// window closes, and nothing that the end of the process waits for (the shared thread pool) waits
// for the opening, which the program's end leaves behind. The long waits only bound a stuck test.
TEST(AppWindowsTest, CtrlQWhileTheLibrarysOpeningIsStuckEndsTheProgram)
{
    FakePageHost* host = nullptr;
    PageHost::setFactory([&host] {
        auto made = std::make_unique<FakePageHost>();
        host = made.get();
        return made;
    });
    const auto restore = qScopeGuard([] { PageHost::setFactory({}); });
    std::optional<HeldLibraryLock> lock;
    auto f = std::make_unique<LibraryFixture::Model>(
        QList<LibraryFixture::Sound>{LibraryFixture::sound(QStringLiteral("Door"), 1.0, {})}, 1,
        LibraryStore::Opening::inBackground, [&lock](AppModel::Services& services) {
            // Called once the library is written, before its store opens it; the library folder
            // lies beside the settings.
            lock.emplace(QFileInfo(services.defaults->fileName()).absolutePath() + QStringLiteral("/Library"));
        });
    ASSERT_TRUE(lock && lock->held());
    {
        AppWindows windows(*f->model, ThemeStore::shared());
        QPointer<MainWindow> window = windows.mainWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        EXPECT_TRUE(!window || !window->isVisible());
    }
    EXPECT_FALSE(f->library->isLoaded());
    f.reset();
    EXPECT_TRUE(LibraryStore::openingInBackground()) << "the program ends at once while the opening is stuck";
    EXPECT_TRUE(Async::pool()->waitForDone(120000)) << "the end of the process would wait";
    EXPECT_EQ(host, nullptr) << "no web page is prepared for a library never read";

    // Freed, the opening ends by itself.
    lock.reset();
    EXPECT_TRUE(QTest::qWaitFor([] { return !LibraryStore::openingInBackground(); }, 120000));
}

// Catches a start held for good by a named pipe planted as the private temporary folder's lock
// file (the open waited for a writer, before any window): the lock is refused with an error
// notice that the screen shows, and the program goes on and ends as asked, the pipe left as it was.
TEST(ProgramEndingTest, ALockFileThatIsANamedPipeIsRefusedAndTheProgramGoesOn)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    Xvfb x;
    ASSERT_TRUE(x.start());
    XScreen screen(x.display());
    ASSERT_TRUE(screen.connected());
    QTemporaryDir home;
    QProcessEnvironment env = privateEnvironment(home.path(), x.display());
    env.insert(QStringLiteral("VANTORELL_TRACE_START"), QStringLiteral("1"));
    const QString folder = home.filePath(QStringLiteral("runtime/vantorell"));
    ASSERT_NO_FATAL_FAILURE(makeMarkedFolder(folder));
    const QByteArray pipe = QFile::encodeName(folder + QStringLiteral("/vantorell.lock"));
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);

    Program program(env);
    ASSERT_TRUE(program.waitForStarted(10000));
    const QByteArray out = outputUntilFirstPaint(program, 300000);
    ASSERT_TRUE(out.contains("vantorell: first paint")) << program.readAllStandardError().toStdString();
    // The banner rests at the bottom of the window.
    EXPECT_TRUE(waitFor(program, [&] {
        const std::optional<QRect> window = screen.largestWindow();
        return window && showsErrorBanner(screen.grab(QRect(window->left(), window->bottom() - 119, window->width(), 120)));
    })) << "no error notice was shown";

    signalProcess(program.processId(), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(endedWithinMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    struct stat info {};
    EXPECT_TRUE(::lstat(pipe.constData(), &info) == 0 && S_ISFIFO(info.st_mode));
}

// Catches a start that a request to end cannot end: the start held in the system before the window
// (the private temporary folder's lock held by another process, as by a copy of the program stuck
// in its end) took the request in a handler whose event loop never ran, and restarted the wait.
// The request ends the program all the same, with 128 plus the signal's number, and nothing of
// the other process's is touched. The long waits only bound a program that does not end.
TEST(ProgramEndingTest, EndsOnARequestWhileItsStartIsStuckInTheSystem)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    Xvfb x;
    ASSERT_TRUE(x.start());
    const int signal = SIGTERM;
    QTemporaryDir home;
    QProcessEnvironment env = privateEnvironment(home.path(), x.display());
    const QString folder = home.filePath(QStringLiteral("runtime/vantorell"));
    ASSERT_NO_FATAL_FAILURE(makeMarkedFolder(folder));
    const QByteArray lockPath = QFile::encodeName(folder + QStringLiteral("/vantorell.lock"));
    const int lock = ::open(lockPath.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    const auto unlock = qScopeGuard([lock] { ::close(lock); });
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    Program program(env);
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(waitFor(program, [&] { return waitsForALock(program.processId()); }))
        << program.readAllStandardError().toStdString();

    signalProcess(program.processId(), signal);
    ASSERT_TRUE(program.waitForFinished(endedWithinMs)) << "still running after the request to end";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 128 + signal);
    EXPECT_EQ(entries(folder).join(u' ').toStdString(), ".vantorell-folder vantorell.lock");
}

// Catches a request to end that kills the program outright, or is never taken, at some moment of
// its start, and a start that leaves its private temporary folder behind when ended: SIGTERM,
// SIGINT and SIGHUP as soon as the program runs, just after it made its private folder (the
// session names no runtime folder: it is made in the temporary folder), at its first paint and
// once its library is listed. Each ends the program, which leaves the temporary folder as it found
// it. Only a request that comes before the program's own code runs may end it by the signal itself.
TEST(ProgramEndingTest, ARequestAtEveryMomentOfTheStartEndsItAndLeavesNothing)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    Xvfb x;
    ASSERT_TRUE(x.start());
    enum class Moment { running, folderMade, firstPaint, libraryListed };
    struct Case {
        const char* what;
        Moment moment;
        int signal;
    };
    const Case cases[] = {
        {"as soon as it runs, SIGTERM", Moment::running, SIGTERM},
        {"its private folder made, SIGTERM", Moment::folderMade, SIGTERM},
        {"its private folder made, SIGINT", Moment::folderMade, SIGINT},
        {"its private folder made, SIGHUP", Moment::folderMade, SIGHUP},
        {"first paint, SIGHUP", Moment::firstPaint, SIGHUP},
        {"library listed, SIGINT", Moment::libraryListed, SIGINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir home;
        LibraryFixture::write(home.filePath(QStringLiteral("data/Vantorell/Library")), LibraryFixture::numbered(3), 1);
        QProcessEnvironment env = privateEnvironment(home.path(), x.display());
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.insert(QStringLiteral("VANTORELL_TRACE_START"), QStringLiteral("1"));
        const QString temporary = home.filePath(QStringLiteral("tmp"));
        const QString folder = temporary + QStringLiteral("/vantorell-") + QString::number(::getuid());

        Program program(env);
        ASSERT_TRUE(program.waitForStarted(10000));
        QByteArray out;
        const auto said = [&](const char* line) {
            program.waitForReadyRead(10);
            out += program.readAllStandardOutput();
            return out.contains(line);
        };
        switch (c.moment) {
        case Moment::running:
            break;
        case Moment::folderMade:
            ASSERT_TRUE(waitFor(program, [&] { return QFileInfo::exists(folder); }));
            break;
        case Moment::firstPaint:
            ASSERT_TRUE(waitFor(program, [&] { return said("vantorell: first paint"); }));
            break;
        case Moment::libraryListed:
            ASSERT_TRUE(waitFor(program, [&] { return said("vantorell: library listed"); }));
            break;
        }
        signalProcess(program.processId(), c.signal);
        ASSERT_TRUE(program.waitForFinished(endedWithinMs)) << "still running after the request to end";
        if (program.exitStatus() == QProcess::CrashExit) {
            EXPECT_TRUE(c.moment == Moment::running) << "ended by the signal itself";
        } else {
            EXPECT_TRUE(program.exitCode() == 0 || program.exitCode() == 128 + c.signal) << program.exitCode();
        }
        EXPECT_EQ(entries(temporary).join(u' ').toStdString(), "") << "left in the temporary folder";
    }
}

} // namespace
