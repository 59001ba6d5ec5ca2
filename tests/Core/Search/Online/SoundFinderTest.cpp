#include "Core/Search/SoundFinder.h"
#include "support/Settle.h"
#include "support/FakeHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using SoundFinderTest = NetworkTest;

using Request = FakeHttpServer::Request;
using Response = FakeHttpServer::Response;
using Kind = Openverse::SearchError::Kind;

// A result about dogs (it scores for the term "dog") or about nothing in particular.
QJsonObject sound(const QString& id, bool aboutDogs)
{
    QJsonObject o{{"id", id}, {"title", aboutDogs ? "dog " + id : "noise " + id},
                  {"url", "https://cdn.example/" + id + ".mp3"}};
    if (aboutDogs)
        o.insert("tags", QJsonArray{QJsonObject{{"name", "dog"}}});
    return o;
}

Response pageOf(const QList<QJsonObject>& sounds, int pageCount = 3)
{
    QJsonArray results;
    for (const auto& s : sounds)
        results.append(s);
    return Response::json(QJsonDocument(QJsonObject{{"results", results}, {"page_count", pageCount}}));
}

// Answers every search from a table keyed by "tags|q|page"; anything else is an empty page.
void serve(FakeHttpServer& server, std::map<QString, Response> table)
{
    server.on("GET", "/v1/audio/", [table](const Request& r) {
        const QString key = r.queryValue("tags") + '|' + r.queryValue("q") + '|' + r.queryValue("page");
        const auto it = table.find(key);
        return it != table.end() ? it->second : pageOf({}, 1);
    });
}

Openverse::Endpoint endpointOf(const FakeHttpServer& server)
{
    return {.base = server.baseUrl()};
}

// The searches the server saw, as "tags|q|page".
std::multiset<QString> searches(const FakeHttpServer& server)
{
    std::multiset<QString> out;
    for (const auto& r : server.requests())
        out.insert(r.queryValue("tags") + '|' + (r.query.hasQueryItem("q") ? "q=" + r.queryValue("q") : "") + '|'
                   + r.queryValue("page"));
    return out;
}

QStringList idsOf(const QList<OnlineSound>& sounds)
{
    QStringList ids;
    for (const auto& s : sounds)
        ids.append(s.id);
    return ids;
}

// Catches the wrong pages or single-word searches being asked for, and a wrong next page.
TEST_F(SoundFinderTest, RequestsPagesAndSingleWordSearches)
{
    struct Row {
        int start;
        QStringList primary;
        std::multiset<QString> expected;
        int nextPage;
    };
    const Row rows[] = {
        {1, {"dog"}, {"|q=bark|1", "dog,bark||1", "dog,bark||2", "dog,bark||3"}, 4},
        {1, {"dog", "bark"}, {"dog,bark||1", "dog,bark||2", "dog,bark||3", "dog||1", "bark||1", "|q=bark|1"}, 4},
        {1, {"dog", "bark", "loud"}, {"dog,bark||1", "dog,bark||2", "dog,bark||3", "dog||1", "bark||1", "loud||1", "|q=bark|1"}, 4},
        {1, {"a", "b", "c", "d"}, {"dog,bark||1", "dog,bark||2", "dog,bark||3", "|q=bark|1"}, 4},
        {4, {"dog", "bark"}, {"dog,bark||4", "dog,bark||5", "dog,bark||6"}, 7},
        {11, {}, {"dog,bark||11", "dog,bark||12"}, 13},
        {12, {}, {"dog,bark||12"}, 13},
    };
    for (const Row& row : rows) {
        FakeHttpServer server;
        serve(server, {});
        const auto outcome = settle(SoundFinder::find({"dog", "bark"}, row.primary, "bark", row.start, std::nullopt,
                                                      endpointOf(server)));
        ASSERT_TRUE(outcome.value) << row.start;
        // Nothing is found, so a first page is followed by the free-text search.
        EXPECT_EQ(searches(server), row.expected) << "start " << row.start;
        EXPECT_EQ(outcome.value->nextPage, row.nextPage);
        EXPECT_EQ(outcome.value->pageCount, 1);
        EXPECT_TRUE(outcome.value->sounds.isEmpty());
    }

    // A plan without terms asks with neither tags nor a query; nothing can score, so every sound
    // found stays in the batch.
    FakeHttpServer server;
    serve(server, {{"||1", pageOf({sound("a", true), sound("b", false)})}});
    const auto bare = settle(SoundFinder::find({}, {}, "", 1, std::nullopt, endpointOf(server)));
    ASSERT_TRUE(bare.value);
    EXPECT_EQ(searches(server), (std::multiset<QString>{"||1", "||2", "||3"}));
    for (const auto& request : server.requests())
        EXPECT_EQ(request.queryKeys(), QStringList({"license", "source", "page_size", "page"}));
    EXPECT_EQ(idsOf(bare.value->sounds), QStringList({"a", "b"}));
}

