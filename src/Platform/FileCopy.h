#pragma once

#include <QString>

#include <atomic>

namespace FileCopy {

// Copies the regular file at from to to with the same writer the exports use: the copy is written
// beside to under a temporary name and appears there complete and synced, or not at all (a file
// already at to is replaced only then). The system copies the bytes itself where it can (in the
// kernel, or by sharing the blocks where the file system does), a large block at a time, and
// through the program's memory where it cannot. Between blocks the copy stops when the program
// ends (LongWork::checkpoint) or, when cancel is given, once it is set; either throws
// LongWork::Stopped and leaves nothing. Throws AudioFileError: readFailed when from cannot be read
// or is not a regular file (a folder, a pipe or a device is refused at once, never waited on),
// writeFailed when the copy cannot be written, each with the system's reason ("No space left on
// device", "File too large").
void copy(const QString& from, const QString& to, const std::atomic<bool>* cancel = nullptr);

// Copies the regular file at from into the file open for writing as target, from its write
// position, by the same means, stopping the same way (the bytes written so far stay: the caller
// owns the file). Throws as copy() does.
void copyInto(const QString& from, int target, const std::atomic<bool>* cancel = nullptr);

} // namespace FileCopy
