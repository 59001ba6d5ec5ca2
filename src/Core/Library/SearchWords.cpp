/*
 * Builds a word index in two stages: add() splits texts into words, numbers each distinct one and
 * lists its records, then finish() closes the word table and groups the words by mask for the
 * lookup in the header. Words are compared as they come, without case folding. Call finish() once,
 * after the last add(), since it appends the closing entry of starts_ and drops the map that
 * recognises known words.
 */
#include "Core/Library/SearchWords.h"

QStringView SearchWords::longestRun(QStringView term)
{
    QStringView best;
    qsizetype start = -1;
    // i goes one past the end, where in is false, so a run reaching the end of term is closed too.
    for (qsizetype i = 0; i <= term.size(); ++i) {
        const bool in = i < term.size() && inWord(term[i].unicode());
        if (in && start < 0) {
            start = i;
        } else if (!in && start >= 0) {
            if (i - start > best.size())
                best = term.mid(start, i - start);
            start = -1;
        }
    }
    return best;
}

void SearchWords::add(QStringView text, qint32 record)
{
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool in = i < text.size() && inWord(text[i].unicode());
        if (in && start < 0) {
            start = i;
            continue;
        }
        if (in || start < 0)
            continue;
        const QStringView word = text.mid(start, i - start);
        start = -1;
        // The key views the caller's text, not text_, whose memory may move as it grows.
        const std::u16string_view key(word.utf16(), size_t(word.size()));
        auto it = numbers_.find(key);
        if (it == numbers_.end()) {
            it = numbers_.emplace(key, qint32(records_.size())).first;
            starts_.push_back(text_.size());
            text_ += word;
            text_ += QLatin1Char('\n');
            records_.emplace_back();
        }
        std::vector<qint32>& list = records_[size_t(it->second)];
        // Records come in ascending order, so a word repeated within one record can only meet that
        // record at the back.
        if (list.empty() || list.back() != record)
            list.push_back(record);
    }
}

void SearchWords::finish()
{
    // The closing entry gives the last word an end: "ab" and "cde" make starts_ 0, 3, 7, and the
    // first length is 3 - 0 - 1 = 2, without the line break.
    starts_.push_back(text_.size());
    numbers_ = {};
    text_.squeeze();
    // The words grouped by mask, masks in the order first met.
    std::unordered_map<quint64, std::vector<qint32>> groups;
    masks_.clear();
    for (size_t w = 0; w + 1 < starts_.size(); ++w) {
        const quint64 mask = maskOf(QStringView(text_).mid(starts_[w], starts_[w + 1] - starts_[w] - 1));
        auto [it, added] = groups.try_emplace(mask);
        if (added)
            masks_.push_back(mask);
        it->second.push_back(qint32(w));
    }
    maskStarts_.assign(1, 0);
    wordsByMask_.clear();
    wordsByMask_.reserve(records_.size());
    for (const quint64 mask : masks_) {
        const std::vector<qint32>& words = groups[mask];
        wordsByMask_.insert(wordsByMask_.end(), words.cbegin(), words.cend());
        maskStarts_.push_back(qint32(wordsByMask_.size()));
    }
}

quint64 SearchWords::maskOf(QStringView text)
{
    quint64 mask = 0;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        int bit;
        // Other units share bits 36 to 63, so different ones may collide: a mask can rule a word
        // out but never prove a match.
        if (unit >= 'a' && unit <= 'z')
            bit = unit - 'a';
        else if (unit >= '0' && unit <= '9')
            bit = 26 + (unit - '0');
        else
            bit = 36 + unit % 28;
        mask |= quint64(1) << bit;
    }
    return mask;
}

void SearchWords::insertRecord(qint32 position)
{
    for (std::vector<qint32>& list : records_)
        insertRecord(list, position);
}

void SearchWords::eraseRecord(qint32 position)
{
    for (std::vector<qint32>& list : records_)
        eraseRecord(list, position);
}
