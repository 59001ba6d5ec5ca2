#pragma once

#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <sys/types.h>

// Sends sig to the process pid as kill() does, where pid names one process: 0 (what QProcess says
// of a process that has ended) or less would signal the whole process group, the test and its
// runner with it, so nothing is sent and ESRCH is said.
inline int signalProcess(qint64 pid, int sig)
{
    if (pid <= 0) {
        errno = ESRCH;
        return -1;
    }
    return ::kill(pid_t(pid), sig);
}
