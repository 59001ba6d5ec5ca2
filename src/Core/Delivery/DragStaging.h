#pragma once

#include <QString>
#include <optional>

class QMimeData;

// The staging area for files dragged out of the program: the cache folder "Vantorell/Drag",
// holding one folder per staged file (named by a new UUID) so that two staged files can carry the
// same display name. Staged files live until clean() at the next start.
namespace DragStaging {

// The staging root (created when missing).
QString root();

// Copies the file at copyOf into a new staging folder, named by the safe form of named with the
// source's extension as it is. Nothing when the folder or the copy cannot be made, or when the
// extension is not 1 to 5 ASCII letters or digits.
std::optional<QString> stage(const QString& copyOf, const QString& named);

// A location named by the safe form of named and ext (given without the dot) in a new, empty
// staging folder; the caller writes the file. Nothing when the folder cannot be made, or when ext
// is neither empty nor 1 to 5 ASCII letters or digits.
std::optional<QString> reserve(const QString& named, const QString& ext);

// Removes the staging root with everything in it; failures are ignored.
void clean();

// Whether the drag carrying drag holds one of the program's own staged files (local file URLs
// inside the staging root), so a drop target can ignore it.
bool draggingFromApp(const QMimeData* drag);

} // namespace DragStaging
