#pragma once

#include "Core/Search/OnlineSound.h"

#include <QLatin1String>
#include <QList>
#include <QStringList>

#include <array>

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

// The match score of sound for terms; primary are the words the user typed. preferShort favours
// sounds of a few seconds and penalises unwanted tags.
double score(const OnlineSound& sound, const QStringList& terms, const QStringList& primary,
             bool preferShort);

// The same sounds ordered by descending score; equal scores keep their input order.
QList<OnlineSound> rank(const QList<OnlineSound>& sounds, const QStringList& terms,
                        const QStringList& primary, bool preferShort);

} // namespace SoundRanker
