#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class QMimeData;

// Where files dragged out of the program are handed out. The video editors of this desktop link a
// dropped file where it lies, so a handed file is the user's from then on: it lives in the data
// folder "Vantorell/Dragged" (beside the library, outside the cache and outside the library's
// folder), and the program never rewrites or removes it. Each thing handed out has a folder of its
// own there, named from a digest of what defines the file's content, holding the file under the
// safe form of its name: the same thing dragged again finds the file handed before.
namespace DragStaging {

// The folder of handed-out files ("Vantorell/Dragged" in the user's data folder); not made here.
QString root();

// The cache folder "Vantorell/Drag" where earlier versions put the files they handed out. What is
// there stays: a project may still use it.
QString earlierRoot();

// Where the file whose content identity defines is handed out under the safe form of named with
// the extension ext (given without the dot): root()/<digest of identity>/<name>[.ext]. The same
// identity and name give the same path in every run. Nothing is made. Nothing when ext is
// neither empty nor 1 to 5 ASCII letters or digits.
std::optional<QString> handedPath(const QByteArray& identity, const QString& named, const QString& ext);

// Whether the drag carrying drag holds one of the program's own handed-out files (local file URLs
// inside root() or earlierRoot()), so a drop target can ignore it.
bool draggingFromApp(const QMimeData* drag);

} // namespace DragStaging
