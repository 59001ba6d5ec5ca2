#pragma once

#include "Core/Library/LibraryError.h"
#include "Core/Library/LibraryIndexFile.h"
#include "Core/Library/SearchWords.h"
#include "Core/Library/SoundItem.h"

#include <QByteArray>
#include <QFutureInterface>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

class LibrarySaver;

// The user's library: the records, the folder that holds their audio files, and "index.json"
// in that folder. Lives on the main thread.
//
// Saving: a change (import, update, rename, remove) shows in items() at once and is then written
// in the background, one whole index after another in the order of the changes, each atomically.
// The change's task ends when the index holding it is on disk. When a write fails, items() goes
// back to what the index on disk holds (every change not yet written is undone, observers are
// told once) and the task of each undone change throws LibraryError::saveFailed with the system's
// reason; a failed import also removes the file it copied. Files of removed records are deleted
// only once the index without them is written.
class LibraryStore : public QObject {
    Q_OBJECT
public:
    // When the index is read: in the constructor, or on the thread pool while the caller goes on
    // (the program's own library, so its window shows before a large index is read).
    enum class Opening { now, inBackground };

    // Opens the library in folder, or in AppPaths::libraryFolder() when folder is empty. Never
    // throws. An absent index gives an empty library. Of an index read whole that cannot be
    // decoded whole, the library keeps what can be read (see LibraryIndexFile::decodeWithRecords);
    // the original is first kept aside unchanged ("index.json.unreadable-<time>", see
    // damagedIndex()) and what was read then becomes the index. An index in another encoding than
    // UTF-8 (UTF-16, UTF-32, CESU-8, Windows-1252), with characters that could not be read, or
    // with zero bytes around its text, is kept aside too, its records written back in UTF-8. When it cannot be kept aside, or what was read
    // cannot be written (a full disk, a file-size limit), the library is read-only for this run
    // (nothing may replace the original, which a later start keeps aside under no second name). An index that exists but cannot be opened or read (no
    // permission, no file descriptors left, or it is no regular file: a folder, a named pipe, a
    // device, refused without being opened), or is far larger than any library's (see
    // LibraryIndexFile::largestIndexSize, refused without being read), leaves the library empty
    // and read-only for this run: nothing is moved or written, and every change throws that
    // LibraryError (see openProblem()). So does any failure of the opening itself (memory that
    // cannot be had): its reason is the problem. Records whose file is missing, or whose fileName
    // is not an audio file of the library (see isLibraryFileName), are left out.
    //
    // Every open store holds a shared lock (flock) on the folder. The store that
    // opens the library while no other store (of any process) has it open, and reads the index
    // whole (or finds none), moves the library's own audio files (named "<UUID>.<extension>" as
    // imports name them) that no record of the index names into the folder "Recovered" inside the
    // library folder, under a numbered name ("<UUID> 2.<extension>") when theirs is taken there
    // (see recoveredCount()). A file whose UUID an index kept aside holds stays where it is, and
    // while such an index cannot be read nothing moves. A "Recovered" that is a link or not a
    // folder is never used (see notRecoveredCount()). Audio is never deleted and files of any
    // other name are left alone.
    // Every store also removes what writers killed part-way left in the folder, the index's own
    // temporary files among them (AudioFile::removeLeftovers). The folder is listed once for all
    // of this and for the records' files.
    explicit LibraryStore(const QString& folder = {}, QObject* parent = nullptr);
    // Opened in the background, the library is empty and not loaded until the index has been read
    // (and its search words gathered); then items() and openProblem() take what was read,
    // itemsChanged() and then loaded() are emitted. Changes asked for before that wait for it, so
    // nothing is ever written over the index before it was read.
    LibraryStore(const QString& folder, Opening opening, QObject* parent = nullptr);
    // Waits for the writes still pending (never for a background opening still reading).
    ~LibraryStore() override;

    // Whether a background opening of any store of this process is still reading. Its thread is
    // never waited for, so an opening stuck in the system cannot keep the process from ending:
    // every write it makes is atomic, so a process may end while one runs (without the teardown
    // that would wait for its thread) and the next start finds the library as it was or as it
    // was left whole.
    static bool openingInBackground();

    // For a store that lives until the process ends: its destructor still waits for the writes
    // pending, then leaves the records and their search words to the system, which takes the
    // memory back with the process, instead of freeing them one by one (most of a second at
    // 50,000 sounds, which quitting would wait for).
    void endWithProcess() { endWithProcess_ = true; }

    // Library order: index 0 is the newest import.
    const QList<SoundItem>& items() const { return items_; }
    QString folder() const { return folder_; }
    // folder joined with the record's fileName.
    QString filePath(const SoundItem& item) const;

    // Whether the index has been read (always, once constructed with Opening::now).
    bool isLoaded() const { return loaded_; }
    // Finishes once the library is loaded; at once when it is.
    QCoro::Task<> untilLoaded();

