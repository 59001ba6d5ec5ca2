/*
 * Runs an offline search as one coroutine: it waits for the index, searches it and, if too little
 * turns up for typed text, asks the language model for tags and searches again. The outcome is
 * filled step by step, so each early return hands back what is known by then. The index is only
 * borrowed and must outlive the coroutine and its background searches.
 */
#include "Core/Search/DiscoverSearch.h"

#include "AI/TagExpander.h"
#include "Core/Common/SearchTerms.h"
#include "Core/Search/SoundIndex.h"
#include "Platform/Async.h"

#include <qcoro/qcorofuture.h>

namespace DiscoverSearch {

namespace {

QStringList withoutArabic(const QStringList& words)
{
    QStringList kept;
    for (const QString& word : words)
        if (!SearchTerms::containsArabic(word))
            kept << word;
    return kept;
}

// The index search in a background task. A search that fails finds nothing.
QFuture<QList<OnlineSound>> searchIndex(SoundIndex& index, const QStringList& terms, const QStringList& primary,
                                        std::optional<double> maxSeconds)
{
    // The task may still run after this function returns, so it holds copies of the lists and only
    // a pointer to the index.
    SoundIndex* target = &index;
    return Async::run([target, terms, primary, maxSeconds]() -> QList<OnlineSound> {
        try {
            return target->search(terms, primary, maxSeconds, searchLimit);
        } catch (...) {
            return {};
        }
    });
}

} // namespace

QCoro::Task<Outcome> local(QString original, SearchPlanner::Plan plan, QString freeText,
                           std::optional<double> maxSeconds, SoundIndex& index)
{
    auto task = local(std::move(original), std::move(plan), std::move(freeText), maxSeconds, index,
                      LanguageModel::standard());
    co_return co_await std::move(task);
}

// The texts and the plan are taken by value because the coroutine suspends: its own copies outlive
// the caller's arguments.
QCoro::Task<Outcome> local(QString original, SearchPlanner::Plan plan, QString freeText,
                           std::optional<double> maxSeconds, SoundIndex& index,
                           std::shared_ptr<LanguageModel> model)
{
    if (!index.isReady()) {
        if (std::optional<QFuture<void>> load = index.startLoadingIfNeeded())
            co_await *load;
    }

    Outcome outcome;
    outcome.plan.terms = withoutArabic(plan.terms);
    outcome.plan.primary = withoutArabic(plan.primary);
    outcome.plan.summary = plan.summary;
    QFuture<QList<OnlineSound>> first = searchIndex(index, outcome.plan.terms, outcome.plan.primary, maxSeconds);
    outcome.results = co_await first;
    if (outcome.results.size() >= SearchPlanner::fewResults || original.isEmpty())
        co_return outcome;

    // A freeText that differs from original is passed on as its translation; an equal one adds
    // nothing and is left out.
    const std::optional<QString> translation = freeText != original ? std::optional<QString>(freeText) : std::nullopt;
    auto asking = TagExpander::understand(original, translation, std::move(model));
    const std::optional<TagExpander::Understanding> answer = co_await std::move(asking);
    if (!answer)
        co_return outcome;
    // Set before the check for tags, so a reading without tags still reaches the caller.
    outcome.meaning = answer->meaning;
    if (answer->tags.isEmpty())
        co_return outcome;

    SearchPlanner::Plan widened = SearchPlanner::widened(outcome.plan, answer->tags);

    QFuture<QList<OnlineSound>> wider = searchIndex(index, widened.terms, widened.primary, maxSeconds);
    QList<OnlineSound> second = co_await wider;
    // A tie keeps the first results. A failed second search comes back as an empty list, so it can
    // never replace them.
    if (second.size() > outcome.results.size())
        outcome.results = std::move(second);
    outcome.plan = std::move(widened);
    outcome.related = answer->tags;
    co_return outcome;
}

} // namespace DiscoverSearch
