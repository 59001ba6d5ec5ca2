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
// fresh copy goes beside it under the next free name ("Door 2.wav"). Only what is the user's own is
// trusted: a folder, record or file owned by another user, or one the group or others may write,
// is left exactly as it is (never opened through a link, changed or removed), and the copy goes
// beside it. sourceIdentity(), place() and recordWritten() make system calls only: they may run on
// any thread.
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
// it, both the user's own, else the first free name of that form. The same identity and name give
// the same folder in every run. Where what is at the folder's name is not a folder of the user's
// own that only the user may write (a link, never followed; a file; a pipe; another user's folder,
// or one the group may write), it stays as it is and the folder beside it is used instead,
// "<digest>-2" up to "<digest>-9". Nothing is made and nothing is changed. Nothing, with error
// set to the reason, when ext is neither empty nor 1 to 5 ASCII letters or digits, when a folder
// cannot be read (the system's reason), or when none of those names can be used (a sentence that
// says what is in the way and where).
std::optional<Place> place(const QByteArray& identity, const QString& named, const QString& ext,
                           QString* error = nullptr);

// Makes root() where it is missing (with the folders above it), as a folder no one but the user
// may write. False, with error set to the system's reason, where it cannot be made or what is
// there is not a folder.
bool makeRoot(QString* error = nullptr);

// Makes the folder of the free place where it is missing, as the user's own that no one else may
// write, and checks it without following a link: true where it is such a folder now. False with
// errno EEXIST where something else is at its name (came there since place() looked: look again),
// else false with error set to the system's reason.
bool makeFolderOf(const Place& free, QString* error = nullptr);

// Records, after a new file was moved to path (a free Place, never replacing anything), what it is
// now, so that a later place() hands it again while it stays so (the file, the record and its
// folder the user's own, which none of the group or others may write). The record is written whole under
// a temporary name and moved beside the file without replacing anything, so it is there whole or
// not at all; a file left unrecorded (a crash before this, or a failure here) is simply never
// handed again. False, with error set to the system's reason, when it could not be recorded.
bool recordWritten(const QString& path, QString* error = nullptr);

// Whether the drag carrying drag holds one of the program's own handed-out files (local file URLs
// inside root() or earlierRoot()), so a drop target can ignore it.
bool draggingFromApp(const QMimeData* drag);

} // namespace DragStaging
