#pragma once

#include <QString>

namespace CacheFolder {

// Deletes the oldest files (by modification time) directly inside folder until the sizes of
// those left add up to at most maxBytes. Hidden files (a download still being written) count
// toward the size but are never deleted, nor is the file keep (a path, or empty), folders or
// symbolic links; nothing at all where folder is itself a link. Returns how many files were deleted.
int prune(const QString& folder, qint64 maxBytes, const QString& keep = {});

// Marks the file as just used, so pruning takes it last.
void touch(const QString& path);

} // namespace CacheFolder
