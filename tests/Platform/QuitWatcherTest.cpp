// The quit watcher judging an end after a request from the system, in a child process of this
// test program: an end that is stuck is ended at the grace time; one that works, waits for the
// processor (held to a sliver of it by a control group), waits for a slow disk (its writes held to
// a few bytes a second), writes the user's data or waits within a bound of its own is let finish;
// and none outlives the end time.
#include "Platform/QuitSignals.h"
#include "support/Throttle.h"
#include "support/SignalProcess.h"
#include "support/StartedAs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <cstring>
#include <optional>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

const char* const childVariable = "VANTORELL_TEST_QUIT_END";

void line(const char* text)
{
    [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, text, std::strlen(text));
}

void cutShort()
{
    line("cut\n");
}

std::chrono::milliseconds threadTime()
{
    timespec used {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(used.tv_sec) +
                                                                std::chrono::nanoseconds(used.tv_nsec));
}

// The end each child makes after the request, named by the variable.
void end(const QByteArray& how)
{
    if (how == "deadlock") {
        // Two threads, each holding the lock the other waits for.
        std::mutex first, second;
        std::barrier both(2);
        std::thread other([&] {
            const std::lock_guard b(second);
            both.arrive_and_wait();
            const std::lock_guard a(first);
        });
        const std::lock_guard a(first);
        both.arrive_and_wait();
        const std::lock_guard b(second);
        other.join();
    } else if (how == "work") {
        // Some processor time, however long the processor takes to give it.
        volatile unsigned long sum = 0;
        const auto until = threadTime() + std::chrono::milliseconds(qEnvironmentVariableIntValue("VANTORELL_TEST_WORK_MS"));
        while (threadTime() < until)
            for (int i = 0; i < 100000; ++i)
                sum = sum + unsigned(i);
    } else if (how == "busy") {
        volatile unsigned long sum = 0;
        for (;;)
            sum = sum + 1;
    } else if (how == "disk") {
        // A file of the user's, written and synced to the disk.
        const QByteArray path = qgetenv("VANTORELL_TEST_FILE");
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const QByteArray data(qEnvironmentVariableIntValue("VANTORELL_TEST_BYTES"), 'x');
        if (fd < 0 || ::write(fd, data.constData(), size_t(data.size())) != data.size() || ::fsync(fd) != 0)
            std::_Exit(2);
        ::close(fd);
    } else if (how == "writing") {
        // A write of the user's data that something holds (a tracer, a disk that answers late)
        // several grace times, using no processor.
        const QuitSignals::WriteUnderWay writing;
        QThread::msleep(4 * qEnvironmentVariableIntValue("VANTORELL_TEST_GRACE_MS"));
    } else if (how == "bounded") {
        const QuitSignals::BoundedWait waiting;
        QThread::msleep(4 * qEnvironmentVariableIntValue("VANTORELL_TEST_GRACE_MS"));
    }
}

// Where the test program is started as such a child, it is that and nothing else: it installs the
// watcher, says "ready", and after a request makes its end and says "done".
[[maybe_unused]] const bool startedAsChild = [] {
    if (!qEnvironmentVariableIsSet(childVariable))
        return false;
    const QByteArray how = qgetenv(childVariable);
    QuitSignals::install(cutShort, std::chrono::milliseconds(qEnvironmentVariableIntValue("VANTORELL_TEST_GRACE_MS")),
                         std::chrono::milliseconds(qEnvironmentVariableIntValue("VANTORELL_TEST_END_MS")));
    int argc = 1;
    char name[] = "quit-child";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QuitSignals::watch(&app, [] { QCoreApplication::exit(0); });
    line("ready\n");
    app.exec();
    end(how);
    line("done\n");
    std::_Exit(0);
}();

struct Child {
    QProcess process;
    QElapsedTimer sinceRequest;

    bool start(const char* how, std::chrono::milliseconds grace, std::chrono::milliseconds endTime,
               const QProcessEnvironment& extra = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childVariable), QString::fromLatin1(how));
        environment.insert(QStringLiteral("VANTORELL_TEST_GRACE_MS"), QString::number(grace.count()));
        environment.insert(QStringLiteral("VANTORELL_TEST_END_MS"), QString::number(endTime.count()));
        for (const QString& key : extra.keys())
            environment.insert(key, extra.value(key));
        return startedAs(process, environment, "ready\n");
    }

    bool request()
    {
        sinceRequest.start();
        return signalProcess(process.processId(), SIGTERM) == 0;
    }

    // What the child said after "ready", once it has ended.
    QByteArray ended()
    {
        process.waitForFinished(-1);
        return process.readAllStandardOutput();
    }

    ~Child()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(-1);
        }
    }
};

// Catches a stuck end left to run to the end time, or not ended at all: two threads of the end
// deadlocked on each other's lock are ended at the grace time, well before the end time, with
// 128 plus the signal's number, having run what must still run.
TEST(QuitWatcher, AStuckEndIsEndedAtTheGraceTime)
{
    Child child;
    const auto endTime = 300s;
    ASSERT_TRUE(child.start("deadlock", 500ms, endTime));
    ASSERT_TRUE(child.request());
    EXPECT_EQ(child.ended(), QByteArray("cut\n"));
    EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.process.exitCode(), 128 + SIGTERM);
    EXPECT_LT(child.sinceRequest.elapsed(), std::chrono::milliseconds(endTime).count() / 2);
}