    // Why the library is read-only for this run (its sentence says so); nothing when it is not.
    const std::optional<LibraryError>& openProblem() const { return openProblem_; }
    bool isReadOnly() const { return openProblem_.has_value(); }
    // An index that could not be read whole when the library was opened.
    struct DamagedIndex {
        // Where the original was kept.
        QString keptAs;
        // How many records were read (whether or not their files are there), how many were left
        // out, and whether the reading stopped after them, where the text breaks off.
        int read = 0;
        int leftOut = 0;
        bool brokenOff = false;
        // The encoding the index was in when it was not UTF-8 ("UTF-16"), else empty: written back
        // in UTF-8, with every record when none was left out.
        QString encoding;
        // Whether some characters could not be read (they are U+FFFD in what was read).
        bool unreadableCharacters = false;
        // Whether the encoding was a guess (see LibraryIndexFile::isGuess).
        bool guessed = false;
        // The bytes around the index's text that hold no text, left out of what was written back.
        LibraryIndexFile::Padding padding;
    };
    const std::optional<DamagedIndex>& damagedIndex() const { return damagedIndex_; }
    // The error notice that says what was left out and where the original was kept.
    static QString damagedIndexNotice(const DamagedIndex& damage);
    // How many audio files that no record named were moved into "Recovered" when the library was
    // opened.
    int recoveredCount() const { return recoveredCount_; }
    // The notice that says so, for a count above zero.
    static QString recoveredNotice(int count);
    // How many such files could not be moved into "Recovered" (they stay where they are), and the
    // reason of the first; the notice that says so, for a count above zero.
    int notRecoveredCount() const { return notRecovered_.first; }
    QString notRecoveredReason() const { return notRecovered_.second; }
    static QString notRecoveredNotice(int count, const QString& reason);

    // Brings a local audio file, or the audio track of a local video file, into the library as a
    // new record at the top. Throws ImportError (noAudio, unsupported, fileSystem), the error of
    // the audio extraction, or LibraryError; a failed import leaves no record and no file behind.
    QCoro::Task<SoundItem> importFile(QUrl url, SoundOrigin origin, QStringList tags = {},
        std::optional<SoundInfo> info = std::nullopt);
    QCoro::Task<SoundItem> importFile(QString path, SoundOrigin origin, QStringList tags = {},
        std::optional<SoundInfo> info = std::nullopt);
    // Imports bytes held in memory (generated audio) through a temporary file, as a record named
    // name; the temporary file is removed on every exit.
    QCoro::Task<SoundItem> importData(QByteArray data, QString name, QString fileExtension,
        SoundOrigin origin, QStringList tags = {});

    // Applies change to the stored record with item's id and saves; returns the stored record,
    // or item itself (nothing written) when no record has its id. Observers are told only when
    // the record really changed. Throws LibraryError.
    QCoro::Task<SoundItem> update(SoundItem item, std::function<void(SoundItem&)> change);
    // Sets the name, and nameIsAuto when autoName is given.
    QCoro::Task<SoundItem> rename(SoundItem item, QString name, std::optional<bool> autoName = std::nullopt);
    // Removes every record with item's id and saves, then deletes the record's file. (Named
    // remove because delete is a C++ keyword.) Throws LibraryError.
    QCoro::Task<> remove(SoundItem item);
    // True when a record was saved from the online sound with this id.
    bool contains(const QString& sourceID) const;

    // The records matching a typed query, best first; all records for a query without words.
    QList<SoundItem> search(const QString& text) const;
    // The first limit records of search(text), without copying the others.
    QList<SoundItem> search(const QString& text, qsizetype limit) const;
    // The same search as positions in items(), best first.
    std::vector<qsizetype> searchPositions(const QString& text) const;

    // Whether a record may name fileName: a bare name with an extension of 1 to 5 ASCII letters or
    // digits, and none of the files the library keeps for itself ("index.json" and the files
    // beginning with "index.json.").
    static bool isLibraryFileName(const QString& fileName);

    // The indexes kept aside are searched for the UUIDs they hold in pieces of this many bytes
    // (never read whole: one may be as large as any file).
    static constexpr qint64 keptAsidePiece = qint64(1) << 20;

signals:
    void itemsChanged();
    // Once, when a library opened in the background has been read (after its itemsChanged()).
    void loaded();

private:
    // How to take back one change not yet on disk.
    struct Undo {
        enum class Kind { replaced, inserted, erased };
        Kind kind = Kind::replaced;
        quint64 generation = 0;
        // replaced: the one entry, with the record as it was; inserted: the index it went to;
        // erased: every entry taken out, by ascending index.
        std::vector<std::pair<qsizetype, std::pair<SoundItem, QByteArray>>> entries;
        // What the user did, as a start says it where the end could not write it ("rename of
        // “Door” to “Door slam”").
        QString change;
    };
    QString describe(const Undo& undo) const;
    // What the changes not written yet are, as a start would say them, in the order made.
    QStringList unwrittenChanges() const;

