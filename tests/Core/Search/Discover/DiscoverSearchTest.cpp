#include "Core/Search/DiscoverSearch.h"
#include "Core/Search/SelfTest.h"
#include "Core/Search/SoundIndex.h"

#include "AI/FakeLanguageModel.h"
#include "Core/Search/Index/IndexFixture.h"
#include "support/Coro.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

// An index of `doors` door sounds and `knocks` knock sounds, loaded on first use.
std::unique_ptr<SoundIndex> makeIndex(int doors, int knocks)
{
    QJsonArray items;
    for (int i = 0; i < doors; ++i)
        items.append(IndexFixture::item(QStringLiteral("d%1").arg(i), QStringLiteral("Door %1").arg(i), {"door"}, 2));
    for (int i = 0; i < knocks; ++i)
        items.append(IndexFixture::item(QStringLiteral("k%1").arg(i), QStringLiteral("Knock %1").arg(i), {"knock", "wood"}, 2));
    const QByteArray bytes = IndexFixture::file(items);
    return std::make_unique<SoundIndex>([bytes] { return std::optional<QByteArray>(bytes); });
}

SearchPlanner::Plan plan(QStringList terms, QStringList primary, QString summary)
{
    return {std::move(terms), std::move(primary), std::move(summary)};
}

QJsonObject idea(const QString& meaning, const QStringList& tags)
{
    return QJsonObject{{"meaning", meaning}, {"tags", QJsonArray::fromStringList(tags)}};
}

DiscoverSearch::Outcome search(SoundIndex& index, std::shared_ptr<LanguageModel> model, const QString& original,
                               const SearchPlanner::Plan& p, const QString& freeText)
{
    return await(DiscoverSearch::local(original, p, freeText, std::nullopt, index, std::move(model)));
}

// Catches a model asked although the first search found enough, and a plan that keeps Arabic words
// or loses the caller's summary.
TEST(DiscoverSearch, EnoughResultsNeverAskTheModel)
{
    auto index = makeIndex(8, 0);
    auto model = std::make_shared<FakeLanguageModel>();
    model->answer = idea("a door", {"knock"});
    const auto outcome = search(*index, model, QStringLiteral("door"),
                                plan({"door", QString::fromUtf8("باب")}, {QString::fromUtf8("باب"), "door"}, "door"),
                                QStringLiteral("door"));
    EXPECT_TRUE(index->isReady()); // the search waited for the load
    EXPECT_EQ(outcome.results.size(), 8);
    EXPECT_EQ(outcome.plan, plan({"door"}, {"door"}, "door"));
    EXPECT_TRUE(outcome.related.isEmpty());
    EXPECT_FALSE(outcome.meaning);
    EXPECT_EQ(model->availabilityChecks, 0);
    EXPECT_TRUE(model->calls.isEmpty());
}

// Catches a widened plan built wrongly (terms, primary words, summary), wider results that are not
// used when they are more, and a translation passed when the text was already English.
TEST(DiscoverSearch, FewResultsAreWidenedByTheModelsTags)
{
    auto index = makeIndex(2, 5);
    auto model = std::make_shared<FakeLanguageModel>();
    model->answer = idea("someone knocks", {"Door", "knock", "wood", "tap", "bang", "thud"});
    const auto outcome = search(*index, model, QStringLiteral("someone at the door"),
                                plan({"door", "someone"}, {"door"}, "door, someone"), QStringLiteral("someone at the door"));
    EXPECT_EQ(outcome.results.size(), 7);
    EXPECT_EQ(outcome.plan, plan({"door", "someone", "knock", "wood", "tap", "bang", "thud"}, {"door", "knock", "wood"},
                                 "door, knock, wood, tap, bang"));
    EXPECT_EQ(outcome.related, (QStringList{"door", "knock", "wood", "tap", "bang", "thud"}));
    EXPECT_EQ(outcome.meaning, QStringLiteral("someone knocks"));
    ASSERT_EQ(model->calls.size(), 1);
    EXPECT_EQ(model->calls[0].prompt, QStringLiteral("Phrase: someone at the door"));
}

