#pragma once

#include "Core/Common/OnlineSound.h"

#include <QLatin1String>
#include <QList>
#include <QStringList>

#include <array>
#include <optional>
#include <utility>

// How well a sound matches a search: a score from its tags, title words and length, and the order
// of a list of sounds by that score. Terms are compared exactly as given (callers pass lower case).
namespace SoundRanker {

// Tags that mark material unwanted in a short sound effect.
inline constexpr std::array<QLatin1String, 7> unwantedTags = {
    QLatin1String("loop"), QLatin1String("music"), QLatin1String("song"), QLatin1String("ambience"),
    QLatin1String("ambient"), QLatin1String("test"), QLatin1String("demo"),
};

// Whether one of the lower-cased tags is an unwanted tag.
bool hasUnwantedTag(const QStringList& lowerTags);

// The part one term earns from a sound: 5 when one of its tags equals the term, else 2 when one
// contains it; plus 4 when one of its title words equals it, else 2 when its title contains it.
constexpr double termPart(bool tagEquals, bool tagContains, bool wordEquals, bool titleContains)
{
    return (tagEquals ? 5.0 : tagContains ? 2.0 : 0.0) + (wordEquals ? 4.0 : titleContains ? 2.0 : 0.0);
}

// What a sound's length says when short sounds are wanted.
struct Length {
    double duration = 0;
    bool hasUnwantedTag = false;
};

// The one match score of a sound, shared by the offline index and the online ranking. partOf(i)
// gives term i's part (termPart) and whether term i is primary. A primary match adds its part + 4,
// another half its part; then 3 per primary match and 1 per match, or -6 when nothing matched.
// With length (short sounds wanted): +3 up to 3 s, +1.5 up to 6 s, -1.5 above 12 s, and -2 for an
// unwanted tag.
template <class PartOf>
double combinedScore(qsizetype termCount, PartOf&& partOf, const std::optional<Length>& length)
{
    double total = 0;
    int matched = 0;
    int primaryMatched = 0;
    for (qsizetype i = 0; i < termCount; ++i) {
        const auto [part, isPrimary] = partOf(i);
        if (part <= 0)
            continue;
        ++matched;
        if (isPrimary) {
            ++primaryMatched;
            total += part + 4;
        } else {
            total += part * 0.5;
        }
    }
    if (matched > 0)
        total += 3.0 * primaryMatched + matched;
    else
        total -= 6;
    if (length) {
        const double d = length->duration;
        if (d <= 3)
            total += 3;
        else if (d <= 6)
            total += 1.5;
        else if (d > 12)
            total -= 1.5;
        if (length->hasUnwantedTag)
            total -= 2;
    }
    return total;
}

// The match score of sound for terms; primary are the words the user typed. preferShort favours
// sounds of a few seconds and penalises unwanted tags.
double score(const OnlineSound& sound, const QStringList& terms, const QStringList& primary,
             bool preferShort);

// The same sounds ordered by descending score; equal scores keep their input order.
QList<OnlineSound> rank(const QList<OnlineSound>& sounds, const QStringList& terms,
                        const QStringList& primary, bool preferShort);

} // namespace SoundRanker
