// SoundIndex: the two-phase search over the posting lists.
#include "Core/Search/SoundIndexData.h"

#include "Core/Search/SoundRanker.h"

#include <QSet>

#include <algorithm>

QList<OnlineSound> SoundIndex::search(const QStringList& terms, const QStringList& primary,
                                      std::optional<double> maxSeconds, int limit) const
{
    std::lock_guard guard(lock_);
    if (terms.isEmpty() || limit <= 0 || !data_ || data_->records.empty())
        return {};
    const Data& data = *data_;
    const QSet<QString> primarySet(primary.cbegin(), primary.cend());

    struct Term {
        std::string text;
        bool isPrimary;
        qint32 lowerTag;
        qint32 word;
    };
    std::vector<Term> looked;
    looked.reserve(size_t(terms.size()));
    for (const QString& term : terms) {
        std::string text = term.toStdString();
        const qint32 lowerTag = data.lowerTags.find(text);
        const qint32 word = data.words.find(text);
        looked.push_back({std::move(text), primarySet.contains(term), lowerTag, word});
    }

    // First phase: gather the records listed under a term and give them a cheap score.
    std::vector<qint32> candidates;
    const auto gather = [&](const std::vector<qint32>& postings, float weight) {
        for (const qint32 n : postings) {
            float& score = scratch_[size_t(n)];
            if (score == 0.0f)
                candidates.push_back(n);
            score += weight;
        }
    };
    for (const Term& term : looked) {
        const float w = term.isPrimary ? 7.0f : 1.0f;
        const float p = term.isPrimary ? 1.0f : 0.5f;
        if (term.lowerTag >= 0)
            gather(data.tagPostings[size_t(term.lowerTag)], w + 5 * p);
        if (term.word >= 0)
            gather(data.wordPostings[size_t(term.word)], 0.5f * w + 4 * p);
    }

    struct Gathered {
        qint32 record;
        float score;
    };
    std::vector<Gathered> gathered;
    gathered.reserve(candidates.size());
    for (const qint32 n : candidates) {
        float score = scratch_[size_t(n)];
        scratch_[size_t(n)] = 0.0f; // ready for the next search
        const Data::Record& record = data.records[size_t(n)];
        if (maxSeconds && record.duration > *maxSeconds)
            continue;
        score += 4 * float(record.popularity);
        gathered.push_back({n, score});
    }
    std::stable_sort(gathered.begin(), gathered.end(),
                     [](const Gathered& a, const Gathered& b) { return a.score > b.score; });
    const size_t cap = size_t(std::max(limit, 400));
    if (gathered.size() > cap)
        gathered.resize(cap);

    // Second phase: rescore the best candidates by their tags and titles.
    struct Scored {
        qint32 record;
        double score;
    };
    std::vector<Scored> scored;
    scored.reserve(gathered.size());
    for (const Gathered& candidate : gathered) {
        const Data::Record& record = data.records[size_t(candidate.record)];
        const auto tagBegin = data.tagRefs.begin() + qsizetype(record.tagStart);
        const auto tagEnd = tagBegin + qsizetype(record.tagCount);
        const auto wordBegin = data.wordRefs.begin() + qsizetype(record.wordStart);
        const auto wordEnd = wordBegin + qsizetype(record.wordCount);
        const std::string_view title = data.lowerTitle(record);
        const auto partOf = [&](qsizetype i) {
            const Term& term = looked[size_t(i)];
            bool equal = false;
            bool inside = false;
            for (auto tag = tagBegin; tag != tagEnd && !equal; ++tag) {
                const qint32 lower = data.tagLower[size_t(*tag)];
                equal = lower == term.lowerTag;
                inside = inside || data.lowerTags.text(lower).find(term.text) != std::string::npos;
            }
            const bool wordEquals = term.word >= 0 && std::binary_search(wordBegin, wordEnd, term.word);
            const bool titleContains = !wordEquals && title.find(term.text) != std::string_view::npos;
            return std::pair{SoundRanker::termPart(equal, inside, wordEquals, titleContains), term.isPrimary};
        };
        std::optional<SoundRanker::Length> length;
        if (maxSeconds) {
            length = SoundRanker::Length{record.duration, std::any_of(tagBegin, tagEnd, [&](qint32 tag) {
                return bool(data.lowerTagUnwanted[size_t(data.tagLower[size_t(tag)])]);
            })};
        }
        const double s = SoundRanker::combinedScore(qsizetype(looked.size()), partOf, length);
        if (s > 0) {
            scored.push_back({candidate.record, s + 4 * record.popularity});
        }
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const Scored& a, const Scored& b) { return a.score > b.score; });

    QList<OnlineSound> results;
    const size_t count = std::min(scored.size(), size_t(limit));
    results.reserve(qsizetype(count));
    for (size_t i = 0; i < count; ++i)
        results.append(data.sound(data.records[size_t(scored[i].record)]));
    return results;
}