// Catches page requests sent one after another instead of all at once.
TEST_F(SoundFinderTest, SendsItsRequestsAtOnce)
{
    FakeHttpServer server;
    server.on("GET", "/v1/audio/", pageOf({}, 1).withDelay(30000));
    Http::Cancellation cancellation;
    auto running = SoundFinder::find({"dog"}, {"dog", "cat"}, "", 1, std::nullopt, endpointOf(server), cancellation);
    // Every answer is held back, so three pages and two single words are all in only when they
    // went out together.
    EXPECT_TRUE(server.waitForRequests(5, 15000));
    cancellation.cancel();
    EXPECT_TRUE(settle(std::move(running)).errorAs<Openverse::SearchError>());
}

// Catches the free-text fallback firing at the wrong count, or its sounds and page count being lost.
TEST_F(SoundFinderTest, FreeTextFallbackAtFiveNotSix)
{
    for (int found : {5, 6}) {
        QList<QJsonObject> tagSounds;
        for (int i = 0; i < found; ++i)
            tagSounds.append(sound(QStringLiteral("t%1").arg(i), true));
        FakeHttpServer server;
        serve(server, {{"dog||1", pageOf(tagSounds, 2)}, {"|dog barking|1", pageOf({sound("free", true)}, 9)}});

        const auto outcome =
            settle(SoundFinder::find({"dog"}, {"dog"}, "dog barking", 1, std::nullopt, endpointOf(server)));
        ASSERT_TRUE(outcome.value);
        const bool fellBack = found == 5;
        EXPECT_EQ(searches(server).count("|q=dog barking|1"), fellBack ? 1u : 0u) << found;
        EXPECT_EQ(outcome.value->sounds.size(), found + (fellBack ? 1 : 0));
        EXPECT_EQ(outcome.value->pageCount, fellBack ? 9 : 2);
    }

    // Nothing found and no free text: an empty batch, not a failure.
    FakeHttpServer server;
    serve(server, {});
    const auto empty = settle(SoundFinder::find({"dog"}, {}, "", 1, std::nullopt, endpointOf(server)));
    ASSERT_TRUE(empty.value);
    EXPECT_TRUE(empty.value->sounds.isEmpty());
    EXPECT_EQ(empty.value->pageCount, 1);
}

// Catches a sound on two pages being kept twice, and the relevance cut applied below eight.
TEST_F(SoundFinderTest, DeduplicatesAndKeepsRelevantFromEight)
{
    for (int relevantCount : {7, 8}) {
        QList<QJsonObject> first;
        QList<QJsonObject> second;
        for (int i = 0; i < relevantCount; ++i)
            first.append(sound(QStringLiteral("dog%1").arg(i), true));
        for (int i = 0; i < 20 - relevantCount; ++i)
            second.append(sound(QStringLiteral("other%1").arg(i), false));
        second.append(sound("dog0", true)); // again, on another page
        FakeHttpServer server;
        serve(server, {{"dog||1", pageOf(first)}, {"dog||2", pageOf(second)}});

        const auto outcome = settle(SoundFinder::find({"dog"}, {}, "", 1, std::nullopt, endpointOf(server)));
        ASSERT_TRUE(outcome.value);
        const QStringList ids = idsOf(outcome.value->sounds);
        EXPECT_EQ(ids.count("dog0"), 1);
        EXPECT_EQ(ids.size(), relevantCount == 8 ? 8 : 20) << relevantCount;
        // Ranked: the relevant sounds come first.
        for (int i = 0; i < relevantCount; ++i)
            EXPECT_TRUE(ids.at(i).startsWith("dog")) << ids.join(',').toStdString();
    }
}

