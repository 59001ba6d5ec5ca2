/*
 * Gathers online sounds for a search plan by sending several requests to Openverse side by side,
 * then merging and ranking what arrived. fetchInto() puts its page, or a count of its offline
 * failure, into a Gathered shared by one round of requests, so find() can await them all and judge
 * afterwards whether anything came. findExpanded() runs find() once and, when a first page is
 * thin, again with a plan widened by suggested tags.
 */
#include "Core/Search/SoundFinder.h"

#include "AI/TagExpander.h"
#include "Core/Search/SoundRanker.h"

#include <QSet>

#include <algorithm>
#include <memory>

namespace SoundFinder {

namespace {

// With at least this many sounds that match a term, the batch holds only those.
constexpr int enoughRelevant = 8;

// Pages gathered in the order they complete, and how many requests failed for lack of a connection.
struct Gathered {
    QList<SearchPage> pages;
    int offlineFailures = 0;
};

void noteFailure(Gathered& gathered, std::exception_ptr error)
{
    if (Openverse::classify(error).kind() == Openverse::SearchError::Kind::offline)
        ++gathered.offlineFailures;
}

// Ends normally even when the request fails, so a failed page costs the batch only that page.
// gathered is held by shared_ptr, so it lives as long as a request that may still write to it.
QCoro::Task<> fetchInto(std::shared_ptr<Gathered> gathered, std::optional<QString> query, QStringList tags,
                        int number, std::optional<double> maxSeconds, Openverse::Endpoint endpoint,
                        Http::Cancellation cancellation)
{
    std::exception_ptr error;
    try {
        auto paging = Openverse::page(std::move(query), std::move(tags), number, maxSeconds, std::move(endpoint),
                                      std::move(cancellation));
        SearchPage page = co_await std::move(paging);
        gathered->pages.append(std::move(page));
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        noteFailure(*gathered, error);
}

} // namespace

Understand standardUnderstand()
{
    return [](QString phrase, std::optional<QString> translation) -> QCoro::Task<std::optional<QStringList>> {
        auto answering = TagExpander::understand(std::move(phrase), std::move(translation));
        const auto understanding = co_await std::move(answering);
        if (!understanding)
            co_return std::nullopt;
        co_return understanding->tags;
    };
}

QCoro::Task<Batch> find(QStringList terms, QStringList primary, QString freeText, int startPage,
                        std::optional<double> maxSeconds, Openverse::Endpoint endpoint,
                        Http::Cancellation cancellation)
{
    startPage = std::max(1, startPage);
    // Past the last page no request is sent, and nextPage stays at startPage, so repeating the
    // call gives the same empty batch.
    if (startPage > Openverse::maxPages)
        co_return Batch{{}, 1, startPage};
    // Three pages a call, cut off at the limit: with a limit of 12, a start at 11 asks for pages
    // 11 and 12 and leaves nextPage at 13.
    const int lastPage = std::min(startPage + 2, Openverse::maxPages);

    struct Ask {
        QStringList tags;
        int page;
    };
    QList<Ask> asks;
    for (int number = startPage; number <= lastPage; ++number)
        asks.append({terms, number});
    // A single typed word, or more than three, adds no requests of its own; two words make 3 + 2 =
    // 5 requests, three make 6.
    if (startPage == 1 && (primary.size() == 2 || primary.size() == 3)) {
        for (const QString& word : primary)
            asks.append({QStringList{word}, 1});
    }

    // Every request starts at once; each adds its page when it completes.
    auto gathered = std::make_shared<Gathered>();
    // A QCoro task runs as soon as it is created, so filling this vector starts the requests and
    // the loop after it only waits for them.
    std::vector<QCoro::Task<>> running;
    running.reserve(size_t(asks.size()));
    for (const Ask& ask : asks)
        running.push_back(fetchInto(gathered, std::nullopt, ask.tags, ask.page, maxSeconds, endpoint, cancellation));
    for (auto& task : running)
        co_await std::move(task);

    QList<OnlineSound> collected;
    std::optional<int> pageCount;
    for (const SearchPage& page : std::as_const(gathered->pages)) {
        collected += page.sounds;
        pageCount = std::max(pageCount.value_or(page.pageCount), page.pageCount);
    }
    // An empty page counts as arrived: a search that matched nothing gives an empty batch, not an
    // error.
    const bool tagPageArrived = !gathered->pages.isEmpty();

    int offlineFailures = gathered->offlineFailures;
    // The count is taken before duplicates are removed, so a sound found by two requests counts
    // twice: 5 entries bring the free-text search, 6 do not.
    if (startPage == 1 && collected.size() <= 5 && !freeText.isEmpty()) {
        auto fallback = std::make_shared<Gathered>();
        auto fetching = fetchInto(fallback, freeText, {}, 1, maxSeconds, endpoint, cancellation);
        co_await std::move(fetching);
        if (!fallback->pages.isEmpty()) {
            const SearchPage& page = fallback->pages.first();
            collected += page.sounds;
            pageCount = std::max(pageCount.value_or(1), page.pageCount);
        }
        offlineFailures += fallback->offlineFailures;
    }

    if (!tagPageArrived && collected.isEmpty()) {
        // Nothing came back. When any request failed for lack of a connection (a name that did
        // not resolve, a network that is down), the others' time-outs or refusals are that too:
        // say offline. Otherwise the service is taken to be busy.
        throw Openverse::SearchError(offlineFailures > 0 ? Openverse::SearchError::Kind::offline
                                                         : Openverse::SearchError::Kind::busy);
    }

    QList<OnlineSound> unique;
    QSet<QString> seen;
    // The first copy of an id wins, and tag pages lie in order of completion, so which copy stays
    // can differ between runs.
    for (const OnlineSound& sound : std::as_const(collected)) {
        if (!seen.contains(sound.id)) {
            seen.insert(sound.id);
            unique.append(sound);
        }
    }

    const QList<OnlineSound> ranked = SoundRanker::rank(unique, terms, primary, maxSeconds.has_value());
    QList<OnlineSound> relevant;
    for (const OnlineSound& sound : ranked) {
        if (SoundRanker::score(sound, terms, {}, false) > 0)
            relevant.append(sound);
    }

    Batch batch;
    // With 7 matches among 30 sounds all 30 are returned, with 8 only those 8; both lists keep the
    // ranked order.
    batch.sounds = relevant.size() >= enoughRelevant ? relevant : ranked;
    batch.pageCount = pageCount.value_or(1);
    batch.nextPage = lastPage + 1;
    co_return batch;
}

QCoro::Task<Expanded> findExpanded(SearchPlanner::Plan plan, QString original, QString english, int startPage,
                                   std::optional<double> maxSeconds, Understand understand,
                                   Openverse::Endpoint endpoint, Http::Cancellation cancellation)
{
    auto finding = find(plan.terms, plan.primary, english, startPage, maxSeconds, endpoint, cancellation);
    const Batch first = co_await std::move(finding);
    // Only a first page is widened, as the second search starts at page 1 again. An empty
    // understand function turns widening off.
    if (startPage != 1 || first.sounds.size() >= SearchPlanner::fewResults || !understand)
        co_return Expanded{first, plan, {}};

    std::optional<QString> translation;
    if (english != original)
        translation = english;
    auto asking = understand(original, translation);
    const std::optional<QStringList> answer = co_await std::move(asking);
    const QStringList tags = answer.value_or(QStringList{});
    if (tags.isEmpty())
        co_return Expanded{first, plan, {}};

    const SearchPlanner::Plan widened = SearchPlanner::widened(plan, tags);

    std::optional<Batch> second;
    try {
        auto wider = find(widened.terms, widened.primary, english, 1, maxSeconds, endpoint, cancellation);
        second = co_await std::move(wider);
    } catch (...) {
    }

    // A tie keeps the first batch. The widened plan and the tags are returned whichever batch is
    // kept.
    const Batch& kept = second && second->sounds.size() > first.sounds.size() ? *second : first;
    co_return Expanded{kept, widened, tags};
}

} // namespace SoundFinder