// Catches a widened search that replaces the first results when it finds no more, and a plan whose
// terms are not cut at twelve.
TEST(DiscoverSearch, WiderSearchIsKeptOnlyWhenItFindsMore)
{
    auto index = makeIndex(3, 0);
    auto model = std::make_shared<FakeLanguageModel>();
    model->answer = idea("doors", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"});
    const QString arabic = QString::fromUtf8("باب");
    const auto outcome = search(*index, model, arabic, plan({"door", "gate", "portal", "x"}, {"door"}, "door"),
                                QStringLiteral("door"));
    EXPECT_EQ(outcome.results.size(), 3);
    EXPECT_EQ(outcome.results.first().title.left(4), QStringLiteral("Door"));
    EXPECT_EQ(outcome.plan.terms, (QStringList{"door", "gate", "portal", "x", "a", "b", "c", "d", "e", "f", "g", "h"}));
    EXPECT_EQ(outcome.plan.primary, (QStringList{"a", "b", "c"}));
    EXPECT_EQ(outcome.related.size(), 10);
    ASSERT_EQ(model->calls.size(), 1);
    EXPECT_EQ(model->calls[0].prompt, QStringLiteral("Phrase: ") + arabic + QStringLiteral(" (a literal translation gave: door)"));
}

// Catches a model failure that reaches the caller, an empty query that asks the model, and a plan of
// Arabic words only that searches with them.
TEST(DiscoverSearch, NoAnswerKeepsTheFirstResults)
{
    auto index = makeIndex(2, 0);
    for (bool available : {false, true}) {
        auto model = std::make_shared<FakeLanguageModel>();
        model->available = available; // available but answering nothing, or unavailable
        const auto outcome = search(*index, model, QStringLiteral("door"), plan({"door"}, {"door"}, "door"),
                                    QStringLiteral("door"));
        EXPECT_EQ(outcome.results.size(), 2);
        EXPECT_EQ(outcome.plan, plan({"door"}, {"door"}, "door"));
        EXPECT_FALSE(outcome.meaning);
        EXPECT_TRUE(outcome.related.isEmpty());
    }
    auto model = std::make_shared<FakeLanguageModel>();
    model->answer = idea("x", {"door"});
    const auto empty = search(*index, model, QString(), plan({QString::fromUtf8("باب")}, {}, "s"), QString());
    EXPECT_TRUE(empty.results.isEmpty());
    EXPECT_TRUE(empty.plan.terms.isEmpty());
    EXPECT_EQ(model->availabilityChecks, 0);
}

// Catches phrases trimmed, empty pieces kept, or the default list changed.
TEST(SelfTest, Phrases)
{
    EXPECT_EQ(SelfTest::phrases(std::nullopt), (QStringList{"whoosh", "fight", "explosion", "laugh", "door"}));
    EXPECT_TRUE(SelfTest::phrases(QString()).isEmpty());
    EXPECT_TRUE(SelfTest::phrases(QStringLiteral(",,,")).isEmpty());
    EXPECT_EQ(SelfTest::phrases(QStringLiteral("a, b,,c ")), (QStringList{"a", " b", "c "}));
}

// Catches a self-test started by a value other than exactly "1".
TEST(SelfTest, RequestedOnlyByExactlyOne)
{
    const std::pair<const char*, bool> cases[] = {{"1", true}, {"true", false}, {"01", false}, {"", false}, {" 1", false}};
    for (const auto& [value, expected] : cases) {
        qputenv("VANTORELL_SELFTEST", value);
        EXPECT_EQ(SelfTest::requested(), expected) << value;
    }
    qunsetenv("VANTORELL_SELFTEST");
    EXPECT_FALSE(SelfTest::requested());
}

// Catches report lines in the wrong format: titles not cut at 28 characters, a wrong separator, a
// missing "-" for no meaning, or an Arabic phrase that is searched in Arabic.
TEST(SelfTest, PrintsOneLinePerPhrase)
{
    QJsonArray items;
    items.append(IndexFixture::item("1", QStringLiteral("A door that is very very long indeed"), {"door"}, 2));
    items.append(IndexFixture::item("2", QStringLiteral("Door two"), {"door"}, 2));
    items.append(IndexFixture::item("3", QStringLiteral("Door three"), {"door"}, 20));
    const QByteArray bytes = IndexFixture::file(items);
    SoundIndex index([bytes] { return std::optional<QByteArray>(bytes); });
    auto model = std::make_shared<FakeLanguageModel>();
    model->available = false;
    qputenv("VANTORELL_PHRASES", QString::fromUtf8("door,زززز").toUtf8());
    QStringList lines;
    await(SelfTest::run(index, model, [&lines](const QString& line) { lines << line; }));
    qunsetenv("VANTORELL_PHRASES");

    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral(
        "SELFTEST index: 3 sounds, 0 marked Arabic (Arabic phrases are searched in English), ready=true, file=")))
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("SELFTEST on-device model available: false"));
    EXPECT_TRUE(lines[2].startsWith(QString::fromUtf8("SELFTEST “door” → [door] (understood: -) 2 results in ")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" s: A door that is very very lon | Door two")));
    EXPECT_TRUE(lines[3].startsWith(QString::fromUtf8("SELFTEST “زززز” → [] (understood: -) 0 results in ")));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(" s: ")));
}

} // namespace