// Catches total failure reported as success, or a dead connection blamed on a busy service.
TEST_F(SoundFinderTest, FailsOnlyWhenNothingCameBack)
{
    FakeHttpServer server;
    server.on("GET", "/v1/audio/", Response::statusOnly(500));
    const auto busy = settle(SoundFinder::find({"dog"}, {"dog", "cat"}, "dog", 1, std::nullopt, endpointOf(server)));
    ASSERT_TRUE(busy.errorAs<Openverse::SearchError>());
    EXPECT_EQ(busy.errorAs<Openverse::SearchError>()->kind(), Kind::busy);

    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const QUrl closed(QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()));
    probe.close();
    const auto offline = settle(SoundFinder::find({"dog"}, {}, "dog", 1, std::nullopt, {.base = closed}));
    ASSERT_TRUE(offline.errorAs<Openverse::SearchError>());
    EXPECT_EQ(offline.errorAs<Openverse::SearchError>()->kind(), Kind::offline);

    // One page failing among others is dropped silently.
    FakeHttpServer partly;
    serve(partly, {{"dog||1", pageOf({sound("a", true)})}, {"dog||2", Response::statusOnly(429)}});
    const auto some = settle(SoundFinder::find({"dog"}, {}, "", 1, std::nullopt, endpointOf(partly)));
    ASSERT_TRUE(some.value);
    EXPECT_EQ(idsOf(some.value->sounds), QStringList({"a"}));
}

