#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

class QMimeData;

// Where files dragged out of the program are handed out. The video editors of this desktop link a
// dropped file where it lies, so a handed file is the user's from then on: it lives in the data
// folder "Vantorell/Dragged" (beside the library, outside the cache and outside the library's
// folder), and the program never rewrites or removes it. Each thing handed out has a folder of its
// own there, named from a digest of what defines the file's content (the source file as it is now
// among it), holding the file under the safe form of its name.
//
// Beside each file it wrote, the program keeps a record of what it wrote: a hidden file
// ".vantorell-handed-<digest of the file's name>" holding the file's device, inode, size,
// modification and change time. The same thing dragged again finds the file handed before and
// hands it again only while that record still matches it; a file changed since (saved over,
// changed in place with its time set back, emptied, replaced by a link, a folder or a pipe) or one
// without a record (an earlier version's, or one a crash left unrecorded) stays as it is, and a
// fresh copy goes beside it under the next free name ("Door 2.wav"). sourceIdentity(), place() and
// recordWritten() make system calls only: they may run on any thread.
namespace DragStaging {

// The folder of handed-out files ("Vantorell/Dragged" in the user's data folder); not made here.
QString root();

// The cache folder "Vantorell/Drag" where earlier versions put the files they handed out. What is
// there stays: a project may still use it.
QString earlierRoot();

// What defines the content of the file at file as it is now, following a link to it as a read of
// it does: its device, inode, size, modification and change time (to the nanosecond). A file
// rewritten in place, even with its size kept and its modification time set back, gives another
// identity (no tool sets the change time back). Throws AudioFileError (readFailed) with the
// system's reason when the file cannot be looked at: there is no identity to hand a copy under,
// and the copy from it would fail the same way.
QJsonObject sourceIdentity(const QString& file);

// Where a file is handed out.
struct Place {
    QString path;
    // True where path is a file handed before that is still exactly what the program wrote there:
    // hand it as it is. False where path is free (nothing there, and no record of anything) and
    // the file is to be written there, without replacing anything, then recorded (recordWritten).
    bool ready = false;
};

// Where the file whose content identity defines is handed under the safe form of named with the
// extension ext (given without the dot), in the folder root()/<digest of identity>: the first
// handed file there of that name ("<name>.<ext>", "<name> 2.<ext>", …) whose record still matches
// it, else the first free name of that form. The same identity and name give the same folder in
// every run. Nothing is made and nothing is changed. Nothing, with error set to the system's
// reason, when ext is neither empty nor 1 to 5 ASCII letters or digits, or when the folder cannot
// be read or is not a folder of its own (a link there is never followed).
std::optional<Place> place(const QByteArray& identity, const QString& named, const QString& ext,
                           QString* error = nullptr);

// Records, after a new file was moved to path (a free Place, never replacing anything), what it is
// now, so that a later place() hands it again while it stays so. The record is written whole under
// a temporary name and moved beside the file without replacing anything, so it is there whole or
// not at all; a file left unrecorded (a crash before this, or a failure here) is simply never
// handed again. False, with error set to the system's reason, when it could not be recorded.
bool recordWritten(const QString& path, QString* error = nullptr);

// Whether the drag carrying drag holds one of the program's own handed-out files (local file URLs
// inside root() or earlierRoot()), so a drop target can ignore it.
bool draggingFromApp(const QMimeData* drag);

} // namespace DragStaging
