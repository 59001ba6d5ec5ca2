#pragma once

#include <QString>
#include <QStringList>

// What an end of the program could not keep (a setting, a rename, any change of the library's
// index that the end could not write), kept for the next start to say in its window, once.
//
// Each subject's sentence is prepared as the end begins to write it: where the end is cut short
// meanwhile (by the quit watcher), writeCutShort() records it from the watching thread. Where the
// write fails, record() records the sentence with the reason at once; where it succeeds, clear()
// forgets it. A record is a small file in the program's data folder,
// ".unsaved-<subject>-<pid>-<random>", written whole under a temporary name and locked by the run
// that wrote it until that run ends, so a start beside a copy still ending leaves its records for
// a later start.
namespace UnsavedAtEnd {

enum class Subject { settings, library };

// Prepares the sentence said at the next start should the end be cut short before the subject's
// write is done. Main thread; the last preparation of a subject stands.
void prepare(Subject subject, const QString& sentence);
// The subject's write is done (or there was nothing to write): nothing is said of it.
void clear(Subject subject);
// The subject's write failed: the sentence is recorded now, for the next start.
bool record(Subject subject, const QString& sentence);
// Records the prepared sentences still standing. From the watching thread, as the process is
// ended: with system calls alone, allocating nothing.
void writeCutShort();

// At a start: the sentences that ended runs recorded, oldest first; each record is removed once
// read, so each is said once. Records that are not the user's own (another owner, a mode that
// lets others write, not a regular file) are neither read nor removed.
QStringList takeRecorded();

// The folder the records go in (the program's data folder); a test may name another.
QString folder();
void setFolderForTests(const QString& path);

} // namespace UnsavedAtEnd
