#include "Printers.h"

#include "Core/Search/SearchPlanner.h"
#include "Core/Search/Topics.h"
#include "support/CaseNames.h"

#include <QSet>
#include <QtConcurrent>
#include <gtest/gtest.h>

namespace {

QStringList words(const char* spaceSeparated)
{
    return QString::fromUtf8(spaceSeparated).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

// Catches a lost or shifted row in the planner's tables, or a repeated key overriding the first.
TEST(SearchPlannerTables, HaveTheirRowCounts)
{
    EXPECT_EQ(SearchPlanner::stopWordRows().size(), 13u);
    EXPECT_EQ(SearchPlanner::stopWords().size(), 13);
    EXPECT_EQ(SearchPlanner::intentPairs().size(), 109u);
    EXPECT_EQ(SearchPlanner::intents().size(), 108);
    EXPECT_STREQ(SearchPlanner::intentPairs()[93].key, "knock");
    EXPECT_STREQ(SearchPlanner::intentPairs()[101].key, "knock");
    EXPECT_EQ(SearchPlanner::intents().value(QStringLiteral("hungry")),
              words("stomach growl belly eating chewing munch slurp"));
    EXPECT_EQ(SearchPlanner::intents().value(QStringLiteral("storm")), words("storm thunder rain"));
}

struct VariantCase {
    const char* word;
    const char* expected;
};

class Variants : public testing::TestWithParam<VariantCase> {};

// Catches stems cut at the wrong length limit or by the wrong rule.
TEST_P(Variants, AddsAtMostOneStem)
{
    EXPECT_EQ(SearchPlanner::variants(QString::fromUtf8(GetParam().word)), words(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(SearchPlanner, Variants, testing::Values(
    VariantCase{"running", "running runn"},
    VariantCase{"crashes", "crashes crash"},
    VariantCase{"birds", "birds bird"},
    VariantCase{"ring", "ring"},          // short "ing": goes on to the other rules
    VariantCase{"swing", "swing"},        // 5 characters: not rule 1
    VariantCase{"things", "things thing"},
    VariantCase{"goes", "goes goe"},      // too short for "es", long enough for "s"
    VariantCase{"bus", "bus"},
    VariantCase{"boxes", "boxes box"}),
    CaseNames::of(&VariantCase::word));

struct PlanCase {
    const char* query;
    const char* terms;
    const char* primary;
};

class Plan : public testing::TestWithParam<PlanCase> {};

// Catches intents looked up by stem, the phrase rule missing, stop words kept, the wrong term
// order, duplicates, or the cut to 8 applied to primary too.
TEST_P(Plan, PlansTheQuery)
{
    const PlanCase& c = GetParam();
    const SearchPlanner::Plan plan = SearchPlanner::plan(QString::fromUtf8(c.query));
    EXPECT_EQ(plan.terms, words(c.terms)) << c.query;
    EXPECT_EQ(plan.primary, words(c.primary)) << c.query;
    EXPECT_EQ(plan.summary, plan.terms.mid(0, 5).join(QStringLiteral(", ")));
}

INSTANTIATE_TEST_SUITE_P(SearchPlanner, Plan, testing::Values(
    PlanCase{"fight", "fight punch kick hit combat", "fight"},
    PlanCase{"fighting", "fight punch kick hit combat", "fighting fight"},
    PlanCase{"kung fu", "kung fu kungfu kick punch whoosh", "kung fu"},
    PlanCase{"sad crying baby", "sad crying cry baby fail trombone sigh sob", "sad crying cry baby"},
    PlanCase{"hungry", "stomach growl belly eating chewing munch slurp", "hungry"},
    PlanCase{"Whoosh!", "whoosh swoosh", "whoosh"},
    PlanCase{"sword fight", "sword fight combat punch kick hit", "sword fight"},
    PlanCase{"swordfight", "sword fight combat", "swordfight"},
    PlanCase{"explosions", "explosions explosion", "explosions explosion"},
    PlanCase{"level-up don't", "level-up don t", "level-up don t"},
    PlanCase{"The SOUND of rain and rain", "rain storm", "rain"},
    PlanCase{"صوت باب", "صوت باب", "صوت باب"},
    PlanCase{"", "", ""},
    PlanCase{"  \t ", "", ""},
    // Long queries keep 8 terms but every typed word and stem.
    PlanCase{"dogs cats birds horses cows frogs",
             "dogs dog cats cat birds bird horses hors",
             "dogs dog cats cat birds bird horses hors cows cow frogs frog"}),
    CaseNames::of(&PlanCase::query));

// Catches a query of filler words planned as nothing at all, or with its words as primary.
TEST(SearchPlanner, StopWordsOnlyKeepTheQueryAsTheOneTerm)
{
    const SearchPlanner::Plan effects = SearchPlanner::plan(QStringLiteral("Sound Effects"));
    EXPECT_EQ(effects.terms, QStringList{QStringLiteral("sound effects")});
    EXPECT_TRUE(effects.primary.isEmpty());
    EXPECT_EQ(effects.summary, QStringLiteral("sound effects"));

    const SearchPlanner::Plan free = SearchPlanner::plan(QStringLiteral("free sfx"));
    EXPECT_EQ(free.terms, QStringList{QStringLiteral("free sfx")});
    EXPECT_TRUE(free.primary.isEmpty());

    // Punctuation alone is no word either, so the text itself stands.
    EXPECT_EQ(SearchPlanner::plan(QStringLiteral("!!")).terms, QStringList{QStringLiteral("!!")});
}

// Catches a summary of more than five terms or with the wrong separator.
TEST(SearchPlanner, SummaryJoinsTheFirstFiveTerms)
{
    EXPECT_EQ(SearchPlanner::plan(QStringLiteral("hungry")).summary,
              QStringLiteral("stomach, growl, belly, eating, chewing"));
    EXPECT_EQ(SearchPlanner::plan(QStringLiteral("")).summary, QString());
}

// Catches planning that depends on shared mutable state (first use from several threads).
TEST(SearchPlanner, IsDeterministicAcrossThreads)
{
    const QStringList queries{QStringLiteral("sad crying baby"), QStringLiteral("kung fu"),
                              QStringLiteral("hungry"), QStringLiteral("birds")};
    QList<SearchPlanner::Plan> expected;
    for (const QString& q : queries)
        expected.append(SearchPlanner::plan(q));
    QStringList many;
    for (int i = 0; i < 50; ++i)
        many += queries;
    const QList<SearchPlanner::Plan> plans =
        QtConcurrent::blockingMapped(many, [](const QString& q) { return SearchPlanner::plan(q); });
    for (qsizetype i = 0; i < plans.size(); ++i)
        EXPECT_EQ(plans[i], expected[i % queries.size()]);
}

// Catches a lost, reordered or mistyped Discover tile.
TEST(Topics, AllThirteenInOrder)
{
    const QList<Topic>& all = Topics::all();
    QStringList titles;
    for (const Topic& t : all) {
        titles.append(t.title);
        EXPECT_FALSE(t.anyLength) << t.title.toStdString();
        EXPECT_EQ(t.id(), t.title);
    }
    EXPECT_EQ(titles, (QStringList{
        QStringLiteral("Fighting & Action"), QStringLiteral("Impacts & Booms"),
        QStringLiteral("Transitions & Whooshes"), QStringLiteral("Gaming"),
        QStringLiteral("Comedy & Cartoon"), QStringLiteral("Horror & Suspense"),
        QStringLiteral("Reactions & Crowds"), QStringLiteral("UI & Notifications"),
        QStringLiteral("Cinematic & Trailer"), QStringLiteral("Magic & Sparkle"),
        QStringLiteral("Nature & Weather"), QStringLiteral("Vehicles"), QStringLiteral("Everyday Foley")}));
    ASSERT_EQ(all.size(), 13);
    EXPECT_EQ(all[0].symbol, QStringLiteral("figure.boxing"));
    EXPECT_EQ(all[0].terms, words("punch fight kick hit combat sword whip"));
    EXPECT_EQ(all[3].terms, words("game 8bit coin powerup arcade level-up"));
    EXPECT_EQ(all[12].symbol, QStringLiteral("door.left.hand.open"));
    EXPECT_EQ(all[12].terms, words("door footsteps glass keys cloth paper"));
}

// Catches equality or hashing that ignores a field.
TEST(Topics, EqualityAndHashCoverAllFields)
{
    const Topic a = Topics::all().first();
    Topic b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.anyLength = true;
    EXPECT_NE(a, b);
    EXPECT_NE(qHash(a), qHash(b));
    QSet<Topic> set(Topics::all().cbegin(), Topics::all().cend());
    EXPECT_EQ(set.size(), 13);
}
