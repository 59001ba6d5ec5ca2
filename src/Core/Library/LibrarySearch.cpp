// LibraryStore: searching the user's own sounds.
#include "Core/Library/LibraryStore.h"

#include "Core/Library/LibrarySynonyms.h"
#include "Core/Common/SearchTerms.h"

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
    if (searchValid_)
        searchEntries_[index] = searchEntry(items_.at(index));
}

void LibraryStore::searchInsert(qsizetype index)
{
    if (searchValid_)
        searchEntries_.insert(index, searchEntry(items_.at(index)));
}

void LibraryStore::searchErase(qsizetype index)
{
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

QList<SoundItem> LibraryStore::search(const QString& text) const
{
    const QStringList words = SearchTerms::tokens(text.toLower());
    if (words.isEmpty())
        return items_;

    // Weighted terms per query word; repeated words count again.
    struct Term {
        QString text;
        int weight;
        QStringMatcher matcher;
    };
    std::vector<std::vector<Term>> perWord;
    perWord.reserve(size_t(words.size()));
    for (const QString& w : words) {
        std::vector<Term> terms;
        for (const QString& t : expanded(w))
            terms.push_back({t, t == w ? 2 : 1, QStringMatcher(t)});
        perWord.push_back(std::move(terms));
    }

    const QList<SearchEntry>& entries = searchEntries();
    std::vector<std::pair<int, qsizetype>> scored;
    for (qsizetype i = 0; i < items_.size(); ++i) {
        const SoundItem& item = items_.at(i);
        const QString& name = entries.at(i).name;
        const QStringList& tags = entries.at(i).tags;
        int score = 0;
        for (const auto& terms : perWord) {
            for (const Term& t : terms) {
                if (t.matcher.indexIn(name) >= 0)
                    score += 3 * t.weight;
                if (std::any_of(tags.cbegin(), tags.cend(), [&](const QString& tag) { return t.matcher.indexIn(tag) >= 0; }))
                    score += 2 * t.weight;
                if (item.descriptors.contains(t.text))
                    score += t.weight;
            }
        }
        if (score >= 1)
            scored.emplace_back(score, i);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<SoundItem> result;
    result.reserve(qsizetype(scored.size()));
    for (const auto& [score, index] : scored)
        result.append(items_.at(index));
    return result;
}
