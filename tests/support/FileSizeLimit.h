#pragma once

#include <csignal>
#include <sys/resource.h>

// Caps every file this process writes at bytes, so a write past it fails with "File too large"
// instead of the process dying of SIGXFSZ. The cap holds for the rest of the process: call it only
// inside a death test's child. False when the cap could not be set.
inline bool limitFileSize(rlim_t bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{bytes, bytes};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}
