#include "Core/Library/SearchWords.h"

QStringView SearchWords::longestRun(QStringView term)
{
    QStringView best;
    qsizetype start = -1;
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
        if (list.empty() || list.back() != record)
            list.push_back(record);
    }
}

void SearchWords::finish()
{
    starts_.push_back(text_.size());
    numbers_ = {};
    text_.squeeze();
}
