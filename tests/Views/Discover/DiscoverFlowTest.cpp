#include "Core/Common/SearchTerms.h"
#include "DiscoverFakes.h"
#include "Views/Discover/DiscoverFlow.h"

#include <QCoreApplication>
#include <QTimer>
#include <qcoro/qcorotimer.h>
#include <QTest>
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>

namespace {

class DiscoverFlowTest : public ::testing::Test {
protected:
    std::shared_ptr<Fakes> fakes = std::make_shared<Fakes>();
    DiscoverFlow flow{servicesFor(fakes)};

    void settle() { QTest::qWait(10); }
};

// Catches an older search's outcome applied after a newer one, and a blank search that searches.
TEST_F(DiscoverFlowTest, OnlyTheLatestSearchIsApplied)
{
    Gate first;
    fakes->localGates[QStringLiteral("rain")] = &first;
    fakes->localResults = sounds(30, "a");
    flow.startSearch(QStringLiteral("  rain  "));
    EXPECT_EQ(flow.original(), QStringLiteral("rain"));
    EXPECT_EQ(flow.mode(), DiscoverFlow::Mode::results(QStringLiteral("rain")));
    EXPECT_TRUE(flow.isSearching());
    fakes->localResults = sounds(30, "b");
    flow.startSearch(QStringLiteral("thunder"));
    settle();
    EXPECT_EQ(flow.localAll().first().id, QStringLiteral("b0"));
    fakes->localResults = sounds(30, "a");
    first.open();
    settle();
    EXPECT_EQ(flow.localAll().first().id, QStringLiteral("b0"));
    EXPECT_EQ(flow.mode(), DiscoverFlow::Mode::results(QStringLiteral("thunder")));

    const quint64 before = flow.generation();
    flow.startSearch(QStringLiteral(" \t "));
    EXPECT_EQ(flow.mode(), DiscoverFlow::Mode::browse());
    EXPECT_EQ(flow.generation(), before + 1);
    EXPECT_TRUE(flow.localAll().isEmpty());
    EXPECT_EQ(fakes->localCalls.size(), 2u);
}

// Catches the automatic top-up at 24 results, none at 23, and none while the index loads; and the
// credit filter counted after the count.
TEST_F(DiscoverFlowTest, AutomaticTopUpBelow24Results)
{
    struct Case {
        int results;
        bool ready;
        bool hideCredit;
        QString license;
        size_t topUps;
        qsizetype listed;
    };
    const Case cases[] = {
        {23, true, false, "cc0", 1, 23},
        {24, true, false, "cc0", 0, 24},
        {24, false, false, "cc0", 1, 24},
        {30, true, true, "by", 0, 0},
        {30, true, true, "by-nc", 0, 0}, // every licence that asks for credit
        {30, true, true, "pdm", 0, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.results);
        fakes->onlineCalls.clear();
        fakes->localResults = sounds(c.results, "s", c.license);
        fakes->indexReady = c.ready;
        fakes->hideCredit = c.hideCredit;
        flow.startSearch(QStringLiteral("door"));
        settle();
        EXPECT_EQ(fakes->onlineCalls.size(), c.topUps);
        EXPECT_EQ(flow.localAll().size(), c.listed);
    }
}

// Catches repeated ids in the list, a plan replaced while index results are listed, related words
// overwritten, and paging not following the batch.
TEST_F(DiscoverFlowTest, TopUpAppendsOnlyNewSounds)
{
    fakes->localResults = sounds(5, "s");
    fakes->online.batch.sounds = {sound("s1"), sound("n1"), sound("n1"), sound("n2")};
    fakes->online.batch.pageCount = 7;
    fakes->online.batch.nextPage = 4;
    fakes->online.plan.summary = QStringLiteral("other");
    fakes->online.suggestions = {QStringLiteral("creak")};
    flow.startSearch(QStringLiteral("door"));
    settle();
    QStringList ids;
    for (const auto& s : flow.results())
        ids << s.id;
    EXPECT_EQ(ids, (QStringList{"s0", "s1", "s2", "s3", "s4", "n1", "n2"}));
    EXPECT_EQ(flow.nextPage(), 4);
    EXPECT_EQ(flow.pageCount(), 7);
    EXPECT_NE(flow.plan().summary, QStringLiteral("other"));
    EXPECT_EQ(flow.related(), QStringList{"creak"});

    // With nothing from the index, a differing plan is taken.
    fakes->localResults.clear();
    flow.startSearch(QStringLiteral("gate"));
    settle();
    EXPECT_EQ(flow.plan().summary, QStringLiteral("other"));
}

// Catches an error shown over listed results, and none when nothing is listed.
TEST_F(DiscoverFlowTest, TopUpErrorOnlyWhenNothingIsListed)
{
    fakes->onlineError = QStringLiteral("You're offline.");
    fakes->localResults = sounds(3, "s");
    flow.startSearch(QStringLiteral("door"));
    settle();
    EXPECT_FALSE(flow.errorText());
    EXPECT_FALSE(flow.isTopUp());
    fakes->localResults.clear();
    flow.startSearch(QStringLiteral("gate"));
    settle();
    EXPECT_EQ(flow.errorText(), QStringLiteral("You're offline."));
}

// Catches a new search that is never topped up because an older top-up was running (it would show
// a wrong "nothing found").
TEST_F(DiscoverFlowTest, ANewSearchGetsItsTopUpAfterTheOlderOne)
{
    Gate slow;
    fakes->onlineGate = &slow;
    flow.startSearch(QStringLiteral("rain"));
    settle();
    ASSERT_EQ(fakes->onlineCalls.size(), 1u);
    flow.startSearch(QStringLiteral("thunder"));
    settle();
    EXPECT_EQ(fakes->onlineCalls.size(), 1u);
    fakes->onlineGate = nullptr;
    fakes->online.batch.sounds = {sound("t1")};
    slow.open();
    settle();
    ASSERT_EQ(fakes->onlineCalls.size(), 2u);
    EXPECT_EQ(fakes->onlineCalls[1].original, QStringLiteral("thunder"));
    ASSERT_EQ(flow.results().size(), 1);
    EXPECT_EQ(flow.results().first().id, QStringLiteral("t1"));
}

// Catches a spinner left on after going back during a search, and a stale outcome applied.
TEST_F(DiscoverFlowTest, BackToBrowseEndsTheSpinner)
{
    Gate gate;
    fakes->localGates[QStringLiteral("rain")] = &gate;
    fakes->localResults = sounds(30, "s");
    flow.startSearch(QStringLiteral("rain"));
    EXPECT_TRUE(flow.isSearching());
    flow.backToBrowse();
    EXPECT_FALSE(flow.isSearching());
    gate.open();
    settle();
    EXPECT_FALSE(flow.isSearching());
    EXPECT_TRUE(flow.localAll().isEmpty());
    EXPECT_EQ(flow.mode(), DiscoverFlow::Mode::browse());
}

// Catches topics that do not set the field, the length switch, the plan and the free text; the
// short-only limit; and Arabic phrases not going online through their English query.
TEST_F(DiscoverFlowTest, TopicsLengthAndArabic)
{
    Topic topic{QStringLiteral("Rain"), QStringLiteral("cloud.rain"),
                {"rain", "drizzle", "storm", "drops", "downpour", "wet"}, true};
    flow.open(topic);
    settle();
    EXPECT_EQ(flow.query(), QStringLiteral("Rain"));
    EXPECT_FALSE(flow.shortOnly());
    EXPECT_EQ(fakes->localCalls.back().plan.summary, QStringLiteral("rain, drizzle, storm, drops, downpour"));
    EXPECT_EQ(fakes->localCalls.back().freeText, QStringLiteral("rain"));
    EXPECT_FALSE(fakes->localCalls.back().maxSeconds);

    flow.open(Topic{QStringLiteral("Empty"), {}, {}, false});
    settle();
    EXPECT_TRUE(flow.shortOnly());
    EXPECT_EQ(fakes->localCalls.back().freeText, QString());
    EXPECT_EQ(fakes->localCalls.back().maxSeconds, 15.0);

    flow.startSearch(QStringLiteral("مطر"));
    settle();
    EXPECT_TRUE(fakes->localCalls.back().arabic);
    EXPECT_EQ(flow.original(), QStringLiteral("مطر"));
    EXPECT_FALSE(flow.freeText().isEmpty());
    EXPECT_FALSE(SearchTerms::containsArabic(flow.freeText()));
    ASSERT_FALSE(fakes->onlineCalls.empty());
    EXPECT_EQ(fakes->onlineCalls.back().english, flow.freeText());
}

// Catches more than three downloads at once, the three notice forms, and a selection not cleared
// when everything was already in the library.
TEST_F(DiscoverFlowTest, AddSelectedThreeAtATimeWithOneNotice)
{
    struct Case {
        QSet<QString> failing;
        QString notice;
        bool error;
    };
    const Case cases[] = {
        {{}, QStringLiteral("Added 5 sounds to your library."), false},
        {{"s1", "s3"}, QStringLiteral("Added 3 sounds. 2 couldn't be downloaded."), false},
        {{"s0", "s1", "s2", "s3"}, QStringLiteral("Added 1 sound. 4 couldn't be downloaded."), false},
        {{"s0", "s1", "s2", "s3", "s4"}, QStringLiteral("Added 0 sounds. 5 couldn't be downloaded."), true},
    };
    for (const Case& c : cases) {
        fakes->localResults = sounds(5, "s");
        flow.startSearch(QStringLiteral("door"));
        settle();
        fakes->failing = c.failing;
        fakes->notices.clear();
        fakes->mostAddsAtOnce = 0;
        flow.setSelected({"s0", "s1", "s2", "s3", "s4"});
        flow.addSelected();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !flow.bulkAdding(); }, 60000));
        ASSERT_EQ(fakes->notices.size(), 1u);
        EXPECT_EQ(fakes->notices[0].first, c.notice);
        EXPECT_EQ(fakes->notices[0].second, c.error);
        EXPECT_EQ(fakes->mostAddsAtOnce, 3);
        EXPECT_EQ(flow.selected(), c.failing);
    }

    fakes->notices.clear();
    fakes->inLibrary = {"s0", "s1"};
    flow.setSelected({"s0", "s1"});
    flow.addSelected();
    settle();
    EXPECT_TRUE(flow.selected().isEmpty());
    EXPECT_TRUE(fakes->notices.empty());
}

