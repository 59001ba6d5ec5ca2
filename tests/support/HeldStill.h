#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

// Holding a test's child process still at a state it has reached (SIGSTOP) and letting it go on.

// Starts the process in a process group of its own. A stopped process in the test's own group is
// sent SIGHUP and SIGCONT by the system when that group becomes orphaned (the test runner's
// parent ended, another test of the run ended): the child would end or run on while held.
inline void inOwnProcessGroup(QProcess& process)
{
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

// The state letter of each thread of the process, as the kernel shows it ("R" running, "S"
// asleep, "D" waiting for the disk, "T" stopped, ...); empty where it is gone.
inline QByteArray threadStates(pid_t pid)
{
    QByteArray states;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    const QStringList threads = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& thread : threads) {
        QFile stat(tasks + u'/' + thread + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue; // ended meanwhile
        const QByteArray text = stat.readAll();
        const qsizetype state = text.lastIndexOf(')') + 2;
        if (state >= 2 && state < text.size())
            states.append(text[state]);
    }
    return states;
}

// Whether every thread of the process is stopped: a stop signal takes effect a moment after it is
// sent, thread by thread.
inline bool allThreadsStopped(pid_t pid)
{
    const QByteArray states = threadStates(pid);
    // Stopped, or ending.
    for (const char state : states)
        if (!QByteArray("TtZX").contains(state))
            return false;
    return !states.isEmpty();
}

// Stops the process and returns once all its threads are stopped; false where it could not be
// stopped (it has ended). The wait has no bound of its own: a stop that is sent is taken.
inline bool heldStill(pid_t pid)
{
    // Never 0 or below: that would stop the test's own process group, or every process.
    if (pid <= 0 || ::kill(pid, SIGSTOP) != 0)
        return false;
    while (!allThreadsStopped(pid)) {
        if (::kill(pid, 0) != 0)
            return false;
        ::usleep(1000);
    }
    return true;
}
