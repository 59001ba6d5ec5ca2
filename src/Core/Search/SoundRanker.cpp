/*
 * Scores sounds straight from their strings, without an index, and sorts a list by the result.
 * rank() calls score() once for each sound; score() prepares lower-cased tags and title words,
 * then hands combinedScore a callback that gives one term's part at a time. Nothing is kept
 * between calls.
 */
#include "Core/Search/SoundRanker.h"

#include "Core/Search/SoundIndex.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace SoundRanker {

bool hasUnwantedTag(const QStringList& lowerTags)
{
    // Whole tags are compared, so a tag "loops" does not count as "loop".
    return std::any_of(lowerTags.cbegin(), lowerTags.cend(), [](const QString& tag) {
        return std::find(unwantedTags.cbegin(), unwantedTags.cend(), tag) != unwantedTags.cend();
    });
}

double score(const OnlineSound& sound, const QStringList& terms, const QStringList& primary,
             bool preferShort)
{
    const QString title = sound.title.toLower();
    QStringList tags;
    tags.reserve(sound.tags.size());
    for (const QString& tag : sound.tags)
        tags.append(tag.toLower());
    const QStringList titleWords = SoundIndex::titleWords(title);
    const QSet<QString> words(titleWords.cbegin(), titleWords.cend());
    const QSet<QString> primarySet(primary.cbegin(), primary.cend());

    const auto partOf = [&](qsizetype i) {
        const QString& term = terms.at(i);
        const bool tagEquals = tags.contains(term);
        const bool tagContains = !tagEquals
            && std::any_of(tags.cbegin(), tags.cend(), [&](const QString& tag) { return tag.contains(term); });
        const bool wordEquals = words.contains(term);
        const bool titleContains = !wordEquals && title.contains(term);
        // For a primary term equal to both a tag and a title word the part is 5 + 4 = 9; if it is
        // the sole term, combinedScore makes that 9 + 4, then adds 3 + 1, which gives 17 before
        // any length adjustment.
        return std::pair{termPart(tagEquals, tagContains, wordEquals, titleContains), primarySet.contains(term)};
    };
    std::optional<Length> length;
    if (preferShort)
        length = Length{sound.duration, hasUnwantedTag(tags)};
    return combinedScore(terms.size(), partOf, length);
}

QList<OnlineSound> rank(const QList<OnlineSound>& sounds, const QStringList& terms,
                        const QStringList& primary, bool preferShort)
{
    // Each score is worked out once, before sorting, and travels with the sound's index, so the
    // sort neither rescores nor moves sounds.
    std::vector<std::pair<double, qsizetype>> order;
    order.reserve(size_t(sounds.size()));
    for (qsizetype i = 0; i < sounds.size(); ++i)
        order.emplace_back(score(sounds.at(i), terms, primary, preferShort), i);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<OnlineSound> ranked;
    ranked.reserve(sounds.size());
    for (const auto& [value, index] : order)
        ranked.append(sounds.at(index));
    return ranked;
}

} // namespace SoundRanker
