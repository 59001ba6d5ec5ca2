// LibraryStore: searching the user's own sounds.
#include "Core/Library/LibraryStore.h"

#include <numeric>

#include "Core/Library/LibrarySynonyms.h"
#include "Core/Common/SearchTerms.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace {

void addRow(QSet<QString>& terms, const LibrarySynonymRow& row)
{
    terms.insert(row.key);
    for (const QString& s : row.synonyms)
        terms.insert(s);
}

// The terms that stand for one query word: the word, the English words of an Arabic word with
// their synonyms, and every synonym row that the word is the key or a synonym of.
QSet<QString> expanded(const QString& word)
{
    QSet<QString> terms{word};
    const auto& rows = librarySynonyms();
    if (SearchTerms::containsArabic(word)) {
        for (const QString& english : SearchTerms::english(word, true)) {
            terms.insert(english);
            for (const auto& row : rows) {
                if (row.key == english) {
                    for (const QString& s : row.synonyms)
                        terms.insert(s);
                    break;
                }
            }
        }
    }
    for (const auto& row : rows) {
        if (row.key == word || row.synonyms.contains(word))
            addRow(terms, row);
    }
    return terms;
}

} // namespace

LibraryStore::SearchEntry LibraryStore::searchEntry(const SoundItem& item)
{
    SearchEntry entry;
    entry.name = item.name.toLower();
    entry.tags.reserve(item.tags.size());
    for (const QString& tag : item.tags)
        entry.tags.append(tag.toLower());
    return entry;
}

namespace {

// Records replaced or put in since the words were gathered, tested on their own texts, before the
// words are gathered again.
constexpr size_t mostReplaced = 1024;

} // namespace

void LibraryStore::searchReplace(qsizetype index)
{
    // A rename or a tags change keeps the gathered words: the record is tested directly until
    // the words are gathered again.
    if (!searchValid_ || corpus_.replaced.size() >= mostReplaced)
        corpus_.valid = false;
    else if (corpus_.valid && std::find(corpus_.replaced.cbegin(), corpus_.replaced.cend(), qint32(index)) == corpus_.replaced.cend())
        corpus_.replaced.push_back(qint32(index));
    if (searchValid_)
        searchEntries_[index] = searchEntry(items_.at(index));
}

void LibraryStore::searchInsert(qsizetype index)
{
    if (!searchValid_ || corpus_.replaced.size() >= mostReplaced) {
        corpus_.valid = false;
    } else if (corpus_.valid) {
        // The records from index on move up one in every list; the new one is tested directly.
        const auto at = qint32(index);
        corpus_.nameWords.insertRecord(at);
        corpus_.tagWords.insertRecord(at);
        for (std::vector<qsizetype>& list : corpus_.descriptors)
            SearchWords::insertRecord(list, qsizetype(at));
        for (qint32& record : corpus_.replaced) {
            if (record >= at)
                ++record;
        }
        corpus_.replaced.push_back(at);
    }
    if (searchValid_)
        searchEntries_.insert(index, searchEntry(items_.at(index)));
}

void LibraryStore::searchErase(qsizetype index)
{
    if (corpus_.valid) {
        // The record leaves every list; those after it move down one.
        const auto at = qint32(index);
        corpus_.nameWords.eraseRecord(at);
        corpus_.tagWords.eraseRecord(at);
        for (std::vector<qsizetype>& list : corpus_.descriptors)
            SearchWords::eraseRecord(list, qsizetype(at));
        std::erase(corpus_.replaced, at);
        for (qint32& record : corpus_.replaced) {
            if (record > at)
                --record;
        }
    }
    if (searchValid_)
        searchEntries_.removeAt(index);
}

QList<LibraryStore::SearchEntry> LibraryStore::makeSearchEntries(const QList<SoundItem>& items)
{
    QList<SearchEntry> entries;
    entries.reserve(items.size());
    for (const SoundItem& item : items)
        entries.append(searchEntry(item));
    return entries;
}

