// SoundIndex: the two-phase search over the posting lists.
#include "Core/Search/SoundIndexData.h"

#include "Core/Search/SoundRanker.h"

#include <algorithm>
#include <bit>
#include <span>
#include <utility>

namespace {

// A first-phase score and the candidate's place in the candidate list as one number whose order is
// the ranking: higher scores first, and among equal scores the earlier candidate first (so
// selecting and sorting these keys gives what a stable sort by score gives).
quint64 rankKey(float score, size_t place)
{
    auto bits = std::bit_cast<quint32>(score == 0.0f ? 0.0f : score);
    bits = (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u); // the order of floats as unsigned numbers
    return (quint64(bits) << 32) | quint64(0xffffffffu - quint32(place));
}

size_t placeOf(quint64 key)
{
    return size_t(0xffffffffu - quint32(key & 0xffffffffu));
}

// Whether a lower-cased tag contains a term, remembered for one search: the candidates share many
// tags, and reading a tag's text is a cache miss where looking up the answer here is not.
class Containment {
public:
    // The table, 2^bits entries, is kept from one search to the next: the slots the last search
    // filled are emptied here, instead of writing the whole table each time.
    Containment(const SoundIndex::Data& data, size_t termCount, std::vector<quint64>& table,
                std::vector<quint32>& used, int bits)
        : data_(data)
        , termCount_(termCount)
        , bits_(bits)
        , slots_(table)
        , used_(used)
    {
        for (const quint32 slot : used_)
            slots_[slot] = empty;
        used_.clear();
    }

    bool operator()(qint32 lower, size_t term, std::string_view text)
    {
        const quint64 key = quint64(quint32(lower)) * termCount_ + term;
        if (used_.size() * 4 < slots_.size() * 3) {
            const size_t mask = slots_.size() - 1;
            for (size_t slot = size_t((key * 0x9e3779b97f4a7c15ull) >> (64 - bits_));; slot = (slot + 1) & mask) {
                if (slots_[slot] == empty) {
                    const bool inside = data_.lowerTags.text(lower).find(text) != std::string_view::npos;
                    slots_[slot] = key << 1 | quint64(inside);
                    used_.push_back(quint32(slot));
                    return inside;
                }
                if (slots_[slot] >> 1 == key)
                    return slots_[slot] & 1;
            }
        }
        return data_.lowerTags.text(lower).find(text) != std::string_view::npos;
    }

private:
    static constexpr quint64 empty = ~quint64(0);
    const SoundIndex::Data& data_;
    quint64 termCount_;
    int bits_;
    std::vector<quint64>& slots_;
    std::vector<quint32>& used_;
};

} // namespace

