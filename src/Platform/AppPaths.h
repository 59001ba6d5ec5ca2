#pragma once

#include "Platform/UserFacingError.h"

#include <QString>

class QRegularExpression;

// Where the program keeps things on disk. Folders are created on first use; a failure to create one
// in the user's own folders is left to the caller's next file operation.
namespace AppPaths {

// No private temporary folder can be had: something the program did not make is at its name and
// at each name it could use instead, it could not be made or looked at, or its lock is not a
// regular file.
class TempFolderError : public UserFacingErrorBase<TempFolderError> {
public:
    TempFolderError(QString path, QString reason);
    QString sentence() const override;
    QString path() const { return path_; }

private:
    QString path_;
    QString reason_;
};

// ~/.local/share (the user's application-support folder).
QString applicationSupport();
// applicationSupport()/Vantorell/Library: the library folder with "index.json" and the audio files.
QString libraryFolder();
// ~/.cache/Vantorell/<name>: "Previews" (preview downloads).
QString cacheFolder(const QString& name);
// ~/.cache/Vantorell/Drag, where earlier versions put the files they handed out by drags; not made.
QString dragFolder();
// applicationSupport()/Vantorell/Dragged: the files handed out by drags, the user's from then on;
// not made here.
QString draggedFolder();
QString previewsFolder();
// The XDG Desktop folder, or the home folder when there is none.
QString desktopFolder();
// $XDG_RUNTIME_DIR when it is a folder (not a link) owned by this user with mode 0700, as the XDG
// base-directory rules ask of it; empty otherwise. Another user's (kept by "su" without "-", say)
// is never used: its owner could swap what is inside between a check and a use.
QString runtimeFolder();
// The user's private temporary folder, optionally a named subfolder of it: "vantorell" in
// $XDG_RUNTIME_DIR where that is a folder of this user's with mode 0700, else "vantorell-<uid>" in
// the system temporary folder. The program makes it with mode 0700 and a mark in it that tells it
// from any other folder by that name, and checks it after opening, without following a link: a
// folder owned by this user that only this user may enter. A folder of that name that was there
// is the program's only where it holds the mark: one an earlier version made (they left no mark,
// and nothing in it that a user's folder could not hold) is someone else's like any other. Only a
// folder the program made is made 0700 again where others could open it. Anything else at that
// name is left exactly as it is (nothing is made, changed, swept or removed in it): a folder of
// this user's that someone else made, and what anyone could have put there (another user's
// folder, one open to others' files, a link, a file). The program then uses one of its own beside
// it, the first of "<name>-2" to "<name>-9" that is the program's or can be made, made by its own
// mkdir and checked as above. Throws TempFolderError where none can be had, or where the folder
// cannot be made or looked at for another reason. A named subfolder there is made 0700 where it is
// missing and used as it is otherwise. Its lock file (see removeFoldersLeftEmpty) is opened
// without waiting, and a name there that is not a regular file (a named pipe, a link, a folder)
// is refused in the same way.
QString tempFolder(const QString& sub = {});

// Makes the folder at path, directly inside the private temporary folder, with mode 0700, as this
// run's own: it goes at exit where it is empty then (see removeFoldersLeftEmpty). False when it
// could not be made (errno says why), also when it was there already.
bool makeOwnFolder(const QString& path);

// The path of the file name in folder, a private temporary folder or a named subfolder of one, for
// a file this run writes there for itself (a render, a file handed to another step): the file goes
// at the end of the run where it is still there (see removeFoldersLeftEmpty), also when the run
// ends while it is written or used. The name must be new to the folder (a fresh UUID in it).
QString ownFile(const QString& folder, const QString& name);
// Removes such a file now, where it is there, and forgets it; any other path is just removed.
void removeOwnFile(const QString& path);

// Removes what earlier runs left in folder, a private temporary folder or a named subfolder of one:
// the regular files directly in it whose whole names match pattern, except this run's own files.
// Safe on any thread; the run's end does not wait for it, and from then on it removes nothing.
// Only while no other running copy holds the private folder, asked again before each removal (see
// sharedWithAnotherCopy): a copy that starts while the sweep runs is seen before anything more
// goes, as it may be using such a file; never a link (nor what it leads to), nothing but files,
// nothing outside the folder. Returns how many were removed.
int removeFilesLeft(const QString& folder, const QRegularExpression& pattern);

// Whether the folder at path is one this run made directly in a private folder it uses
// (makeOwnFolder, or a named subfolder of tempFolder(sub)).
bool madeThisRun(const QString& path);

// Notes, in the folder of the file at path that this process has just written for the user to take
// elsewhere (a shared mix), the file's name and what it is now (its inode, size, modification
// time and change time), so that once this process has ended removeHandedOutLeft() can tell it
// from whatever the user put beside it. The change time is what no tool can set back: any write
// after this one makes the file the user's, also one that keeps its size and modification time.
// False with the system's message in error (where given) when the note could not be written.
bool noteHandedOut(const QString& path, QString* error = nullptr);
// Removes from the folder the file noted there by noteHandedOut() where the process that wrote it
// has ended and the file is still just as that process left it, its change time too: one the user
// saved over, changed in place or put in its place stays, and so does one whose note holds no
// change time (as earlier versions wrote it), for nothing then tells such a change. Then the note
// goes. Nothing else there is touched; a note of this process, of one still running or that cannot
// be read stays with all else. True when no note is left.
bool removeHandedOutLeft(const QString& folder);

// Whether another running copy of the program holds the private folder (as tempFolder() named it,
// in any spelling of that path) now, or held it when this run first used it, and so may have
// things of its own in it; true also where that cannot be told, and for a folder this run does not
// hold. Cheap enough to ask before each removal of a sweep of what earlier runs left there.
bool sharedWithAnotherCopy(const QString& folder);

// What this run wrote for itself and what it made and left empty in its private temporary folders
// go. First every file of this run's own (ownFile) that is still there, wherever other copies are.
// Then the folders: every running copy holds each private folder it uses (the one tempFolder()
// names, and the one standing in for $XDG_RUNTIME_DIR) for as long as it runs. Where no other copy
// holds one, this run's own folders in it are removed where they are empty: those makeOwnFolder()
// made, recorded as they were made, and the named subfolders of tempFolder(sub) that it used, which
// every copy shares; then the private folder itself, where nothing is left in it but its mark
// (which otherwise stays). Where another
// copy holds it, no folder in it is removed. Whatever else is there (another process's folders,
// files, links) stays, and nothing is removed through a link. Runs by itself as the program exits;
// called before that, the run holds no folder and no file until it uses one again.
void removeFoldersLeftEmpty();
// The same for an end forced by a signal while the rest of the process may be anywhere: no
// allocation, and no wait of more than a second for another thread. From then on, until the
// process ends, no private folder is made or used (a caller waits).
void removeFoldersLeftEmptyAndStop();

// Removes the folder at path and everything in it without following symbolic links: a link inside
// is removed as a link, never what it points to, and nothing outside the folder is touched. A path
// that is itself a link, or not a folder, is left alone. True when the folder is gone.
bool removeFolder(const QString& path);
// Removes the entry name (no path) of the folder open as the descriptor folder, in the same way: a
// folder is emptied without following links and removed; anything else, a link among them, is
// removed itself. True when nothing by that name is left, also when there was nothing.
bool removeEntryAt(int folder, const QString& name);

} // namespace AppPaths
