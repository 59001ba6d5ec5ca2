#include "Core/Search/SoundIndex.h"
#include "Core/Search/SoundRanker.h"
#include "IndexFixture.h"

#include <QSet>

#include <gtest/gtest.h>

using IndexFixture::file;
using IndexFixture::item;

namespace {

QStringList ids(const QList<OnlineSound>& sounds)
{
    QStringList out;
    for (const OnlineSound& s : sounds)
        out << s.id;
    return out;
}

QStringList search(const QJsonArray& items, const QStringList& terms, const QStringList& primary,
                   std::optional<double> maxSeconds, int limit = 300)
{
    SoundIndex index;
    index.install(file(items));
    return ids(index.search(terms, primary, maxSeconds, limit));
}

} // namespace

// Catches a wrong term weight or length bonus: the record of the worked example scores 25, which
// two records that score 24.99 and 25.01 (3 + 4 x popularity) pin from both sides.
TEST(SoundIndexSearch, WorkedExampleScores25)
{
    const QJsonArray items = {
        item("low", "slam", {}, 10, 5.4975),
        item("example", "Door slam hard", {"door", "wood"}, 2, 0.5),
        item("high", "slam", {}, 10, 5.5025),
    };
    EXPECT_EQ(search(items, {"door", "slam"}, {"door"}, 15), QStringList({"high", "example", "low"}));
}

// Catches failures to find or leave out records by their posting lists and length limit.
TEST(SoundIndexSearch, WhatIsFound)
{
    struct Case {
        const char* what;
        QJsonArray items;
        QStringList terms;
        std::optional<double> maxSeconds;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"a title word of two letters has no postings", {item("A", "ab cd")}, {"ab"}, std::nullopt, {}},
        {"a number in the title has no postings", {item("A", "Door Slam 2")}, {"2"}, std::nullopt, {}},
        {"title words match whatever the case of the title", {item("A", "Door Slam 2")}, {"slam"}, std::nullopt, {"A"}},
        {"tags match whatever their case", {item("A", "x", {"WHOOSH"})}, {"whoosh"}, std::nullopt, {"A"}},
        {"only whole tags and title words gather", {item("A", "whooshes", {"whooshes"})}, {"whoosh"}, std::nullopt, {}},
        {"a duration equal to the limit stays, a longer one goes",
         {item("A", "door", {}, 15), item("B", "door", {}, 15.01)}, {"door"}, 15.0, {"A"}},
        {"a hair above the limit goes, a hair below stays",
         {item("A", "door", {}, 15.0000009), item("B", "door", {}, 15.0000001)}, {"door"}, 15.0000005, {"B"}},
        {"a duration a hair above the limit goes", {item("A", "door", {}, 15.000000001)}, {"door"}, 15.0, {}},
        {"no limit keeps long sounds", {item("A", "door", {}, 120)}, {"door"}, std::nullopt, {"A"}},
        {"a 13 s ambient record matching one plain title word ends below zero",
         {item("A", "door", {"ambient"}, 13)}, {"door"}, 15.0, {}},
        {"no terms", {item("A", "door")}, {}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(search(c.items, c.terms, {}, c.maxSeconds), c.expected);
    }
}