    // The library folder, open for its lock while this exists.
    struct FolderLock {
        int fd = -1;
        FolderLock() = default;
        FolderLock(const FolderLock&) = delete;
        FolderLock& operator=(const FolderLock&) = delete;
        ~FolderLock();
        // Opens folder and locks it; true when the lock is exclusive (no other store has the
        // library open), false when it is shared or the folder could not be opened.
        bool take(const QString& folder);
        // Shared from then on, so the next store to open knows this one is using the library.
        void share();
    };
    struct Opened;
    // Opens the library in folder: takes its lock, reads the index, lists the folder once for the
    // records' files and the tidy-up (see the constructor); with search, also gathers the search
    // words. Touches no store: runs on the thread pool for a background opening.
    static Opened open(const QString& folder, bool search);
    // Reads and decodes the index in folder (see the constructor). Sets named to every file name
    // it gives (also of records that will be left out) when it was read whole, or to none when
    // there is none; sets problem when it could not be read, damage when not all of it could.
    // Nothing comes back when there are no records to take.
    static std::optional<LibraryIndexFile::Decoded> readIndex(const QString& folder, std::optional<LibraryError>& problem,
        std::optional<QSet<QString>>& named, std::optional<DamagedIndex>& damage);
    // The names in folder of everything but folders; none when it could not be listed whole.
    static std::optional<QStringList> listFiles(const QString& folder);
    struct Recovery {
        int moved = 0;
        int notMoved = 0;
        QString reason; // why the first of those not moved stayed
    };
    // What a failed opening leaves: an empty library, read-only for this run with error's reason.
    static Opened failedOpening(std::exception_ptr error);
    // Moves the audio files of import names among files that named lacks, and whose UUID no index
    // kept aside among files holds, into "Recovered". Only for a store that holds the lock alone
    // and read the index whole (or found none).
    static Recovery recover(const QString& folder, const QStringList& files, const QSet<QString>& named);
    void install(Opened opened);
    QCoro::Task<> loadInBackground();
    // Throws LibraryError::readOnly when the library is read-only.
    void checkWritable() const;
    // Records the change, writes the index in the background and awaits the write; on failure,
    // goes back to what is on disk and throws LibraryError::saveFailed.
    QCoro::Task<> save(Undo undo, QStringList deleteAfterwards = {});
    void revertToDisk();
    static QByteArray encodeOrThrow(const SoundItem& item);

    // Lower-cased names and tags for search, one entry per record, kept in step with items_ once
    // built (on the first search, or while a library opened in the background is read).
    struct SearchEntry {
        QString name;
        QStringList tags;
    };
    static SearchEntry searchEntry(const SoundItem& item);
    void searchReplace(qsizetype index);
    void searchInsert(qsizetype index);
    void searchErase(qsizetype index);
    const QList<SearchEntry>& searchEntries() const;
    // The words of the lower-cased names and of the lower-cased tags, and the records of each
    // descriptor; rebuilt (without lower-casing again) after a change.
    struct SearchCorpus {
        bool valid = false;
        SearchWords nameWords;
        SearchWords tagWords;
        QHash<QString, std::vector<qsizetype>> descriptors;
        // Records replaced or inserted since the words were gathered: their entries in the lists
        // above are stale or missing, so a search passes over them there and tests their texts
        // directly. An insert or an erase moves the positions in the lists; too many records
        // replaced or inserted gathers the words again.
        std::vector<qint32> replaced;
    };
    const SearchCorpus& searchCorpus() const;
    // Each record's score for the lower-cased query words (0: not found), and the highest score
    // they allow.
    std::pair<std::vector<int>, int> searchScores(const QStringList& words) const;
    static QList<SearchEntry> makeSearchEntries(const QList<SoundItem>& items);
    static SearchCorpus gather(const QList<SearchEntry>& entries, const QList<SoundItem>& items);

    QString folder_;
    QList<SoundItem> items_;
    // Each record of items_ encoded for the index, in the same order. A record read from the index
    // as it would be encoded is a view of indexText_ (the index as read), which therefore lives
    // as long as the store: the writes that use it end before the store does.
    QList<QByteArray> records_;
    QByteArray indexText_;
    std::optional<LibraryError> openProblem_;
    std::optional<DamagedIndex> damagedIndex_;
    int recoveredCount_ = 0;
    std::pair<int, QString> notRecovered_;
    std::shared_ptr<FolderLock> lock_;
    bool loaded_ = true;
    // Finished once loaded (or when the store goes first), for untilLoaded().
    QFutureInterface<void> loading_;
    std::shared_ptr<LibrarySaver> saver_;
    std::vector<Undo> pending_;
    quint64 generation_ = 0;
    quint64 revertedThrough_ = 0;
    bool endWithProcess_ = false;
    mutable bool searchValid_ = false;
    mutable QList<SearchEntry> searchEntries_;
    mutable SearchCorpus corpus_;
};
