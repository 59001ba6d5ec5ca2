#pragma once

#include "Core/Common/OnlineSound.h"
#include "Core/Search/Openverse.h"
#include "Core/Search/SearchPlanner.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Turns a search plan into a ranked batch of online sounds: several result pages at once, single-word
// searches for the typed words, a free-text fallback, de-duplication by id and ranking. Stateless.
namespace SoundFinder {

struct Batch {
    // Best first, each id once.
    QList<OnlineSound> sounds;
    // The largest page count any page reported (1 when none did); at most 12.
    int pageCount = 1;
    // Where the next call should start: the last page requested plus 1.
    int nextPage = 1;

    bool operator==(const Batch&) const = default;
};

struct Expanded {
    Batch batch;
    // The plan the batch stands for: the caller's, or the one widened by suggested tags.
    SearchPlanner::Plan plan;
    // Tags suggested for the phrase; empty when none were asked for or given.
    QStringList suggestions;

    bool operator==(const Expanded&) const = default;
};

// The English tags of a typed phrase (with its translation when it differs); nothing when there
// is no answer. The standard one asks TagExpander.
using Understand =
    std::function<QCoro::Task<std::optional<QStringList>>(QString phrase, std::optional<QString> translation)>;
Understand standardUnderstand();

// A batch for the terms from startPage (1 .. 12). Fails with Openverse::SearchError only when no
// request brought anything: offline when any request failed for lack of a connection, else busy.
QCoro::Task<Batch> find(QStringList terms, QStringList primary, QString freeText, int startPage,
                        std::optional<double> maxSeconds, Openverse::Endpoint endpoint = {},
                        Http::Cancellation cancellation = {});

// find() for the plan; on a first page with fewer than 8 sounds, asks for tags and keeps a widened
// search when it finds more. Errors of the first find() pass through; the rest fail silently.
QCoro::Task<Expanded> findExpanded(SearchPlanner::Plan plan, QString original, QString english, int startPage,
                                   std::optional<double> maxSeconds, Understand understand = standardUnderstand(),
                                   Openverse::Endpoint endpoint = {}, Http::Cancellation cancellation = {});

} // namespace SoundFinder