QList<OnlineSound> SoundIndex::search(const QStringList& terms, const QStringList& primary,
                                      std::optional<double> maxSeconds, int limit) const
{
    std::lock_guard guard(lock_);
    if (terms.isEmpty() || limit <= 0 || !data_ || data_->records.empty())
        return {};
    const Data& data = *data_;
    Room& room = *room_;
    using Term = Room::Term;
    using List = Room::List;

    // The terms' texts keep their room from one search to the next.
    if (room.terms.size() < size_t(terms.size()))
        room.terms.resize(size_t(terms.size()));
    room.termCount = size_t(terms.size());
    const auto looked = std::span(room.terms.data(), room.termCount);
    for (qsizetype i = 0; i < terms.size(); ++i) {
        const QString& term = terms[i];
        Term& t = looked[size_t(i)];
        t.text.clear();
        const QByteArray utf8 = term.toUtf8();
        t.text.append(utf8.constData(), size_t(utf8.size()));
        t.isPrimary = primary.contains(term);
        t.lowerTag = data.lowerTags.find(t.text);
        t.word = data.words.find(t.text);
        t.long3 = SoundIndexFile::hasPostings(t.text);
    }

    // First phase: the records listed under a term, each with a cheap score, the sum of the weights
    // of the lists that hold it (in list order), and its place: the position of its first
    // appearance when the lists are read one after another, which breaks ties between equal scores.
    std::vector<List>& lists = room.lists;
    lists.clear();
    quint32 postings = 0;
    const auto addList = [&](const Data::Postings& from, qint32 key, float weight) {
        lists.push_back({from.begin(key), from.end(key), weight, postings});
        postings += quint32(from.end(key) - from.begin(key));
    };
    for (const Term& term : looked) {
        const float w = term.isPrimary ? 7.0f : 1.0f;
        const float p = term.isPrimary ? 1.0f : 0.5f;
        if (term.lowerTag >= 0)
            addList(data.tagPostings, term.lowerTag, w + 5 * p);
        if (term.word >= 0)
            addList(data.wordPostings, term.word, 0.5f * w + 4 * p);
    }
    std::vector<const qint32*>& cursors = room.cursors;
    cursors.clear();
    for (const List& list : lists)
        cursors.push_back(list.begin);

    // The lists are merged a range of record numbers at a time: the range's scores and places fit
    // the processor's cache, where one score per record of the whole index would not.
    constexpr size_t blockSize = Room::blockSize;
    std::vector<float>& scores = room.blockScores;
    std::vector<quint32>& places = room.blockPlaces;
    std::vector<quint32>& touched = room.blockTouched;
    std::vector<std::pair<quint32, float>>& survivors = room.survivors;
    // The best max(limit, 400) candidates that are not too long, best first: kept in a heap whose
    // top is the worst kept, then sorted.
    std::vector<quint64>& ranked = room.ranked;
    ranked.clear();
    const auto cap = std::max(size_t(limit), Room::firstPhaseKept);
    const auto records = qint32(data.records.size());
    for (qint32 first = 0; first < records; first += qint32(blockSize)) {
        const qint32 last = first + qint32(blockSize);
        touched.clear();
        bool more = false;
        for (size_t l = 0; l < lists.size(); ++l) {
            const List& list = lists[l];
            const qint32* n = cursors[l];
            for (; n != list.end && *n < last; ++n) {
                const auto local = quint32(*n - first);
                if (scores[local] == 0.0f) {
                    touched.push_back(local);
                    places[local] = list.offset + quint32(n - list.begin);
                }
                scores[local] += list.weight;
            }
            cursors[l] = n;
            more = more || n != list.end;
        }
        // Once the heap is full, a candidate that would not pass its worst even as the most popular
        // record is passed over without reading its slot (a cache miss in a long list). Float sums
        // round monotonically, so its real key is at most this one. The slots of the others are
        // asked for at once, so their misses overlap, and read in a second pass.
        const auto couldPass = [&](float listed, quint32 place, quint64 worst) {
            return !data.popularity4AtMost || rankKey(listed + *data.popularity4AtMost, place) > worst;
        };
        survivors.clear();
        const bool full = ranked.size() == cap;
        const quint64 worstBefore = full ? ranked.front() : 0;
        for (const quint32 local : touched) {
            const float listed = scores[local];
            scores[local] = 0.0f; // ready for the next range
            if (full && !couldPass(listed, places[local], worstBefore))
                continue;
            __builtin_prefetch(&data.gathering[size_t(first) + local]);
            survivors.push_back({local, listed});
        }
        for (const auto& [local, listed] : survivors) {
            const qint32 n = first + qint32(local);
            if (ranked.size() == cap && !couldPass(listed, places[local], ranked.front()))
                continue;
            const float score = listed + data.gathering[size_t(n)].popularity4;
            if (maxSeconds && data.tooLong(n, *maxSeconds))
                continue;
            const quint64 key = rankKey(score, places[local]);
            if (ranked.size() < cap) {
                ranked.push_back(key);
                std::push_heap(ranked.begin(), ranked.end(), std::greater<>());
            } else if (key > ranked.front()) {
                std::pop_heap(ranked.begin(), ranked.end(), std::greater<>());
                ranked.back() = key;
                std::push_heap(ranked.begin(), ranked.end(), std::greater<>());
            }
        }
        if (!more)
            break;
    }
    std::sort(ranked.begin(), ranked.end(), std::greater<>());
    // The record at a place: its list is the last one starting at or before it.
    const auto recordAt = [&](size_t place) {
        const auto list = std::upper_bound(lists.begin(), lists.end(), place,
                                           [](size_t at, const List& l) { return at < l.offset; }) - 1;
        return list->begin[place - list->offset];
    };

    // Second phase: rescore the best candidates by their tags and titles.
    using Scored = Room::Scored;
    std::vector<Scored>& scored = room.scored;
    scored.clear();
    std::string& titleBuffer = room.titleBuffer;
    std::vector<qint32>& recordTags = room.recordTags;
    std::vector<std::pair<std::string_view, bool>>& titleWords = room.titleWords;
    std::vector<std::string>& titleWordStore = room.titleWordStore;
    Containment contains(data, looked.size(), room.containment, room.containmentUsed, Room::containmentBits);
    // The records of the candidates, asked for ahead of their reading, and their blobs a few
    // candidates ahead: each is a cache miss of its own otherwise.
    std::vector<qint32>& candidates = room.candidates;
    candidates.clear();
    for (const quint64 key : ranked) {
        candidates.push_back(recordAt(placeOf(key)));
    }
    // Records are asked for further ahead than their blobs, which are found through them; asked for
    // all at once, most of the requests would be dropped.
    constexpr size_t recordsAhead = 16;
    constexpr size_t blobsAhead = 8;
    const auto askForRecord = [&](size_t at) {
        if (at < candidates.size())
            __builtin_prefetch(&data.records[size_t(candidates[at])]);
    };
    for (size_t at = 0; at < recordsAhead; ++at)
        askForRecord(at);
    const auto askForBlob = [&](size_t at) {
        if (at < candidates.size()) {
            const char* blob = data.records[size_t(candidates[at])].blob;
            __builtin_prefetch(blob);
            __builtin_prefetch(blob + 64);
        }
    };
    for (size_t at = 0; at < blobsAhead; ++at)
        askForBlob(at);
    for (size_t c = 0; c < candidates.size(); ++c) {
        askForRecord(c + recordsAhead);
        askForBlob(c + blobsAhead);
        const qint32 n = candidates[c];
        const Data::Record& record = data.records[size_t(n)];
        const Data::Blob blob(record.blob);
        recordTags.clear();
        const char* tag = blob.tags;
        for (quint32 i = 0; i < blob.tagCount; ++i)
            recordTags.push_back(data.tagLower[size_t(Data::Blob::nextTag(tag))]);
        const std::string_view title = Data::lowerTitle(blob, titleBuffer);
        // An ASCII title is split at once; another only for a term without postings, since splitting
        // it is slower than asking the term's postings.
        const bool asciiTitle = SoundIndexFile::isAscii(title);
        bool split = false;
        const auto hasWord = [&](const Term& term) {
            if (term.long3 && !asciiTitle) {
                if (term.word < 0)
                    return false;
                return std::binary_search(data.wordPostings.begin(term.word), data.wordPostings.end(term.word), n);
            }
            if (!split) {
                SoundIndexFile::titleWords(title, titleWords, titleWordStore);
                split = true;
            }
            return std::any_of(titleWords.begin(), titleWords.end(),
                               [&](const auto& word) { return word.first == term.text; });
        };
        const auto partOf = [&](qsizetype i) {
            const Term& term = looked[size_t(i)];
            // A tag equal to the term makes one containing it irrelevant: the texts are read only
            // when there is none.
            const bool equal = term.lowerTag >= 0
                && std::find(recordTags.begin(), recordTags.end(), term.lowerTag) != recordTags.end();
            const bool inside = !equal && std::any_of(recordTags.begin(), recordTags.end(), [&](qint32 lower) {
                return contains(lower, size_t(i), term.text);
            });
            const bool wordEquals = hasWord(term);
            const bool titleContains = !wordEquals && title.find(term.text) != std::string_view::npos;
            return std::pair{SoundRanker::termPart(equal, inside, wordEquals, titleContains), term.isPrimary};
        };
        std::optional<SoundRanker::Length> length;
        if (maxSeconds) {
            const bool unwanted = std::any_of(recordTags.begin(), recordTags.end(), [&](qint32 lower) {
                return bool(data.lowerTagUnwanted[size_t(lower)]);
            });
            length = SoundRanker::Length{record.duration, unwanted};
        }
        const double s = SoundRanker::combinedScore(qsizetype(looked.size()), partOf, length);
        if (s > 0)
            scored.push_back({n, s + 4 * blob.popularity});
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const Scored& a, const Scored& b) { return a.score > b.score; });

    // The results go out in the room's list, made and written with the index, which spares the
    // first search of a thread the growth of its heap for them; later searches make their own.
    QList<OnlineSound>& results = room.results;
    results.clear();
    const size_t count = std::min(scored.size(), size_t(limit));
    results.reserve(qsizetype(count));
    candidates.clear();
    for (size_t i = 0; i < count; ++i)
        candidates.push_back(scored[i].record);
    data.prefetchSounds(candidates);
    for (size_t i = 0; i < count; ++i)
        results.append(data.sound(data.records[size_t(scored[i].record)]));
    return std::exchange(results, {});
}
