// LibraryStore: searching the user's own sounds.
#include "Core/Library/LibraryStore.h"

#include "Core/Library/LibrarySynonyms.h"
#include "Core/Common/SearchTerms.h"

#include <QHash>
#include <QSet>
#include <QStringMatcher>
#include <algorithm>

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

void LibraryStore::searchReplace(qsizetype index)
{
    corpus_.valid = false;
    if (searchValid_)
        searchEntries_[index] = searchEntry(items_.at(index));
}

void LibraryStore::searchInsert(qsizetype index)
{
    corpus_.valid = false;
    if (searchValid_)
        searchEntries_.insert(index, searchEntry(items_.at(index)));
}

void LibraryStore::searchErase(qsizetype index)
{
    corpus_.valid = false;
    if (searchValid_)
        searchEntries_.removeAt(index);
}

const QList<LibraryStore::SearchEntry>& LibraryStore::searchEntries() const
{
    if (!searchValid_) {
        searchEntries_.clear();
        searchEntries_.reserve(items_.size());
        for (const SoundItem& item : items_)
            searchEntries_.append(searchEntry(item));
        searchValid_ = true;
    }
    return searchEntries_;
}

const LibraryStore::SearchCorpus& LibraryStore::searchCorpus() const
{
    if (corpus_.valid)
        return corpus_;
    const QList<SearchEntry>& entries = searchEntries();
    SearchCorpus corpus;
    corpus.nameStarts.reserve(size_t(entries.size()) + 1);
    corpus.tagStarts.reserve(size_t(entries.size()) + 1);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const SearchEntry& entry = entries.at(i);
        corpus.nameStarts.push_back(corpus.names.size());
        corpus.names += entry.name;
        corpus.names += QLatin1Char('\n');
        corpus.tagStarts.push_back(corpus.tags.size());
        for (const QString& tag : entry.tags) {
            corpus.tags += tag;
            corpus.tags += QLatin1Char('\n');
        }
        for (const QString& descriptor : items_.at(i).descriptors) {
            std::vector<qsizetype>& list = corpus.descriptors[descriptor];
            if (list.empty() || list.back() != i)
                list.push_back(i);
        }
    }
    corpus.nameStarts.push_back(corpus.names.size());
    corpus.tagStarts.push_back(corpus.tags.size());
    corpus.valid = true;
    corpus_ = std::move(corpus);
    return corpus_;
}

namespace {

// Adds add to the score of every record whose part of text (records separated at starts, a line
// break after each name and tag, which no term holds) contains the term, once per record.
void scoreMatches(const QString& text, const std::vector<qsizetype>& starts, const QStringMatcher& matcher,
                  int add, std::vector<int>& scores)
{
    qsizetype from = 0;
    while ((from = matcher.indexIn(text, from)) >= 0) {
        const auto next = std::upper_bound(starts.cbegin(), starts.cend(), from);
        const auto record = size_t(next - starts.cbegin()) - 1;
        scores[record] += add;
        if (next == starts.cend())
            break;
        from = *next;
    }
}

} // namespace

QList<SoundItem> LibraryStore::search(const QString& text) const
{
    const QStringList words = SearchTerms::tokens(text.toLower());
    if (words.isEmpty())
        return items_;

    // Every term of every query word is looked for once in all names and once in all tags;
    // repeated words count again.
    const SearchCorpus& corpus = searchCorpus();
    std::vector<int> scores(size_t(items_.size()), 0);
    for (const QString& w : words) {
        for (const QString& t : expanded(w)) {
            if (t.isEmpty())
                continue;
            const int weight = t == w ? 2 : 1;
            const QStringMatcher matcher(t);
            scoreMatches(corpus.names, corpus.nameStarts, matcher, 3 * weight, scores);
            scoreMatches(corpus.tags, corpus.tagStarts, matcher, 2 * weight, scores);
            if (const auto it = corpus.descriptors.constFind(t); it != corpus.descriptors.cend()) {
                for (const qsizetype i : *it)
                    scores[size_t(i)] += weight;
            }
        }
    }

    std::vector<std::pair<int, qsizetype>> scored;
    for (qsizetype i = 0; i < items_.size(); ++i) {
        if (scores[size_t(i)] >= 1)
            scored.emplace_back(scores[size_t(i)], i);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<SoundItem> result;
    result.reserve(qsizetype(scored.size()));
    for (const auto& [score, index] : scored)
        result.append(items_.at(index));
    return result;
}
