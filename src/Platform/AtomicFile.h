#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace AtomicFile {

// Writes data to path so that readers see either the old file or the whole new one, never half:
// the data goes to a temporary file beside path, named as AudioFile::removeLeftovers() knows a
// writer's temporary file (".<name>.vantorell-<pid>-<random>.part"), is synced, and then replaces
// path, keeping its permissions. On failure the old file is untouched, the temporary file is gone,
// and error (when given) holds the system's message ("No space left on device"). The temporary
// file's name is held while the write lasts: a program that ends meanwhile removes it as it ends
// (AudioFile::removeUnfinished).
bool write(const QString& path, const QByteArray& data, QString* error = nullptr);

// Keeps the file at path, whose text is bytes, as it is under a second name,
// "<name>.unreadable-<yyyyMMdd-HHmmss>" beside it (with a counter when that is taken), where no
// later write to path replaces it; path itself stays. A file kept so before (a second name for the
// same file, or a file of these bytes, of a name beginning "<name>.unreadable-") is not kept again:
// its name is returned. Returns the name kept, or empty with the system's message in error (when
// given).
QString keepAside(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// The steps of write(), for tests that make one of them fail.
enum class Step { open, write, commit };
// Called before each step of every write (from whichever thread writes); a message makes that
// step fail with it, as the system's own would. An empty function turns injection off.
using FaultHook = std::function<std::optional<QString>(const QString& path, Step step)>;
void setFaultHook(FaultHook hook);

} // namespace AtomicFile
