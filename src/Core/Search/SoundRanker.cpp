#include "Core/Search/SoundRanker.h"

#include "Core/Search/SoundIndex.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace SoundRanker {

bool hasUnwantedTag(const QStringList& lowerTags)
{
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

    double total = 0;
    int matched = 0;
    int primaryMatched = 0;
    for (const QString& term : terms) {
        double part = 0;
        if (tags.contains(term))
            part = 5;
        else if (std::any_of(tags.cbegin(), tags.cend(),
                             [&](const QString& tag) { return tag.contains(term); }))
            part = 2;
        if (words.contains(term))
            part += 4;
        else if (title.contains(term))
            part += 2;
        if (part > 0) {
            ++matched;
            if (primarySet.contains(term)) {
                ++primaryMatched;
                total += part + 4;
            } else {
                total += part * 0.5;
            }
        }
    }
    if (matched > 0)
        total += 3.0 * primaryMatched + matched;
    else
        total -= 6;

    if (preferShort) {
        const double d = sound.duration;
        if (d <= 3)
            total += 3;
        else if (d <= 6)
            total += 1.5;
        else if (d > 12)
            total -= 1.5;
        if (hasUnwantedTag(tags))
            total -= 2;
    }
    return total;
}

QList<OnlineSound> rank(const QList<OnlineSound>& sounds, const QStringList& terms,
                        const QStringList& primary, bool preferShort)
{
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
