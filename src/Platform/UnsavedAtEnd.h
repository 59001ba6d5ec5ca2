#pragma once

#include <QString>
#include <QStringList>

// What the program could not keep (a setting it could not write, a change of the library's index
// whose write failed), kept on disk from the moment it is known for the next start to say in its
// window, once, whatever ends this run (a quit, the quit watcher, kill -9, a crash, the power).
//
// A run holds at most one record per subject: keep() writes it, or replaces it whole as more
// changes wait, and clear() removes it once what it said was written after all. A record is a
// small file in the program's data folder, ".unsaved-<subject>-<pid>-<random>", written whole
// under a temporary name, flushed to the disk and moved over the run's earlier record of the
// subject, and locked by the run that wrote it until that run ends, so a start beside a copy still
// running leaves its records for a later start.
namespace UnsavedAtEnd {

enum class Subject { settings, library };

// Records the sentence now, in place of what this run recorded of the subject before. Any thread.
// False where it could not be written (the record before, if any, stays).
bool keep(Subject subject, const QString& sentence);
// What the subject's record said was written after all (or there is nothing to say): the record
// goes. Any thread.
void clear(Subject subject);
// Whether this run holds a record of the subject.
bool kept(Subject subject);

// At a start: the sentences that ended runs recorded, oldest first; each record is removed once
// read, so each is said once. The folder is read through a link the user made (a data folder
// moved to another disk), as the library is. Records that are not the user's own (another owner,
// a mode that lets others write, not a regular file), and records a running copy holds, are
// neither read nor removed.
QStringList takeRecorded();

// The folder the records go in (the program's data folder); a test may name another.
QString folder();
void setFolderForTests(const QString& path);

} // namespace UnsavedAtEnd
