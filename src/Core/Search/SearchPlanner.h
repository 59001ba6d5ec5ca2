#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <span>

// Turns a typed query into the words to search for: filler words dropped, everyday words widened
// into the vocabulary sound libraries tag with, simple stems added. Pure; callable from any thread.
// The planner does not translate: callers turn Arabic into English first (SearchTerms::onlineQuery).
namespace SearchPlanner {

struct Plan {
    // Lower-case search terms, most telling first.
    QStringList terms;
    // The typed words and their stems, lower case, in typed order, without duplicates.
    QStringList primary;
    // Text for display: the first five terms joined with ", ".
    QString summary;

    bool operator==(const Plan&) const = default;
};

// The plan of a query (callers pass it trimmed). At most 8 terms.
Plan plan(const QString& query);

// A first search with fewer results than this asks the language model for tags to widen it.
inline constexpr int fewResults = 8;

// plan widened with the language model's tags: its terms followed by the tags not yet among them,
// at most 12; the first 3 tags as primary; the first 5 joined with ", " as summary.
Plan widened(const Plan& plan, const QStringList& tags);

// A lower-case word, then at most one stem ("running" -> running, runn; "birds" -> birds, bird).
QStringList variants(const QString& word);

// The built-in tables.

struct IntentPair {
    const char* key;
    std::array<const char*, 7> expansion; // unused slots are null
};

std::span<const char* const> stopWordRows();
std::span<const IntentPair> intentPairs();

const QSet<QString>& stopWords();
// Key -> expansion; where a key repeats, the first pair stands.
const QHash<QString, QStringList>& intents();

} // namespace SearchPlanner
