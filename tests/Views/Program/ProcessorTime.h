#pragma once

// What a program under test has done as the kernel counts it: the processor time it used, which a
// loaded machine does not stretch as it stretches the time on the wall, and whether its main
// thread has handled all it was given.
#include "support/Wait.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTest>

#include <functional>

namespace ProcessorTime {

// The processor time (user and system) the process pid has used so far, in the system's ticks;
// -1 where it is gone.
inline qint64 ticks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // After the name in parentheses: state, then 10 numbers, then the user and system times.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

// The processor time program uses from now until done() holds, or until it ends where done is
// empty: sampled every 10 ms, the last sample before its end standing for it. The bound only ends
// a stuck test. (An end the event loop took between two samples leaves the process not running,
// where waitForFinished says false from then on: that too is its end, not a wait to the bound.)
inline qint64 ticksUntil(QProcess& program, const std::function<bool()>& done = {}, int boundMs = 300000)
{
    const qint64 pid = program.processId();
    const qint64 first = ticks(pid);
    qint64 last = first;
    waitUntil([&] {
        const qint64 now = ticks(pid);
        if (now >= 0)
            last = now;
        return done ? done() : program.state() == QProcess::NotRunning || program.waitForFinished(10);
    }, boundMs, done ? 10 : 0);
    return last - first;
}

// Polls done until it says true, letting the event loop run between polls, for as long as the
// process pid has used less than ticksBound of processor time meanwhile (five minutes of it by
// default: the program with its browser engine and sanitizer used a minute of it before its editor
// had analysed a quarter of an hour of sound on a loaded machine). A slow machine stretches the
// time on the wall, not the processor time, so only a program that works on without coming to it
// fails the wait (or one that ends); one that sits still for good is ended by the test's own time
// limit. Whether done said true.
inline bool waitWhileWorking(qint64 pid, const std::function<bool()>& done, qint64 ticksBound = 30000, int pollMs = 50)
{
    const qint64 first = ticks(pid);
    for (;;) {
        if (done())
            return true;
        const qint64 now = ticks(pid);
        if (first < 0 || now < 0 || now - first > ticksBound)
            return false;
        QTest::qWait(pollMs);
    }
}

// The main thread of pid at one look: the processor time it has run in all, in nanoseconds, and
// whether it sleeps (waits for an event, not for the processor or the disk).
struct MainThread {
    long long ran = -1;
    bool asleep = false;
};
inline MainThread mainThread(qint64 pid)
{
    MainThread look;
    QFile schedstat(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid));
    QFile stat(QStringLiteral("/proc/%1/task/%1/stat").arg(pid));
    if (!schedstat.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
        return look;
    look.ran = schedstat.readAll().split(' ').value(0).toLongLong();
    const QByteArray text = stat.readAll();
    const qsizetype state = text.lastIndexOf(')') + 2;
    look.asleep = state > 1 && state < text.size() && text[state] == 'S';
    return look;
}

// Waits until the program has handled everything it was given (input, timers, an animation): its
// main thread found asleep at every look over a third of a second and running no more than a few
// milliseconds meanwhile (a blinking caret). A program held back by a busy machine is runnable,
// not asleep, so it is waited for however long the machine takes; the bound only ends a stuck
// test. Whether it did within the bound.
inline bool caughtUp(qint64 pid, int boundMs = 300000)
{
    constexpr int looks = 7;
    constexpr long long fewMilliseconds = 4'000'000;
    int quiet = 0;
    long long since = -1;
    return waitUntil([&] {
        const MainThread now = mainThread(pid);
        if (now.ran < 0)
            return false;
        if (!now.asleep || since < 0 || now.ran - since > fewMilliseconds) {
            quiet = now.asleep ? 1 : 0;
            since = now.ran;
            return false;
        }
        return ++quiet >= looks;
    }, boundMs, 50);
}

} // namespace ProcessorTime
