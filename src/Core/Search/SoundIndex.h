#pragma once

#include "Core/Common/OnlineSound.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QIODevice;

// The shipped offline index of free sound effects, held in memory and searched by the Discover
// search. It is read from "sound-index.bin": one raw DEFLATE stream of a JSON object whose "items"
// are records with one-letter keys. One instance (shared()) is loaded once per run in the
// background; searches may come from any thread and run one at a time under the index's lock.
class SoundIndex {
public:
    // Where the application finds the shipped index inside its own executable.
    static inline const QString resourcePath = QStringLiteral(":/sound-index.bin");

    // Reads the bytes of the index file; nothing when there is no file or it cannot be read.
    using Reader = std::function<std::optional<QByteArray>()>;

    // The one index of the program, created on first use.
    static SoundIndex& shared();

    // An empty index whose load reads the file through reader (by default: locate() and read it).
    explicit SoundIndex(Reader reader = {});
    ~SoundIndex();
    SoundIndex(const SoundIndex&) = delete;
    SoundIndex& operator=(const SoundIndex&) = delete;

    // The index file, first match wins: the path in VANTORELL_INDEX when a file is there; the
    // resource compiled into the application; "Tools/index/sound-index.bin" under the current
    // folder or one of its 4 nearest ancestors. Nothing when none exists.
    static std::optional<QString> locate();

    // Nothing when the index is ready; otherwise the load, started by the first call. Every call
    // before the load is ready returns the same task, which finishes whether or not the load
    // succeeds; a failed load is not retried.
    std::optional<QFuture<void>> startLoadingIfNeeded();

    // Parses the bytes of an index file and replaces the whole index with its records. Bytes that
    // are not a raw DEFLATE stream of a JSON object with an "items" array of objects change nothing.
    void install(const QByteArray& data);

    // The records best matching terms (lower case), at most limit of them. primary are the words
    // the user typed; maxSeconds, when given, leaves out longer sounds and favours short ones.
    QList<OnlineSound> search(const QStringList& terms, const QStringList& primary,
                              std::optional<double> maxSeconds, int limit) const;

    // The records in file order (made on each call: use count() for their number), their number,
    // and whether a load has installed at least one record.
    QList<OnlineSound> sounds() const;
    qsizetype count() const;
    bool isReady() const;

    // The words of a lower-cased title: every character that is neither a letter nor a number
    // separates words (marks stay with their letter); empty pieces are dropped.
    static QStringList titleWords(const QString& lowerTitle);

    // The loaded index: records, their lower-cased tags and title words and the posting lists.
    struct Data;

private:
    Reader reader_;
    mutable std::mutex lock_;
    // The loaded records and their posting lists in a compact form (a blob of UTF-8 and numbers per
    // record, tags and words numbered once); OnlineSound values are made when asked for.
    std::unique_ptr<const Data> data_;
    std::optional<QFuture<void>> loading_;
    bool isReady_ = false;
    // The room a search works in (guarded by lock_), kept from one search to the next and made
    // with the index on the loading thread: its buffers, allocated afresh by each search, cost the
    // first search of a thread the growth of that thread's heap, page by page.
    struct Room;
    std::unique_ptr<Room> room_;

    // Replaces the whole index with one built from the raw DEFLATE stream read from compressed, if it
    // holds a valid index.
    void installFrom(QIODevice& compressed);
};
