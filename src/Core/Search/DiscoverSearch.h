#pragma once

#include "Core/Common/OnlineSound.h"
#include "Core/Search/SearchPlanner.h"
#include "Platform/LanguageModel.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class SoundIndex;

// The offline half of a Discover search. Stateless.
namespace DiscoverSearch {

struct Outcome {
    // The offline results to show, best first.
    QList<OnlineSound> results;
    // The plan that produced them (the caller's without Arabic words, or the widened plan).
    SearchPlanner::Plan plan;
    // English tags the language model suggested for the phrase, offered as related searches.
    QStringList related;
    // The language model's one-line reading of the phrase, when it was asked and answered.
    std::optional<QString> meaning;

    bool operator==(const Outcome&) const = default;
};

// The most results one index search returns.
inline constexpr int searchLimit = 300;

// Waits for the index, searches it with the plan (Arabic words removed) and, when that finds fewer
// than SearchPlanner::fewResults sounds for typed text, asks the language model what the phrase means and searches again
// with its tags, keeping the second results only when there are more of them. The index searches
// run in background tasks; call from the main thread. Never throws.
QCoro::Task<Outcome> local(QString original, SearchPlanner::Plan plan, QString freeText,
                           std::optional<double> maxSeconds, SoundIndex& index);
QCoro::Task<Outcome> local(QString original, SearchPlanner::Plan plan, QString freeText,
                           std::optional<double> maxSeconds, SoundIndex& index,
                           std::shared_ptr<LanguageModel> model);

} // namespace DiscoverSearch