// Catches a search with no network called busy: one request's address did not resolve (or was
// refused) while the others were answered 429 or 503, in either order, and the search said
// "The free sound search is busy right now…".
TEST_F(SoundFinderTest, AnyRequestWithoutANetworkMakesTheSearchOffline)
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const QString refused = QStringLiteral("http://127.0.0.1:%1/v1/audio/").arg(probe.serverPort());
    probe.close();
    struct Case {
        QString nowhere; // where the first page's request is sent on to
        int status;      // the other pages' answer
        bool offlineLast;
    };
    std::vector<Case> cases;
    for (const QString& nowhere : {QStringLiteral("http://openverse.invalid/v1/audio/"), refused})
        for (const int status : {429, 503})
            for (const bool offlineLast : {false, true})
                cases.push_back({nowhere, status, offlineLast});
    for (const Case& c : cases) {
        SCOPED_TRACE((c.nowhere + QStringLiteral(" %1 %2").arg(c.status).arg(c.offlineLast)).toStdString());
        FakeHttpServer server;
        const int offlineDelay = c.offlineLast ? 300 : 0;
        const int busyDelay = c.offlineLast ? 0 : 300;
        const Response away = Response::statusOnly(302).withHeader("Location", c.nowhere.toUtf8()).withDelay(offlineDelay);
        const Response busy = Response::statusOnly(c.status).withDelay(busyDelay);
        serve(server, {{"dog||1", away}, {"dog||2", busy}, {"dog||3", busy}});
        const auto out = settle(SoundFinder::find({"dog"}, {}, "", 1, std::nullopt, endpointOf(server)));
        ASSERT_TRUE(out.errorAs<Openverse::SearchError>());
        EXPECT_EQ(out.errorAs<Openverse::SearchError>()->kind(), Kind::offline);
        EXPECT_EQ(out.errorAs<Openverse::SearchError>()->sentence(),
                  QStringLiteral("You're offline. Your downloaded library still works."));
        // Each page is asked; the network layer may send a request again on a connection the
        // server closed, so a page is counted once.
        std::set<QString> pages;
        for (const auto& request : server.requests())
            pages.insert(request.query.queryItemValue(QStringLiteral("page")));
        EXPECT_EQ(pages, (std::set<QString>{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    }
}

// Catches the language model being asked when it must not be, and the widened search's outcome
// being applied wrongly.
TEST_F(SoundFinderTest, FindExpandedWidensSmallFirstPages)
{
    int asked = 0;
    std::optional<QString> translationSeen;
    auto understand = [&](QStringList tags) {
        return [&asked, &translationSeen, tags](QString, std::optional<QString> translation)
                   -> QCoro::Task<std::optional<QStringList>> {
            ++asked;
            translationSeen = translation;
            co_return tags;
        };
    };
    const SearchPlanner::Plan plan{{"dog"}, {"dog"}, "dog"};

    // Page 2, or 8 sounds on page 1: the model is left alone.
    {
        QList<QJsonObject> eight;
        for (int i = 0; i < 8; ++i)
            eight.append(sound(QStringLiteral("d%1").arg(i), true));
        FakeHttpServer server;
        serve(server, {{"dog||1", pageOf(eight)}, {"dog||2", pageOf({sound("p2", true)})}});
        const auto full = settle(SoundFinder::findExpanded(plan, "كلب", "dog", 1, std::nullopt,
                                                           understand({"puppy"}), endpointOf(server)));
        const auto later = settle(SoundFinder::findExpanded(plan, "كلب", "dog", 2, std::nullopt,
                                                            understand({"puppy"}), endpointOf(server)));
        ASSERT_TRUE(full.value && later.value);
        EXPECT_EQ(asked, 0);
        EXPECT_EQ(full.value->plan, plan);
        EXPECT_TRUE(later.value->suggestions.isEmpty());
    }

    // A small first page: the widened search replaces it when it finds more.
    {
        FakeHttpServer server;
        serve(server, {{"dog||1", pageOf({sound("d1", true)})},
                       {"dog,puppy,canine,hound||1", pageOf({sound("w1", true), sound("w2", true)})}});
        const auto out = settle(SoundFinder::findExpanded(plan, "كلب", "dog", 1, std::nullopt,
                                                          understand({"dog", "puppy", "canine", "hound"}),
                                                          endpointOf(server)));
        ASSERT_TRUE(out.value);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(translationSeen, std::optional<QString>("dog"));
        EXPECT_EQ(out.value->plan.terms, QStringList({"dog", "puppy", "canine", "hound"}));
        EXPECT_EQ(out.value->plan.primary, QStringList({"dog", "puppy", "canine"}));
        EXPECT_EQ(out.value->plan.summary, QStringLiteral("dog, puppy, canine, hound"));
        EXPECT_EQ(out.value->suggestions, QStringList({"dog", "puppy", "canine", "hound"}));
        EXPECT_TRUE(idsOf(out.value->batch.sounds).contains("w1"));
    }

    // The widened search finds no more (a tie): the first batch stays, with the widened plan.
    {
        FakeHttpServer server;
        serve(server, {{"dog||1", pageOf({sound("d1", true)})}});
        asked = 0;
        const auto out = settle(SoundFinder::findExpanded(plan, "dog", "dog", 1, std::nullopt,
                                                          understand({"puppy"}), endpointOf(server)));
        ASSERT_TRUE(out.value);
        EXPECT_EQ(translationSeen, std::nullopt);
        EXPECT_EQ(idsOf(out.value->batch.sounds), QStringList({"d1"}));
        EXPECT_EQ(out.value->plan.terms, QStringList({"dog", "puppy"}));
        EXPECT_EQ(out.value->suggestions, QStringList({"puppy"}));
    }

    // No answer from the model: the caller's plan, no suggestions.
    {
        FakeHttpServer server;
        serve(server, {{"dog||1", pageOf({sound("d1", true)})}});
        const auto out = settle(SoundFinder::findExpanded(
            plan, "dog", "dog", 1, std::nullopt,
            [](QString, std::optional<QString>) -> QCoro::Task<std::optional<QStringList>> { co_return std::nullopt; },
            endpointOf(server)));
        ASSERT_TRUE(out.value);
        EXPECT_EQ(out.value->plan, plan);
        EXPECT_TRUE(out.value->suggestions.isEmpty());
    }

    // A failing first search passes its error through.
    FakeHttpServer down;
    down.on("GET", "/v1/audio/", Response::statusOnly(429));
    const auto failed = settle(SoundFinder::findExpanded(plan, "dog", "dog", 1, std::nullopt, understand({"x"}),
                                                         endpointOf(down)));
    ASSERT_TRUE(failed.errorAs<Openverse::SearchError>());
    EXPECT_EQ(failed.errorAs<Openverse::SearchError>()->kind(), Kind::busy);
}

} // namespace
