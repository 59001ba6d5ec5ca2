#pragma once

#include <QString>

namespace CacheFolder {

// Deletes the oldest files (by modification time) directly inside folder until the sizes of
// those left add up to at most maxBytes. The file keep (a path, or empty) is never deleted, nor
// are folders, symbolic links or hidden files (a download still being written). Returns how many
// files were deleted.
int prune(const QString& folder, qint64 maxBytes, const QString& keep = {});

// Marks the file as just used, so pruning takes it last.
void touch(const QString& path);

} // namespace CacheFolder
