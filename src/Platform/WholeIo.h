#pragma once

#include <QtGlobal>

// Reading and writing a descriptor whole: where the system reads or writes only part, or a signal
// interrupts it, the call goes on from where it stopped.
namespace WholeIo {

// Writes the size bytes at data to fd. 0, or the system's code where it could not (EIO where the
// system wrote nothing and gave no reason): a short write is a failure.
int writeAll(int fd, const char* data, qint64 size);

// Reads from fd into buffer until it holds size bytes or the file ends. How many bytes it holds,
// or -1 (errno says why) where a read failed.
qint64 readUpTo(int fd, char* buffer, qint64 size);

} // namespace WholeIo