// Catches the end time not holding for an end that works on for ever.
TEST(QuitWatcher, AnEndThatWorksOnIsEndedAtTheEndTime)
{
    Child child;
    ASSERT_TRUE(child.start("busy", 500ms, 2s));
    ASSERT_TRUE(child.request());
    EXPECT_EQ(child.ended(), QByteArray("cut\n"));
    EXPECT_EQ(child.process.exitCode(), 128 + SIGTERM);
    EXPECT_GE(child.sinceRequest.elapsed(), 2000);
}

struct WorkingEnd {
    const char* name;
    const char* how;
    // The control group the child is put in after it is ready, if any.
    std::optional<Throttle::Kind> throttle;
};

class EndsThatProgress : public ::testing::TestWithParam<WorkingEnd> {};

// Catches an end that makes progress cut short for using next to no processor time: one that
// waits for the processor (held to half a percent of one), one that waits for its writes to a
// disk that takes 1 KB a second (a page of 4 KB), and ones in a write of the user's data or a wait with a bound of
// its own, all for several grace times, finish and end as they would.
TEST_P(EndsThatProgress, AreLetFinish)
{
    const WorkingEnd& row = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("VANTORELL_TEST_WORK_MS"), QStringLiteral("40"));
    extra.insert(QStringLiteral("VANTORELL_TEST_FILE"), folder.filePath(QStringLiteral("written")));
    extra.insert(QStringLiteral("VANTORELL_TEST_BYTES"), QStringLiteral("4096"));
    std::optional<Throttle> throttle;
    if (row.throttle) {
        throttle.emplace(*row.throttle);
        if (!throttle->unavailable().isEmpty())
            GTEST_SKIP() << throttle->unavailable().toStdString();
        const bool limited = *row.throttle == Throttle::Kind::processor
                                 ? throttle->limitProcessor(0.005)
                                 : throttle->limitWrites(folder.path(), 1024);
        if (!limited)
            GTEST_SKIP() << "the control group takes no limit here: " << throttle->unavailable().toStdString();
    }

    Child child;
    // The grace time is a second: an end held for several seconds is held past it.
    ASSERT_TRUE(child.start(row.how, 1s, 300s, extra));
    if (throttle) {
        ASSERT_TRUE(throttle->add(child.process.processId()));
    }
    ASSERT_TRUE(child.request());
    EXPECT_EQ(child.ended(), QByteArray("done\n"));
    EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.process.exitCode(), 0);
    // Held past the grace time, so a watcher that took it for stuck would have ended it.
    if (throttle) {
        EXPECT_GT(child.sinceRequest.elapsed(), 2000);
    }
    if (row.throttle == Throttle::Kind::diskWrites) {
        EXPECT_EQ(QFileInfo(folder.filePath(QStringLiteral("written"))).size(), 4096);
    }
}

INSTANTIATE_TEST_SUITE_P(QuitWatcher, EndsThatProgress,
                         ::testing::Values(WorkingEnd{"WaitingForTheProcessor", "work", Throttle::Kind::processor},
                                           WorkingEnd{"WaitingForTheDisk", "disk", Throttle::Kind::diskWrites},
                                           WorkingEnd{"WritingTheUsersData", "writing", std::nullopt},
                                           WorkingEnd{"WaitingWithinABound", "bounded", std::nullopt}),
                         [](const ::testing::TestParamInfo<WorkingEnd>& param) { return std::string(param.param.name); });

// Catches the judgement itself: a hundredth of the grace time worked or waited for, a thread
// runnable at a quarter of the looks, a thread seen waiting for the disk, or a bounded wait or
// write is progress; less of each is not.
TEST(QuitWatcher, WhatCountsAsProgress)
{
    using QuitSignals::Activity;
    const auto grace = 10s;
    struct Row {
        Activity activity;
        bool progress;
    };
    const Row rows[] = {
        {{}, false},
        {{99ms, 0ns, false, false}, false},
        {{100ms, 0ns, false, false}, true},
        {{1ms, 99ms, false, false}, true},
        {{0ns, 9s, false, false}, true},
        {{0ns, 50ms, false, false}, false},
        {{0ns, 0ns, true, false}, true},
        {{0ns, 0ns, false, true}, true},
        // Runnable at a quarter of the looks: held back by a busy machine, its wait not added yet.
        {{0ns, 0ns, false, false, 40, 10}, true},
        {{0ns, 0ns, false, false, 40, 9}, false},
        {{0ns, 0ns, false, false, 0, 0}, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(QuitSignals::madeProgress(row.activity, grace), row.progress)
            << "ran " << row.activity.ran.count() << " ns, waited " << row.activity.waitedForProcessor.count()
            << " ns, disk " << row.activity.waitedForDisk << ", bounded or writing " << row.activity.boundedOrWriting
            << ", runnable at " << row.activity.looksRunnable << " of " << row.activity.looks << " looks";
}

} // namespace
