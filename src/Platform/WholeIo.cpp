/*
 * Loops over write and read until the requested size is done, starting a call again when a signal
 * interrupts it with EINTR.
 */
#include "Platform/WholeIo.h"

#include <cerrno>
#include <unistd.h>

namespace WholeIo {

int writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        data += n;
        size -= n;
    }
    return 0;
}

qint64 readUpTo(int fd, char* buffer, qint64 size)
{
    qint64 got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size_t(size - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        // The file ended first, so the result may be smaller than size.
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

} // namespace WholeIo
