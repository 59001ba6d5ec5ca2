#pragma once

// The sound index in memory: the compact store that SoundIndex holds, and the reading of an index
// file into it. Private to SoundIndex's own files.
#include "Core/Search/SoundIndex.h"

#include <QString>
#include <QUrl>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;

struct SoundIndex::Data {
    static QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

    // Texts that repeat across records (tags, title words, creators, licences, the folders of
    // addresses), each held once and known by its number: the bytes one after another in one block,
    // found through an open-addressing table of numbers.
    class Strings {
    public:
        // The number of text, added when new; isNew says whether it was.
        qint32 add(std::string_view text, bool* isNew = nullptr);
        // The number of text; -1 when it is not held.
        qint32 find(std::string_view text) const;
        std::string_view text(qint32 number) const
        {
            const size_t start = starts_[size_t(number)];
            return {bytes_.data() + start, starts_[size_t(number) + 1] - start};
        }
        size_t size() const { return starts_.size() - 1; }
        // Gives back the room reserved for more texts once no more are added.
        void shrink();

    private:
        size_t slotOf(std::string_view text, quint32 hash) const;
        void grow();

        // A number with its text's hash, so most texts that differ are told apart without reading them.
        struct Slot {
            qint32 number = -1; // -1: empty
            quint32 hash = 0;
        };

        std::vector<char> bytes_;
        std::vector<size_t> starts_{0};
        std::vector<Slot> slots_; // a power of two in size
    };

    // Bytes that never move once written, allocated a block at a time, so records can point into them
    // and the store never holds a block twice while it grows.
    class Blocks {
    public:
        const char* place(std::string_view bytes);

    private:
        static constexpr size_t blockSize = size_t(1) << 20;
        std::vector<std::unique_ptr<char[]>> blocks_;
        char* free_ = nullptr;
        size_t room_ = 0;
    };

    // A posting list per key: the record numbers of all keys one after another, ascending per key.
    struct Postings {
        std::vector<qint32> records;
        std::vector<size_t> starts{0};
        const qint32* begin(qint32 key) const { return records.data() + starts[size_t(key)]; }
        const qint32* end(qint32 key) const { return records.data() + starts[size_t(key) + 1]; }
    };

    // One record: its texts and numbers, written as a blob by SoundIndexFile (see Blob for the
    // layout), and its length.
    struct Record {
        const char* blob = nullptr;
        double duration = 0;
    };
    // What the first search phase reads for every candidate, 8 bytes a record so that the records
    // of a long posting list share cache lines.
    struct Gathering {
        // 4 x the popularity as a 32-bit number: what the first phase adds.
        float popularity4 = 0;
        // The duration as a 32-bit number: it tells whether the record is within a length limit
        // unless the limit lies within its rounding of the duration (see tooLong).
        float duration = 0;
    };

    // A record's blob read back: the popularity (a double's 8 bytes), then unsigned LEB128 varints:
    //   flags (wikimedia 1, page 2, creator 4, lower-cased title stored 8, id is a UUID 16), licence
    //   [creator] id title [lower-cased title] url-folder url-rest [page-folder page-rest]
    //   tag count, tag numbers (texts as given, in the record's order)
    // Texts are a length and UTF-8 bytes; a "folder" is the number of an address up to its last
    // '/', the rest follows it. A title held only in ASCII is lower-cased when read; another is
    // stored lower-cased beside it unless lower-casing leaves it as it is. An id in the canonical
    // lower-case form of a UUID (as the shipped index has them) is its 16 bytes instead of a text.
    struct Blob {
        enum Flag : quint32 { wikimedia = 1, hasPage = 2, hasCreator = 4, lowerTitleStored = 8, uuidID = 16 };
        double popularity = 0;
        quint32 flags = 0;
        qint32 license = 0;
        qint32 creator = -1;
        // id: the text, or the 16 bytes of a UUID (uuidID).
        std::string_view id, title, lowerTitle;
        qint32 urlFolder = 0, pageFolder = 0;
        std::string_view urlRest, pageRest;
        quint32 tagCount = 0;
        // The tag numbers, tagCount varints.
        const char* tags = nullptr;

        // Reads what the blob at p holds; lowerTitle is left empty for an ASCII title (see lowerTitle()).
        explicit Blob(const char* p);
        // The id as the index gave it.
        QString idText() const;
        // Whether text is "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in lower-case hexadecimal, which
        // packUuid() appends as 16 bytes and idText() gives back exactly.
        static bool isPackableUuid(std::string_view text);
        static void packUuid(std::string_view text, std::string& out);
        // The next tag number from tags (advances it).
        static qint32 nextTag(const char*& p) { return qint32(varint(p)); }
        static quint64 varint(const char*& p)
        {
            quint64 value = 0;
            for (int shift = 0;; shift += 7) {
                const auto byte = static_cast<unsigned char>(*p++);
                value |= quint64(byte & 0x7f) << shift;
                if (!(byte & 0x80))
                    return value;
            }
        }
        static std::string_view text(const char*& p)
        {
            const auto size = size_t(varint(p));
            const std::string_view out(p, size);
            p += size;
            return out;
        }
    };

    std::vector<Record> records;
    std::vector<Gathering> gathering;
    // The highest popularity4 of gathering, so the first phase can pass over a candidate that could
    // not be kept even as the most popular record without reading its slot; nothing when a
    // popularity is not a number (no bound holds then).
    std::optional<float> popularity4AtMost;

