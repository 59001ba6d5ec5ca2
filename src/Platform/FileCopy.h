#pragma once

#include <QString>

namespace FileCopy {

// Copies the file at from to to with the same writer the exports use: the copy is written beside
// to under a temporary name and appears there complete and synced, or not at all (a file already
// at to is replaced only then). Throws AudioFileError: readFailed when from cannot be read,
// writeFailed when the copy cannot be written, each with the system's reason ("No space left on
// device", "File too large").
void copy(const QString& from, const QString& to);

} // namespace FileCopy
