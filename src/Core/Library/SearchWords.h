#pragma once

#include <QString>
#include <QStringMatcher>
#include <QStringView>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

// The distinct words of many records' texts (names, or tags), each with the records that hold it,
// for finding the records whose text contains a term: a word is a run of letters, digits and
// marks, so a term made only of those lies within one word wherever it occurs, and is looked for
// once in each distinct word rather than in every record.
class SearchWords {
public:
    // Whether a code unit belongs to words: a letter, a digit, a mark or half of a surrogate pair.
    static bool inWord(char16_t unit)
    {
        if (unit < 0x80)
            return (unit >= 'a' && unit <= 'z') || (unit >= '0' && unit <= '9') || (unit >= 'A' && unit <= 'Z');
        const QChar c(unit);
        return c.isLetterOrNumber() || c.isMark() || c.isSurrogate();
    }
    // The longest run of word code units in term (the first of equal ones); empty when none.
    static QStringView longestRun(QStringView term);

    // Adds the words of text to record, records added in ascending order. text must stay as it is
    // until finish().
    void add(QStringView text, qint32 record);
    // Ends the adding: drops what only adding needs.
    void finish();

    // Calls found(records) with the records, ascending, of each distinct word containing run (a
    // text of word code units only, not empty). Only the words holding every code unit of run (by
    // their masks) are looked into.
    template <class Found>
    void forEachWordContaining(QStringView run, Found found) const
    {
        const quint64 need = maskOf(run);
        for (size_t m = 0; m < masks_.size(); ++m) {
            if ((masks_[m] & need) != need)
                continue;
            for (qint32 i = maskStarts_[m]; i < maskStarts_[m + 1]; ++i) {
                const auto w = size_t(wordsByMask_[size_t(i)]);
                const QStringView word(text_.constData() + starts_[w], starts_[w + 1] - starts_[w] - 1);
                if (word.size() >= run.size() && word.contains(run))
                    found(records_[w]);
            }
        }
    }

    // Moves the records at position and after it up one, for a record put in at position (whose
    // own words are not added).
    void insertRecord(qint32 position);
    // Takes the record at position out of every word, and moves the records after it down one.
    void eraseRecord(qint32 position);

    // The same for one ascending list of record numbers.
    template <class T>
    static void insertRecord(std::vector<T>& list, T position)
    {
        for (auto it = std::lower_bound(list.begin(), list.end(), position); it != list.end(); ++it)
            ++*it;
    }
    template <class T>
    static void eraseRecord(std::vector<T>& list, T position)
    {
        auto it = std::lower_bound(list.begin(), list.end(), position);
        if (it != list.end() && *it == position)
            it = list.erase(it);
        for (; it != list.end(); ++it)
            --*it;
    }

private:
    // The code units a text holds, one bit for each ASCII letter and digit and the others shared
    // among the remaining bits: a word can contain a term only when its mask holds the term's.
    static quint64 maskOf(QStringView text);

    QString text_;                            // each word followed by a line break
    std::vector<qsizetype> starts_;           // where each word starts in text_, then text_'s size
    std::vector<std::vector<qint32>> records_; // per word, ascending
    // The distinct masks of the words, and the words of each: wordsByMask_[maskStarts_[m] ..
    // maskStarts_[m + 1]) are those of masks_[m].
    std::vector<quint64> masks_;
    std::vector<qint32> maskStarts_;
    std::vector<qint32> wordsByMask_;
    // While adding: each word's number, keyed by views into the texts added.
    std::unordered_map<std::u16string_view, qint32> numbers_;
};