    // Whether record n is longer than maxSeconds, mostly decided from its 32-bit duration.
    bool tooLong(qint32 n, double maxSeconds) const
    {
        const double rounded = gathering[size_t(n)].duration;
        // More than the distance from a float to the exact number it was rounded from.
        const double slack = std::abs(rounded) * 0x1p-23 + 0x1p-149;
        if (rounded - slack > maxSeconds)
            return true;
        if (rounded + slack <= maxSeconds)
            return false;
        return records[size_t(n)].duration > maxSeconds;
    }
    Blocks blocks;
    // Tags as the records give them, each with the number of its lower-cased form in lowerTags.
    Strings tags;
    std::vector<qint32> tagLower;
    Strings lowerTags;
    // Per lower-cased tag: whether it marks material unwanted in a short sound effect.
    std::vector<char> lowerTagUnwanted;
    Postings tagPostings;
    // Title words of at least 3 characters, the ones with postings.
    Strings words;
    Postings wordPostings;
    Strings creators;
    Strings licenses;
    Strings folders;

    // The lower-cased title of a record: stored, the title itself, or (ASCII) lower-cased into buffer.
    static std::string_view lowerTitle(const Blob& blob, std::string& buffer);
    // The record as the program passes it on. Called under the index's lock (it fills the caches).
    OnlineSound sound(const Record& record) const;
    // The address of a folder and the rest after it, as QUrl parses their text in strict mode.
    QUrl address(qint32 folder, std::string_view rest) const;
    // Asks for what sound() reads of these records' shared texts (their cache slots, then the texts
    // the slots hold) before it is read: each is a cache miss of its own otherwise.
    void prefetchSounds(const std::vector<qint32>& numbers) const;

    // Tags, creators and licences as QString, made while the index is loaded, so a result list
    // shares them instead of converting them again (and the first search of a thread does not make
    // them on its own heap); the folders of addresses that are not plain, made when first passed on.
    struct Cache {
        std::vector<QString> tags, creators, licenses, folders;
        // The origins ("https://host") of the folders that are plain addresses, each parsed once,
        // and per folder the number of its origin (-1: not plain, or past the origins kept).
        struct Origin {
            size_t length;
            QUrl url;
        };
        std::vector<Origin> origins;
        std::vector<qint32> folderOrigins;
    };
    mutable Cache cache;
    // Makes the caches (megabytes at a million records) while the index is being loaded, so the
    // first search does not.
    void prepareCache();
};

// What a search works in besides the index: kept by SoundIndex from one search to the next.
struct SoundIndex::Room {
    // The scores, places and records touched of one range of blockSize record numbers.
    static constexpr size_t blockSize = size_t(1) << 10;
    // The candidates the first phase keeps for rescoring when the limit is below it.
    static constexpr size_t firstPhaseKept = 400;
    // The size of the containment table: 2^containmentBits entries.
    static constexpr int containmentBits = 15;

    // A term of the search, looked up in the index.
    struct Term {
        std::string text;
        bool isPrimary = false;
        qint32 lowerTag = -1;
        qint32 word = -1;
        // Whether the term could be a title word with postings (at least 3 characters): then the
        // postings say whether a title has it as a word; else the title is split to see.
        bool long3 = false;
    };
    // A posting list of a term, with its weight and the lengths of the lists before it summed.
    struct List {
        const qint32* begin;
        const qint32* end;
        float weight;
        quint32 offset;
    };
    struct Scored {
        qint32 record;
        double score;
    };

    Room();

    std::vector<Term> terms;
    size_t termCount = 0;
    std::vector<List> lists;
    std::vector<const qint32*> cursors;
    std::vector<float> blockScores;
    std::vector<quint32> blockPlaces;
    std::vector<quint32> blockTouched;
    // The candidates of a range that may be kept, with the sums of their lists' weights.
    std::vector<std::pair<quint32, float>> survivors;
    // The best first-phase keys, a heap while gathering.
    std::vector<quint64> ranked;
    std::vector<qint32> candidates;
    std::vector<Scored> scored;
    std::string titleBuffer;
    std::vector<qint32> recordTags;
    std::vector<std::pair<std::string_view, bool>> titleWords;
    std::vector<std::string> titleWordStore;
    // Whether a tag contains a term, remembered for one search (an open-addressing table), and the
    // slots the search filled, emptied again when it ends.
    std::vector<quint64> containment;
    std::vector<quint32> containmentUsed;
    // Room for the results of the next search, which takes it with them: the first search's is
    // made and written with the index.
    QList<OnlineSound> results;
};

namespace SoundIndexFile {

// Builds the index of a raw DEFLATE stream of an index document read from compressed; nothing when
// the stream or the document is damaged, or it is not a JSON object with an "items" array of
// objects, or the device fails.
std::unique_ptr<SoundIndex::Data> build(QIODevice& compressed);

// The lower-cased form of an index text: ASCII letters folded directly, other text as Qt folds it.
std::string lowered(std::string_view text);
bool isAscii(std::string_view text);

// The words of a lower-cased title in UTF-8 (see SoundIndex::titleWords), each with whether it has
// at least 3 characters (the ones with postings). The views point into lowerTitle or into store.
void titleWords(std::string_view lowerTitle, std::vector<std::pair<std::string_view, bool>>& out,
                std::vector<std::string>& store);

// Whether text is an address of the plainest form, "http(s)://" + host + path of unreserved
// characters, which QUrl always accepts with that host and that path: most addresses of an index
// are, and they are judged and made without parsing them as a QUrl. path is then the path as QUrl
// gives it.
bool isPlainWebAddress(std::string_view text, std::string_view* path);
bool isPlainPathCharacter(char c);

// Whether a word in UTF-8 has at least 3 characters (user-perceived, as the title words count them).
bool hasPostings(std::string_view word);

} // namespace SoundIndexFile
