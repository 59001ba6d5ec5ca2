#pragma once

#include <QByteArray>
#include <QString>

namespace AtomicFile {

// Writes data to path so that readers see either the old file or the whole new one, never half.
// On failure the old file is untouched and error (when given) says why.
bool write(const QString& path, const QByteArray& data, QString* error = nullptr);

// Moves a file that could not be decoded aside as "<name>.unreadable-<yyyyMMdd-HHmmss>" (with a
// counter when that is taken) so the next write cannot replace it. Returns the new path, or empty.
QString keepAside(const QString& path);

} // namespace AtomicFile
