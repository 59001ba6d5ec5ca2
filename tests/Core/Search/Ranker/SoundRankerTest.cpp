/*
 * Pins down how found sounds are scored and sorted. One test feeds single sounds through the score
 * function and compares exact numbers; the other ranks a small list and reads back the ids. Both
 * build their sounds with the same local helper, so only title, tags, length and id vary.
 */
#include "Core/Search/SoundRanker.h"

#include <gtest/gtest.h>

namespace {

// An empty id falls back to the title, which is enough for scoring; the ranking test passes ids
// because its titles repeat.
OnlineSound sound(const QString& title, const QStringList& tags, double duration, const QString& id = {})
{
    OnlineSound s;
    s.id = id.isEmpty() ? title : id;
    s.title = title;
    s.url = QUrl("https://example.org/a.mp3");
    s.duration = duration;
    s.license = "cc0";
    s.tags = tags;
    s.source = "freesound";
    return s;
}

} // namespace

// Catches any wrong weight, bonus or penalty of the score.
TEST(SoundRanker, Scores)
{
    struct Case {
        const char* what;
        OnlineSound sound;
        QStringList terms;
        QStringList primary;
        bool preferShort;
        double expected;
    };
    const QStringList doorSlam = {"door", "slam"};
    // With preferShort, a lone title match worth 3 shows the length steps: 3 s gives 3 + 3 = 6, 6
    // s gives 3 + 1.5 = 4.5, 12 s adds nothing and 12.5 s gives 3 - 1.5 = 1.5. The creaking loop
    // combines two deductions: 17 - 1.5 for length - 2 for its loop tag = 13.5.
    const std::vector<Case> cases = {
        {"short door slam", sound("Door Slam Heavy", {"door", "wood"}, 2), doorSlam, doorSlam, true, 32},
        {"long creaking loop", sound("Door creak loop", {"door", "loop"}, 20), doorSlam, doorSlam, true, 13.5},
        {"no terms", sound("Door", {"door"}, 5), {}, {}, false, -6},
        {"no terms, short", sound("Door", {"door"}, 2), {}, {}, true, -3},
        {"nothing matches", sound("Bell", {"ring"}, 8), doorSlam, {}, false, -6},
        // 2 inside a tag, halved as a plain term, plus 1 for the match
        {"a term inside a longer tag", sound("x", {"whooshes"}, 8), {"whoosh"}, {}, false, 2},
        {"a term inside a longer title word", sound("whooshes", {}, 8), {"whoosh"}, {}, false, 2},
        {"a hyphen separates title words", sound("door-slam", {}, 8), {"slam"}, {}, false, 3},
        {"tags and titles are compared in lower case", sound("DOOR", {"Door"}, 8), {"door"}, {"door"}, false, 17},
        {"exact tag beside a longer tag", sound("x", {"door", "doors"}, 8), {"door"}, {}, false, 3.5},
        {"3 s", sound("door", {}, 3), {"door"}, {}, true, 6},
        {"6 s", sound("door", {}, 6), {"door"}, {}, true, 4.5},
        {"12 s", sound("door", {}, 12), {"door"}, {}, true, 3},
        {"12.5 s", sound("door", {}, 12.5), {"door"}, {}, true, 1.5},
        {"length ignored without preferShort", sound("door", {}, 1), {"door"}, {}, false, 3},
        {"loop and music cost 2 once", sound("door", {"Loop", "music"}, 8), {"door"}, {}, true, 1},
        {"unwanted tags ignored without preferShort", sound("door", {"loop"}, 8), {"door"}, {}, false, 3},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(SoundRanker::score(c.sound, c.terms, c.primary, c.preferShort), c.expected) << c.what;
}

// Catches an unstable or ascending sort, or sounds dropped from the ranking.
TEST(SoundRanker, RankOrdersByScoreAndKeepsTies)
{
    // All last 8 s, so length cannot separate them: b ties with e, and a with c.
    const QList<OnlineSound> sounds = {
        sound("bell", {}, 8, "a"), sound("door", {}, 8, "b"), sound("bell", {}, 8, "c"),
        sound("door slam", {"door"}, 8, "d"), sound("door", {}, 8, "e"),
    };
    QStringList order;
    for (const OnlineSound& s : SoundRanker::rank(sounds, {"door"}, {"door"}, false))
        order << s.id;
    // The bells match nothing yet stay in the list, last and in input order.
    EXPECT_EQ(order, QStringList({"d", "b", "e", "a", "c"}));

    // Without terms every sound scores the same, so the input order must survive.
    order.clear();
    for (const OnlineSound& s : SoundRanker::rank(sounds, {}, {}, true))
        order << s.id;
    EXPECT_EQ(order, QStringList({"a", "b", "c", "d", "e"}));
}
