// The program ends when asked, also while its library cannot be opened: an index that is a named
// pipe, or an opening stuck in the system (here: the library folder's lock held by another
// process, as by a copy of the program that is itself stuck in its start).
#include "AI/Gemini/FakePageHost.h"
#include "Core/Library/LibraryStore.h"
#include "Views/MainWindow.h"
#include "Views/Program/ProgramEnvironment.h"
#include "Views/Program/Xvfb.h"
#include "Views/Style/ThemeStore.h"
#include "Views/Window/LibraryFixture.h"

#include <QApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <csignal>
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

        QProcess program;
        QProcessEnvironment env = privateEnvironment(home.path(), x.display());
        env.insert(QStringLiteral("VANTORELL_TRACE_START"), QStringLiteral("1"));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(VANTORELL_PROGRAM_PATH), {});
        ASSERT_TRUE(program.waitForStarted(10000));
        // However the case ends, no program is left running.
        const auto stop = qScopeGuard([&program] {
            if (program.state() != QProcess::NotRunning) {
                program.kill();
                program.waitForFinished(10000);
            }
        });
        const QByteArray out = outputUntilFirstPaint(program, 300000);
        ASSERT_TRUE(out.contains("vantorell: first paint")) << program.readAllStandardError().toStdString();

        ::kill(pid_t(program.processId()), c.signal);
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
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(120000)) << "the end of the process would wait";
    EXPECT_EQ(host, nullptr) << "no web page is prepared for a library never read";

    // Freed, the opening ends by itself.
    lock.reset();
    EXPECT_TRUE(QTest::qWaitFor([] { return !LibraryStore::openingInBackground(); }, 120000));
}

} // namespace
