// What the user sees of a notice in the real program: judged by captures of the virtual screen,
// never by the program's own clock.
#include "Views/Program/ProgramEnvironment.h"
#include "Views/Program/XScreen.h"
#include "Views/Program/Xvfb.h"
#include "Views/Window/LibraryFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace {

// Holds a process to a tenth of the processor, whatever the machine's load, while it lives or
// until end(): it is stopped and let go in turn, 20 ms running in every 200 ms at most.
class Slowed {
public:
    explicit Slowed(pid_t pid)
        : thread_([this, pid] {
            using namespace std::chrono_literals;
            while (!done_) {
                ::kill(pid, SIGCONT);
                std::this_thread::sleep_for(20ms);
                if (done_)
                    break;
                ::kill(pid, SIGSTOP);
                std::this_thread::sleep_for(180ms);
            }
            ::kill(pid, SIGCONT);
        })
    {
    }
    ~Slowed() { end(); }
    Slowed(const Slowed&) = delete;
    Slowed& operator=(const Slowed&) = delete;
    void end()
    {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::atomic<bool> done_ = false;
    std::thread thread_;
};

// Catches a notice whose time ran out before anyone could read it: on a slow start the window was
// mapped seconds before the frame that showed the damaged-index notice, whose time ran from the
// mapping, so it was on screen for a moment only. Here the program gets a tenth of the processor
// from its start until the notice is first on screen; then the captures must show it for close to
// its 7 s. Only lower bounds are taken from the captures; the long waits bound a stuck program.
TEST(ProgramNoticeTest, ADamagedIndexNoticeStaysOnScreenForItsTimeAfterASlowStart)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    Xvfb x;
    ASSERT_TRUE(x.start());
    XScreen screen(x.display());
    ASSERT_TRUE(screen.connected());

    // An id in braces, as a hand edit leaves it: that entry cannot be read, which is said at start.
    QTemporaryDir home;
    const QString library = home.filePath(QStringLiteral("data/Vantorell/Library"));
    LibraryFixture::write(library, LibraryFixture::numbered(3), 1);
    ASSERT_TRUE(LibraryFixture::spoilId(library, 1));

    QProcess program;
    program.setProcessEnvironment(privateEnvironment(home.path(), x.display()));
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(home.filePath(QStringLiteral("errors.txt")));
    program.start(QStringLiteral(VANTORELL_PROGRAM_PATH), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const pid_t pid = pid_t(program.processId());
    Slowed slowed(pid);
    const auto stop = qScopeGuard([&] {
        slowed.end();
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
    });

    // Captures of the bottom of the program's window, where the banner rests, as fast as they come.
    QElapsedTimer clock;
    clock.start();
    qint64 first = -1; // when the first capture that shows the notice was taken at the latest
    qint64 last = -1;  // when the last one was asked for at the earliest
    qint64 gone = -1;  // when the first capture without it after it was asked for
    std::optional<QRect> window;
    qint64 windowFound = 0;
    while (clock.elapsed() < 600000 && !program.waitForFinished(0)) {
        if (!window || clock.elapsed() - windowFound > 1000) {
            window = screen.largestWindow();
            windowFound = clock.elapsed();
            if (!window) {
                QThread::msleep(20);
                continue;
            }
        }
        const qint64 asked = clock.elapsed();
        const QImage shot = screen.grab(QRect(window->left(), window->bottom() - 119, window->width(), 120));
        const qint64 taken = clock.elapsed();
        if (showsErrorBanner(shot)) {
            if (first < 0) {
                first = taken;
                slowed.end();
            }
            last = asked;
            gone = -1;
            if (taken - first > 60000)
                break; // a notice that stays for good
        } else if (first >= 0) {
            if (gone < 0)
                gone = asked;
            if (taken - gone > 3000)
                break;
        }
        QThread::msleep(10);
    }
    const auto errors = [&home] {
        QFile file(home.filePath(QStringLiteral("errors.txt")));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    };
    ASSERT_GE(first, 0) << "the notice was never on screen\n" << errors();
    EXPECT_EQ(program.state(), QProcess::Running) << "the program ended\n" << errors();
    EXPECT_GE(last - first, 6000) << "on screen for " << last - first << " ms of its 7 s";
    EXPECT_GE(gone, 0) << "the notice never went";
}

} // namespace
