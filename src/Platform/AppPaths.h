#pragma once

#include <QString>

// Where the program keeps things on disk. Folders are created on first use (0700 for the
// per-user temporary folders); a failure to create one is left to the caller's next file operation.
namespace AppPaths {

// ~/.local/share (the user's application-support folder).
QString applicationSupport();
// applicationSupport()/Vantorell/Library: the library folder with "index.json" and the audio files.
QString libraryFolder();
// ~/.cache/Vantorell/<name>: "Drag" (drag staging) and "Previews" (preview downloads).
QString cacheFolder(const QString& name);
QString dragFolder();
QString previewsFolder();
// The XDG Desktop folder, or the home folder when there is none.
QString desktopFolder();
// A per-user private folder under the system temporary folder, optionally a named subfolder of it.
QString tempFolder(const QString& sub = {});

} // namespace AppPaths