// Catches a sound imported twice when a bulk add starts while its own Add downloads, and a busy
// mark dropped while an add still holds it.
TEST_F(DiscoverFlowTest, BusySoundsAreNotAddedTwice)
{
    fakes->localResults = sounds(2, "s");
    flow.startSearch(QStringLiteral("door"));
    settle();
    Gate single;
    fakes->addGates[QStringLiteral("s0")] = &single;
    auto one = flow.addOne(sound("s0"));
    EXPECT_TRUE(flow.isBusy("s0"));
    flow.setSelected({"s0", "s1"});
    flow.addSelected();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !flow.bulkAdding(); }, 60000));
    EXPECT_TRUE(flow.isBusy("s0"));
    EXPECT_TRUE(flow.added().contains("s1"));
    EXPECT_FALSE(flow.added().contains("s0"));
    single.open();
    settle();
    EXPECT_FALSE(flow.isBusy("s0"));
    EXPECT_TRUE(flow.added().contains("s0"));
}

// Catches a second bulk add, chosen while the first still runs, ending in a notice of its own
// that the first one's notice then hides: the two end together with one notice for all.
TEST_F(DiscoverFlowTest, ABulkAddDuringAnotherJoinsIt)
{
    fakes->localResults = sounds(3, "s");
    flow.startSearch(QStringLiteral("door"));
    settle();
    Gate held;
    fakes->addGates[QStringLiteral("s0")] = &held;
    flow.setSelected({"s0", "s1"});
    flow.addSelected();
    settle();
    flow.setSelected({"s0", "s2"});
    flow.addSelected();
    held.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !flow.bulkAdding(); }, 60000));
    ASSERT_EQ(fakes->notices.size(), 1u);
    EXPECT_EQ(fakes->notices[0].first, QStringLiteral("Added 3 sounds to your library."));
}

// Catches repeated ids in the list and more than five library matches.
TEST_F(DiscoverFlowTest, ResultsAndLibraryMatches)
{
    EXPECT_TRUE(flow.localMatches().isEmpty());
    fakes->localResults = sounds(50, "s");
    fakes->online.batch.sounds = {sound("s45"), sound("n")};
    flow.setQuery(QStringLiteral("door"));
    flow.startSearch(QStringLiteral("door"));
    settle();
    flow.topUpFromNetwork(flow.generation());
    settle();
    EXPECT_EQ(flow.results().size(), 42); // 40 shown, s45 from the top-up, n
    flow.showMore();
    EXPECT_EQ(flow.results().size(), 51);
    EXPECT_EQ(flow.localMatches().size(), 5);
}

} // namespace
