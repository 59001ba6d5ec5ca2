/*
 * Runs the Studio's default Discover searches, offline and online, reduces each outcome to a plain
 * list of sounds and words the failure of an online one.
 */
#include "Views/Studio/StudioServices.h"

#include "Core/Search/DiscoverSearch.h"
#include "Core/Search/Openverse.h"
#include "Core/Search/SearchPlanner.h"
#include "Core/Search/SoundIndex.h"

QCoro::Task<QList<OnlineSound>> StudioServices::searchOffline(QString original, QString freeText, bool arabic,
                                                              std::optional<double> maxSeconds)
{
    // The offline index holds no Arabic records to prefer, so the search does not take arabic.
    Q_UNUSED(arabic);
    // The plan comes from freeText alone; original goes to the search beside it.
    const SearchPlanner::Plan plan = SearchPlanner::plan(freeText);
    auto searching = DiscoverSearch::local(original, plan, freeText, maxSeconds, SoundIndex::shared());
    const DiscoverSearch::Outcome outcome = co_await searching;
    co_return outcome.results;
}

QCoro::Task<QList<OnlineSound>> StudioServices::searchOnline(QString freeText, std::optional<double> maxSeconds)
{
    // Asks for one page. An error thrown while it is awaited reaches the caller, who can hand it
    // to searchFailure.
    auto paging = Openverse::page(freeText, {}, 1, maxSeconds);
    const auto page = co_await paging;
    co_return page.sounds;
}

QString StudioServices::searchFailure(std::exception_ptr error) const
{
    return Openverse::classify(error).sentence();
}