const QList<LibraryStore::SearchEntry>& LibraryStore::searchEntries() const
{
    if (!searchValid_) {
        searchEntries_ = makeSearchEntries(items_);
        searchValid_ = true;
    }
    return searchEntries_;
}

const LibraryStore::SearchCorpus& LibraryStore::searchCorpus() const
{
    if (!corpus_.valid)
        corpus_ = gather(searchEntries(), items_);
    return corpus_;
}

LibraryStore::SearchCorpus LibraryStore::gather(const QList<SearchEntry>& entries, const QList<SoundItem>& items)
{
    SearchCorpus corpus;
    // Descriptors are gathered by views of the records' own texts (std::hash is much faster than
    // qHash here), then keyed by text once each.
    std::unordered_map<std::u16string_view, std::vector<qsizetype>> descriptors;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const SearchEntry& entry = entries.at(i);
        corpus.nameWords.add(entry.name, qint32(i));
        for (const QString& tag : entry.tags)
            corpus.tagWords.add(tag, qint32(i));
        for (const QString& descriptor : items.at(i).descriptors) {
            std::vector<qsizetype>& list = descriptors[std::u16string_view(QStringView(descriptor).utf16(), size_t(descriptor.size()))];
            if (list.empty() || list.back() != i)
                list.push_back(i);
        }
    }
    corpus.nameWords.finish();
    corpus.tagWords.finish();
    corpus.descriptors.reserve(qsizetype(descriptors.size()));
    for (auto& [text, records] : descriptors)
        corpus.descriptors.insert(QString::fromUtf16(text.data(), qsizetype(text.size())), std::move(records));
    corpus.valid = true;
    return corpus;
}

namespace {

// Adds add to the score of every record whose text (its name, or one of its tags: holds()) contains
// the term, once per record. The records come from the words holding the term's longest run of
// word characters; a term with other characters is then checked against the whole text.
template <class Holds>
void scoreMatches(const QString& term, const SearchWords& words, const std::vector<qint32>& replaced, Holds holds,
                  int add, std::vector<int>& scores, std::vector<quint32>& stamps, quint32 stamp)
{
    const QStringView run = SearchWords::longestRun(term);
    if (run.isEmpty()) {
        for (size_t i = 0; i < scores.size(); ++i) {
            if (holds(qsizetype(i), term))
                scores[i] += add;
        }
        return;
    }
    const bool whole = run.size() == term.size();
    // Replaced records are stamped first, so the words' stale lists pass over them, and tested on
    // their own texts.
    for (const qint32 record : replaced) {
        stamps[size_t(record)] = stamp;
        if (holds(record, term))
            scores[size_t(record)] += add;
    }
    words.forEachWordContaining(run, [&](const std::vector<qint32>& records) {
        for (const qint32 record : records) {
            const auto r = size_t(record);
            if (stamps[r] == stamp || (!whole && !holds(record, term)))
                continue;
            stamps[r] = stamp;
            scores[r] += add;
        }
    });
}

} // namespace

QList<SoundItem> LibraryStore::search(const QString& text) const
{
    if (SearchTerms::tokens(text.toLower()).isEmpty())
        return items_;
    const std::vector<qsizetype> order = searchPositions(text);
    QList<SoundItem> result;
    result.reserve(qsizetype(order.size()));
    for (const qsizetype index : order)
        result.append(items_.at(index));
    return result;
}

