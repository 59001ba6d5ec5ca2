#pragma once

// The sound index in memory: the compact store that SoundIndex holds, and the reading of an index
// document into it. Private to SoundIndex's own files.
#include "Core/Search/SoundIndex.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct SoundIndex::Data {
    static QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

    // Numbers for texts that repeat across records (tags, words, creators, licences).
    struct Table {
        // The number of text, added when new; isNew says whether it was.
        qint32 add(const std::string& text, bool* isNew = nullptr)
        {
            const auto [it, inserted] = numbers_.try_emplace(text, qint32(texts_.size()));
            if (inserted)
                texts_.push_back(text);
            if (isNew)
                *isNew = inserted;
            return it->second;
        }
        qint32 find(const std::string& text) const
        {
            const auto it = numbers_.find(text);
            return it == numbers_.end() ? -1 : it->second;
        }
        const std::string& text(qint32 number) const { return texts_[size_t(number)]; }
        size_t size() const { return texts_.size(); }

    private:
        std::unordered_map<std::string, qint32> numbers_;
        std::vector<std::string> texts_;
    };

    struct Record {
        // The record's texts lie one after another in the pool from here: id, title, lower-cased
        // title, audio URL, page URL.
        quint64 text = 0;
        quint32 idSize = 0, titleSize = 0, lowerTitleSize = 0, urlSize = 0, pageSize = 0;
        // Its tags (numbers in tagTexts, in the record's order) and its distinct title words
        // (numbers in words, ascending) in tagRefs and wordRefs.
        quint64 tagStart = 0, wordStart = 0;
        quint32 tagCount = 0, wordCount = 0;
        qint32 creator = -1;
        qint32 license = 0;
        bool hasPage = false;
        bool wikimedia = false;
        double duration = 0;
        double popularity = 0;
    };

    std::vector<Record> records;
    std::string pool;
    std::vector<qint32> tagRefs;
    std::vector<qint32> wordRefs;
    // Tags as the records give them, each with the number of its lower-cased form in lowerTags.
    std::vector<QString> tagTexts;
    std::vector<qint32> tagLower;
    Table lowerTags;
    std::vector<char> lowerTagUnwanted;
    std::vector<std::vector<qint32>> tagPostings;
    // Every title word; only words of at least 3 characters have postings.
    Table words;
    std::vector<std::vector<qint32>> wordPostings;
    std::vector<QString> creators;
    std::vector<QString> licenses;

    std::string_view view(quint64 offset, quint32 size) const { return {pool.data() + offset, size}; }
    std::string_view id(const Record& r) const { return view(r.text, r.idSize); }
    std::string_view title(const Record& r) const { return view(r.text + r.idSize, r.titleSize); }
    std::string_view lowerTitle(const Record& r) const
    {
        return view(r.text + r.idSize + r.titleSize, r.lowerTitleSize);
    }
    std::string_view url(const Record& r) const
    {
        return view(r.text + r.idSize + r.titleSize + r.lowerTitleSize, r.urlSize);
    }
    std::string_view page(const Record& r) const
    {
        return view(r.text + r.idSize + r.titleSize + r.lowerTitleSize + r.urlSize, r.pageSize);
    }

    OnlineSound sound(const Record& r) const
    {
        OnlineSound s;
        s.id = SoundIndex::Data::fromUtf8(id(r));
        s.title = SoundIndex::Data::fromUtf8(title(r));
        s.url = QUrl(SoundIndex::Data::fromUtf8(url(r)), QUrl::StrictMode);
        s.duration = r.duration;
        s.license = licenses[size_t(r.license)];
        if (r.creator >= 0)
            s.creator = creators[size_t(r.creator)];
        if (r.hasPage)
            s.pageURL = QUrl(SoundIndex::Data::fromUtf8(page(r)), QUrl::StrictMode);
        s.tags.reserve(qsizetype(r.tagCount));
        for (quint32 i = 0; i < r.tagCount; ++i)
            s.tags.append(tagTexts[size_t(tagRefs[r.tagStart + i])]);
        s.source = r.wikimedia ? QStringLiteral("wikimedia_audio") : QStringLiteral("freesound");
        s.popularity = r.popularity;
        return s;
    }
};

namespace SoundIndexFile {

// Builds the index of an (inflated) JSON document; nothing when it is not a JSON object with an
// "items" array of objects.
std::unique_ptr<SoundIndex::Data> build(const QByteArray& json);

} // namespace SoundIndexFile
