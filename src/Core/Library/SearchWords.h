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
    // text of word code units only, not empty).
    template <class Found>
    void forEachWordContaining(QStringView run, Found found) const
    {
        const QStringMatcher matcher(run);
        qsizetype from = 0;
        while ((from = matcher.indexIn(text_, from)) >= 0) {
            const auto next = std::upper_bound(starts_.cbegin(), starts_.cend(), from);
            found(records_[size_t(next - starts_.cbegin()) - 1]);
            from = *next;
        }
    }

private:
    QString text_;                            // each word followed by a line break
    std::vector<qsizetype> starts_;           // where each word starts in text_, then text_'s size
    std::vector<std::vector<qint32>> records_; // per word, ascending
    // While adding: each word's number, keyed by views into the texts added.
    std::unordered_map<std::u16string_view, qint32> numbers_;
};