QList<SoundItem> LibraryStore::search(const QString& text, qsizetype limit) const
{
    if (limit <= 0)
        return {};
    const QStringList words = SearchTerms::tokens(text.toLower());
    if (words.isEmpty())
        return items_.mid(0, limit);
    std::vector<qsizetype> kept;
    constexpr qsizetype mostKept = 64;
    if (limit > mostKept) {
        // A long list is ranked whole.
        kept = searchPositions(text);
        kept.resize(std::min(kept.size(), size_t(limit)));
    } else {
        // A few best are kept while the scores are read once, best first, equal scores in library
        // order: a record goes after every kept one with its score or a higher one, so a later
        // record never passes an earlier equal one.
        const std::vector<int> scores = searchScores(words).first;
        kept.reserve(size_t(limit) + 1);
        for (size_t i = 0; i < scores.size(); ++i) {
            const int score = scores[i];
            if (score < 1 || (qsizetype(kept.size()) == limit && score <= scores[size_t(kept.back())]))
                continue;
            const auto at = std::upper_bound(kept.begin(), kept.end(), score,
                                             [&scores](int s, qsizetype j) { return s > scores[size_t(j)]; });
            kept.insert(at, qsizetype(i));
            if (qsizetype(kept.size()) > limit)
                kept.pop_back();
        }
    }
    QList<SoundItem> result;
    result.reserve(qsizetype(kept.size()));
    for (const qsizetype index : kept)
        result.append(items_.at(index));
    return result;
}

std::pair<std::vector<int>, int> LibraryStore::searchScores(const QStringList& words) const
{
    // Every term of every query word is looked for once in the distinct words of the names and
    // once in those of the tags; repeated words count again.
    const SearchCorpus& corpus = searchCorpus();
    const QList<SearchEntry>& entries = searchEntries();
    const auto nameHolds = [&entries](qsizetype i, const QString& term) { return entries.at(i).name.contains(term); };
    const auto tagHolds = [&entries](qsizetype i, const QString& term) {
        const QStringList& tags = entries.at(i).tags;
        return std::any_of(tags.cbegin(), tags.cend(), [&term](const QString& tag) { return tag.contains(term); });
    };
    std::vector<int> scores(size_t(items_.size()), 0);
    std::vector<char> replacedFlags;
    if (!corpus.replaced.empty()) {
        replacedFlags.assign(size_t(items_.size()), 0);
        for (const qint32 record : corpus.replaced)
            replacedFlags[size_t(record)] = 1;
    }
    // The last term each record's name or tags matched, so that a record counts once per term.
    std::vector<quint32> stamps(size_t(items_.size()), 0);
    quint32 stamp = 0;
    int best = 0;
    for (const QString& w : words) {
        for (const QString& t : expanded(w)) {
            if (t.isEmpty())
                continue;
            const int weight = t == w ? 2 : 1;
            scoreMatches(t, corpus.nameWords, corpus.replaced, nameHolds, 3 * weight, scores, stamps, ++stamp);
            scoreMatches(t, corpus.tagWords, corpus.replaced, tagHolds, 2 * weight, scores, stamps, ++stamp);
            if (const auto it = corpus.descriptors.constFind(t); it != corpus.descriptors.cend()) {
                for (const qsizetype i : *it) {
                    if (replacedFlags.empty() || !replacedFlags[size_t(i)])
                        scores[size_t(i)] += weight;
                }
            }
            for (const qint32 record : corpus.replaced) {
                if (items_.at(record).descriptors.contains(t))
                    scores[size_t(record)] += weight;
            }
            best += 6 * weight;
        }
    }
    return {std::move(scores), best};
}

std::vector<qsizetype> LibraryStore::searchPositions(const QString& text) const
{
    const QStringList words = SearchTerms::tokens(text.toLower());
    if (words.isEmpty()) {
        std::vector<qsizetype> all(size_t(items_.size()));
        std::iota(all.begin(), all.end(), qsizetype(0));
        return all;
    }
    const auto [scores, best] = searchScores(words);

    // Highest score first, equal scores in library order: records counted by score, then placed.
    std::vector<qsizetype> firstOfScore(size_t(best) + 2, 0);
    for (const int score : scores) {
        if (score >= 1)
            ++firstOfScore[size_t(best - score)];
    }
    qsizetype shown = 0;
    for (qsizetype& slot : firstOfScore) {
        const qsizetype count = slot;
        slot = shown;
        shown += count;
    }
    std::vector<qsizetype> order(static_cast<size_t>(shown));
    for (size_t i = 0; i < scores.size(); ++i) {
        if (scores[i] >= 1)
            order[size_t(firstOfScore[size_t(best - scores[i])]++)] = qsizetype(i);
    }
    return order;
}
