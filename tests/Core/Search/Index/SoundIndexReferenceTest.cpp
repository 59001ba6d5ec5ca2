// The index's search against a plain reading of its rules over the loaded records: posting lists
// found by scanning every record, a stable sort of all candidates, the online ranking's score.
#include "Core/Search/SoundIndex.h"
#include "Core/Search/SoundRanker.h"
#include "IndexFixture.h"
#include "Platform/Text.h"

#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

// Works in two phases: whole-word matches gather and roughly order the candidates, then
// SoundRanker::score orders those kept. Both sorts are stable, so the order of gathering decides
// ties and is part of the expected result.
QList<OnlineSound> referenceSearch(const QList<OnlineSound>& sounds, const QStringList& terms,
                                   const QStringList& primary, std::optional<double> maxSeconds, int limit)
{
    // A negative limit must leave here: size_t(limit) in the last loop would turn it into a huge
    // number.
    if (terms.isEmpty() || limit <= 0)
        return {};
    const QSet<QString> primarySet(primary.cbegin(), primary.cend());
    // Both run parallel to sounds. Being sets, they let a record tagged "Door" and "door" match a
    // term once.
    std::vector<QSet<QString>> tags, words;
    for (const OnlineSound& sound : sounds) {
        QSet<QString> lower;
        for (const QString& tag : sound.tags)
            lower.insert(tag.toLower());
        tags.push_back(lower);
        QSet<QString> long3;
        for (const QString& word : SoundIndex::titleWords(sound.title.toLower()))
            if (Text::graphemeCount(word) >= 3)
                long3.insert(word);
        words.push_back(long3);
    }
    std::vector<float> score(size_t(sounds.size()), 0.0f);
    std::vector<qsizetype> candidates;
    // A zero score marks a record not gathered yet, so each enters candidates once. This holds
    // because every weight is positive, the smallest being 2.5.
    const auto add = [&](qsizetype n, float weight) {
        if (score[size_t(n)] == 0.0f)
            candidates.push_back(n);
        score[size_t(n)] += weight;
    };
    // Term by term, tags before title words, each in record order: this fixes the candidate order.
    // A repeated term adds its weight again.
    for (const QString& term : terms) {
        const bool isPrimary = primarySet.contains(term);
        const float w = isPrimary ? 7.0f : 1.0f;
        const float p = isPrimary ? 1.0f : 0.5f;
        // A tag match adds 12 for a primary term (7 + 5 x 1), otherwise 3.5 (1 + 5 x 0.5).
        for (qsizetype n = 0; n < sounds.size(); ++n)
            if (tags[size_t(n)].contains(term))
                add(n, w + 5 * p);
        // A title word adds 7.5 or 2.5, so a primary term found in both places gives 19.5.
        for (qsizetype n = 0; n < sounds.size(); ++n)
            if (words[size_t(n)].contains(term))
                add(n, 0.5f * w + 4 * p);
    }
    std::vector<std::pair<qsizetype, float>> first;
    for (const qsizetype n : candidates) {
        const OnlineSound& sound = sounds[n];
        // Dropped before the cut below, so that long sounds take no places from ones that fit.
        if (maxSeconds && sound.duration > *maxSeconds)
            continue;
        first.emplace_back(n, score[size_t(n)] + 4 * float(sound.popularity));
    }
    std::stable_sort(first.begin(), first.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    // A limit of 20 still keeps 400, a limit of 500 keeps 500. The min stops resize from padding a
    // short list with zero pairs, which would name record 0.
    first.resize(std::min(first.size(), size_t(std::max(limit, 400))));
    std::vector<std::pair<qsizetype, double>> second;
    for (const auto& [n, ignored] : first) {
        // Tested before popularity is added: popularity can't rescue a record scoring zero or
        // less, nor remove one scoring above it.
        const double s = SoundRanker::score(sounds[n], terms, primary, maxSeconds.has_value());
        if (s > 0)
            second.emplace_back(n, s + 4 * sounds[n].popularity);
    }
    std::stable_sort(second.begin(), second.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    QList<OnlineSound> out;
    for (size_t i = 0; i < second.size() && i < size_t(limit); ++i)
        out.append(sounds[second[i].first]);
    return out;
}

} // namespace

// Catches the index's search drifting from its rules anywhere: a wrong posting list, a first-phase
// tie broken out of candidate order, the wrong candidates kept for the second phase, a title word
// missed when rescoring (short words, Arabic, accented capitals), a lost length rule. Records come
// from a small vocabulary so that common terms gather well over 400 candidates and scores tie often.
TEST(SoundIndexSearch, AgreesWithAPlainReadingOfTheRules)
{
    const QStringList vocabulary = {
        "door", "Door", "slam", "doors", "wood", "metal", "hit", "ui", "a", "2", "22", "loop", "music", "ambient",
        QString::fromUtf8("باب"), QString::fromUtf8("انفجار"), QString::fromUtf8("Été"), QString::fromUtf8("été"),
        QString::fromUtf8("ÉCLAIR"), "whoosh", "whooshes", "x", "", "sfx",
    };
    const QStringList separators = {" ", "-", "_", ", ", ".", " 2 "};
    // The fixed seed repeats the sequence. Remainders of the raw output avoid the standard
    // distributions, whose results differ between libraries.
    std::mt19937 random(7);
    const auto pick = [&](const QStringList& from) { return from[qsizetype(random() % from.size())]; };
    QJsonArray items;
    for (int n = 0; n < 1500; ++n) {
        QString title = pick(vocabulary);
        for (unsigned w = random() % 4; w > 0; --w)
            title += pick(separators) + pick(vocabulary);
        QStringList tags;
        for (unsigned t = random() % 6; t > 0; --t)
            tags << pick(vocabulary);
        // 3 and 3.5, 15 and 15.01 lie on and just past the two length limits used below.
        const double duration = std::vector<double>{1, 3, 3.5, 6, 9, 12, 13, 15, 15.01, 120}[random() % 10];
        // Quarters from -0.5 to 1.5, which times 4 are whole numbers, so ties stay common. The
        // cast to int comes before the subtraction, which would wrap if unsigned.
        const double popularity = double(int(random() % 9) - 2) / 4.0;
        items.append(IndexFixture::item(QString::number(n), title, tags, duration, popularity));
    }
    SoundIndex index;
    index.install(IndexFixture::file(items));
    const QList<OnlineSound> sounds = index.sounds();
    ASSERT_EQ(sounds.size(), 1500);

    // "nothing" is in no record and "door slam" is no record's tag; "éclair" meets only a
    // capitalised entry, so it needs lowercasing.
    const QStringList terms = {
        "door", "slam", "wood", "ui", "a", "2", "whoosh", "loop", "x", "",
        QString::fromUtf8("باب"), QString::fromUtf8("été"), QString::fromUtf8("éclair"), "nothing", "door slam",
    };
    int compared = 0;
    for (int q = 0; q < 120; ++q) {
        QStringList queryTerms, primary;
        for (unsigned t = 1 + random() % 5; t > 0; --t)
            queryTerms << pick(terms);
        // Drawn per occurrence, yet one hit makes every repeat of that term primary in the first
        // phase.
        for (const QString& term : queryTerms)
            if (random() % 2)
                primary << term;
        const std::optional<double> maxSeconds =
            std::vector<std::optional<double>>{std::nullopt, 15.0, 3.0}[random() % 3];
        // Covers the early return, limits under the floor of 400 and one over it.
        const int limit = std::vector<int>{0, 1, 20, 300, 500}[random() % 5];
        SCOPED_TRACE(queryTerms.join('|').toStdString() + " primary " + primary.join('|').toStdString() + " limit "
                     + std::to_string(limit));
        const QList<OnlineSound> expected = referenceSearch(sounds, queryTerms, primary, maxSeconds, limit);
        ASSERT_EQ(index.search(queryTerms, primary, maxSeconds, limit), expected);
        // Only limits of 300 and 500 can pass 20 results, so about 48 of the 120 queries can
        // count.
        compared += expected.size() > 20 ? 1 : 0;
    }
    EXPECT_GT(compared, 30); // most queries find plenty, so the order of many results is compared
}