// Catches mistakes in the second-phase rules, seen through the order of the results; where two
// records should tie, the one that comes first in the file must stay first.
TEST(SoundIndexSearch, OrderingRules)
{
    struct Case {
        const char* what;
        QJsonArray items;
        QStringList terms;
        QStringList primary;
        std::optional<double> maxSeconds;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"a tag equal to the term scores 5 even beside a longer tag holding it",
         {item("plain", "x", {"door"}), item("both", "x", {"door", "doors"})}, {"door"}, {"door"}, std::nullopt,
         {"plain", "both"}},
        {"a record tagged Door and door is listed once",
         {item("once", "x", {"door"}), item("twice", "x", {"Door", "door"})}, {"door"}, {"door"}, std::nullopt,
         {"once", "twice"}},
        {"loop and music cost 2 together, not 4",
         {item("two", "x", {"door", "loop", "music"}, 2), item("one", "x", {"door", "loop"}, 2)}, {"door"},
         {"door"}, 15.0, {"two", "one"}},
        {"without a limit, music costs nothing and length counts for nothing",
         {item("music", "x", {"door", "music"}, 120), item("short", "x", {"door", "wood"}, 1)}, {"door"}, {"door"},
         std::nullopt, {"music", "short"}},
        {"with a limit, short beats long", {item("long", "x", {"door"}, 14), item("short", "x", {"door"}, 3)},
         {"door"}, {"door"}, 15.0, {"short", "long"}},
        {"exactly 3 s gains as much as 1 s", {item("three", "x", {"door"}, 3), item("one", "x", {"door"}, 1)},
         {"door"}, {"door"}, 15.0, {"three", "one"}},
        {"exactly 6 s gains as much as 4 s", {item("six", "x", {"door"}, 6), item("four", "x", {"door"}, 4)},
         {"door"}, {"door"}, 15.0, {"six", "four"}},
        {"exactly 12 s loses as little as 7 s", {item("twelve", "x", {"door"}, 12), item("seven", "x", {"door"}, 7)},
         {"door"}, {"door"}, 15.0, {"twelve", "seven"}},
        {"a primary match outweighs a plain one", {item("plain", "slam"), item("primary", "door")},
         {"slam", "door"}, {"door"}, std::nullopt, {"primary", "plain"}},
        // "2" has no postings but is a whole word of the second title (4), only inside "22" in the first (2)
        {"a title word shorter than 3 characters still counts as a word when rescoring",
         {item("inside", "door slam 22"), item("word", "door slam 2")}, {"door", "2"}, {}, std::nullopt,
         {"word", "inside"}},
        {"a term given twice counts twice", {item("door", "door"), item("slam", "slam")}, {"slam", "door", "door"},
         {}, std::nullopt, {"door", "slam"}},
        // phase 1: first 14.5, second 11; phase 2: both 15.5, so the first phase decides
        {"equal final scores keep the first-phase order",
         {item("second", "slam", {"door"}, 8), item("first", "door", {"slam", "loop"}, 5)}, {"door", "slam"},
         {"slam"}, 15.0, {"first", "second"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(search(c.items, c.terms, c.primary, c.maxSeconds), c.expected);
    }
}

// Catches a wrong cap on the second phase: max(limit, 400) candidates are rescored.
TEST(SoundIndexSearch, SecondPhaseSeesMaxOfLimitAnd400)
{
    // 400 records gather more first-phase points (tag 12 against title word 7.5) but rescore lower
    // (13 against 14, thanks to the tag "doors" holding the term) than the late one. The 300th
    // rescores to 15 (its title holds "door" inside a word) and must rise even with a limit of 20.
    QJsonArray items;
    for (int i = 0; i < 400; ++i)
        items.append(item(i == 299 ? QString("mid") : QString("tag%1").arg(i), i == 299 ? "doorway" : "x", {"door"}));
    items.append(item("late", "door", {"doors"}));
    SoundIndex index;
    index.install(file(items));

    const QStringList top20 = ids(index.search({"door"}, {"door"}, std::nullopt, 20));
    EXPECT_EQ(top20.size(), 20);
    EXPECT_EQ(top20.first(), "mid");
    EXPECT_FALSE(top20.contains("late"));
    const QStringList top500 = ids(index.search({"door"}, {"door"}, std::nullopt, 500));
    EXPECT_EQ(top500.size(), 401);
    EXPECT_EQ(top500.mid(0, 2), QStringList({"mid", "late"}));
    EXPECT_TRUE(index.search({"door"}, {"door"}, std::nullopt, 0).isEmpty());
}

// Catches first-phase scores left over from one search spoiling the next.
TEST(SoundIndexSearch, RepeatedSearchesAgree)
{
    SoundIndex index;
    index.install(file({item("A", "door slam", {"door"}), item("B", "slam"), item("C", "door")}));
    const QList<OnlineSound> once = index.search({"door", "slam"}, {"door"}, std::nullopt, 10);
    EXPECT_EQ(ids(once), QStringList({"A", "C", "B"}));
    index.search({"slam"}, {}, 1.0, 10); // gathers candidates and drops them all by length
    EXPECT_EQ(index.search({"door", "slam"}, {"door"}, std::nullopt, 10), once);
}

// Catches the offline index and the online ranking drifting apart: both score with one function,
// so the same sounds for the same plan come out in the same order, with and without a length.
TEST(SoundIndexSearch, RanksLikeTheOnlineRanking)
{
    const QJsonArray items = {
        item("a", "Door slam hard", {"door", "wood"}, 2),
        item("b", "Slammed doors", {"doorway", "bang"}, 5),
        item("c", "Wood creak", {"Door", "loop"}, 8),
        item("d", "Bang bang", {"metal"}, 14),
        item("e", "Old door", {"music", "ambient"}, 1),
        item("f", "slam", {"doors", "wood", "bang"}, 30),
        item("g", "Kitchen door bang", {}, 4),
        item("h", "woodwork", {"slam", "bang"}, 3),
    };
    SoundIndex index;
    index.install(file(items));
    const QList<OnlineSound> sounds = index.sounds();
    const QStringList terms = {"door", "slam", "wood", "bang"};
    const QStringList primary = {"door", "slam"};
    for (const std::optional<double> maxSeconds : {std::optional<double>(), std::optional<double>(60)}) {
        const QList<OnlineSound> ranked = SoundRanker::rank(sounds, terms, primary, maxSeconds.has_value());
        QSet<double> scores;
        for (const OnlineSound& sound : ranked)
            scores.insert(SoundRanker::score(sound, terms, primary, maxSeconds.has_value()));
        // Distinct scores, so that neither order depends on how ties are broken.
        ASSERT_EQ(scores.size(), ranked.size());
        EXPECT_EQ(ids(index.search(terms, primary, maxSeconds, 300)), ids(ranked));
    }
}
