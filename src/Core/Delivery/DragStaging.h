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
// modification and change time, and what the file is a copy of (the identity it was handed for:
// the source file as it was, the part and its effects). The same thing dragged again finds the
// file handed before and hands it again only while that record still matches both the file and
// what is dragged, whatever the folder's name says (a folder renamed to another content's name is
// never handed for it); a file changed since (saved over,
// changed in place with its time set back, emptied, replaced by a link, a folder or a pipe) or one
// without a record (an earlier version's, or one a crash left unrecorded) stays as it is, and a
// fresh copy goes beside it under the next free name ("Door 2.wav"). Only what is the user's own is
// trusted: a folder, record or file owned by another user, or one the group or others may write,
// is left exactly as it is (never opened through a link, changed or removed), and the copy goes
// beside it. "Dragged" itself may be a folder the group may write (a link to a team's shared
// folder, or one an earlier version made under a group umask): a copy is written into a file that
// no name leads to (a Copy) and moved in from its descriptor, so nothing another user renames
// there can take its place. sourceIdentity(), place(), Copy and handIn() make system calls only:
// they may run on any thread.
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
// it and names identity as what it is a copy of, both the user's own, else the first free name of
// that form. The same identity and name give
// the same folder in every run. Where what is at the folder's name is not a folder of the user's
// own that only the user may write (a link, never followed; a file; a pipe; another user's folder,
// or one the group may write), it stays as it is and the folder beside it is used instead,
// "<digest>-2" up to "<digest>-9". Nothing is made and nothing is changed. Nothing, with error
// set to the reason, when ext is neither empty nor 1 to 5 ASCII letters or digits, when a folder
// cannot be read (the system's reason, or where root() itself is in the way, a sentence that says
// what is there and what to do), or when none of those names can be used (a sentence that says
// what is in the way and where).
std::optional<Place> place(const QByteArray& identity, const QString& named, const QString& ext,
                           QString* error = nullptr);

// Makes root() where it is missing (with the folders above it), as a folder no one but the user
// may write. False, with error set to the reason, where it cannot be made or what is there is not
// a folder the user can add to: a file, a link to nowhere, a folder the user cannot write are
// named with what to do (rootProblem).
bool makeRoot(QString* error = nullptr);

// Why a look-up or a write in root() failed with the system's code: where what is at root() is in
// the way (not a folder, a link to nowhere or to what is not a folder, a folder the user cannot
// add to), a sentence that names it and says what to do; else the system's reason.
QString rootProblem(int code);

// Makes the folder of the free place where it is missing, as the user's own that no one else may
// write, and checks it without following a link: true where it is such a folder now. False with
// errno EEXIST where something else is at its name (came there since place() looked: look again),
// else false with error set to the system's reason.
bool makeFolderOf(const Place& free, QString* error = nullptr);

// Records, after a new file was put at path (a free Place, never replacing anything), what it is
// now and that it is a copy of what identity defines, so that a later place() for identity hands
// it again while it stays so (the file, the record and its folder the user's own, which none of
// the group or others may write). The record is written whole and moved beside the file without
// replacing anything, so it is there whole or not at all; a file left unrecorded is never handed
// again. False, with error set to the system's reason, when it could not be recorded.
bool recordWritten(const QString& path, const QByteArray& identity, QString* error = nullptr);

// A file a drag writes a copy into before it is handed, on the disk of root(): a file no name
// leads to where the disk has such files, else one under a temporary name of the program's own
// pattern in root() (the start's sweep takes it where a run was killed). Either way the copy is
// written through fd() and moved in from it (handIn), never by a name another user could have
// put something at. The file goes with this where it was not handed.
class Copy {
public:
    Copy() = default;
    ~Copy();
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;
    // Makes the file (root() must be there: makeRoot). False, with error set to the reason
    // (rootProblem), where it cannot be made.
    bool open(QString* error = nullptr);
    // Open for writing and reading, at its start.
    int fd() const { return fd_; }
    // The temporary name, where the file has one; empty where no name leads to it.
    const QString& temporaryName() const { return named_; }

private:
    int fd_ = -1;
    // The temporary name where the disk has no files without one; the name is held from sweeps.
    QString named_;
};

// Moves the copy written into copy to where (a Place that place() gave for identity, named and
// ext), checked through its descriptor as it moves: what is moved in is the file copy holds, the
// user's own, at a name of a folder of the user's own, never anything that came to a name
// meanwhile (that is left as it is). Where something took the name or the folder meanwhile, it
// looks again (place()) and goes there, or hands the file handed meanwhile. The copy is handed
// only with its record (recordWritten): where the record cannot be written, the copy is taken
// away again. The path handed; nothing, with error set to why, where it could not be handed.
std::optional<QString> handIn(Copy& copy, Place where, const QByteArray& identity, const QString& named,
                              const QString& ext, QString* error = nullptr);

// Whether the drag carrying drag holds one of the program's own handed-out files (local file URLs
// inside root() or earlierRoot()), so a drop target can ignore it.
bool draggingFromApp(const QMimeData* drag);

} // namespace DragStaging
