#include "AI/SoundIdea.h"
#include "AI/TagExpander.h"

#include "FakeLanguageModel.h"
#include "support/Coro.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

// Catches tags kept with spaces, digits or too many characters, repeats, untrimmed text, and lists
// that are not cut at ten.
TEST(TagExpander, Sanitize)
{
    const QString thirty(30, QLatin1Char('a'));
    EXPECT_EQ(TagExpander::sanitize({"Door", "door", " Knock\n", "door knock", "8bit", "x-ray", thirty}),
              (QStringList{"door", "knock", "x-ray"}));
    EXPECT_EQ(TagExpander::sanitize({QString(20, 'b'), QString(21, 'c')}), (QStringList{QString(20, 'b')}));
    QStringList twelve;
    for (char c = 'a'; c < 'a' + 12; ++c)
        twelve << QString(3, QLatin1Char(c));
    EXPECT_EQ(TagExpander::sanitize(twelve), twelve.mid(0, 10));
    // Arabic letters pass, marks and all; punctuation, underscores and empties do not.
    EXPECT_EQ(TagExpander::sanitize({QString::fromUtf8("باب"), QString::fromUtf8("بَاب"), "door_knock", "", "  ", "ok!"}),
              (QStringList{QString::fromUtf8("باب"), QString::fromUtf8("بَاب")}));
    EXPECT_TRUE(TagExpander::sanitize({}).isEmpty());
}

// Catches instructions that lose or alter a sentence or a dialect clause (the text is 973
// characters long).
TEST(TagExpander, Instructions)
{
    const QString text = TagExpander::instructions();
    EXPECT_EQ(text.size(), 973);
    EXPECT_TRUE(text.contains(QString::fromUtf8("Common dialect words: عم or عم ب means is doing right now; "
                                                 "بدي and عايز mean I want; حدا means someone;")));
    EXPECT_TRUE(text.contains(QString::fromUtf8("عطشان means thirsty. Examples: \"I am hungry\" gives stomach")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("never a different situation. Use single English words only.")));
}

// Catches a translation clause added without a translation, or dropped for an empty one.
TEST(TagExpander, Prompt)
{
    EXPECT_EQ(TagExpander::prompt(QString::fromUtf8("حدا عم يخبط"), std::nullopt),
              QString::fromUtf8("Phrase: حدا عم يخبط"));
    EXPECT_EQ(TagExpander::prompt(QStringLiteral("x"), QStringLiteral("knock on the door")),
              QStringLiteral("Phrase: x (a literal translation gave: knock on the door)"));
    EXPECT_EQ(TagExpander::prompt(QStringLiteral("x"), QString()),
              QStringLiteral("Phrase: x (a literal translation gave: )"));
}

struct UnderstandCase {
    const char* what;
    bool available;
    std::optional<QJsonObject> answer;
    std::optional<TagExpander::Understanding> expected;
    int requests;
};

// Catches an unavailable model that is asked, an answer without usable tags that counts as one,
// unclean tags passed on, and failures that escape.
TEST(TagExpander, Understand)
{
    const UnderstandCase cases[] = {
        {"good", true, QJsonObject{{"meaning", "I am hungry"}, {"tags", QJsonArray{"Stomach", "growl", "growl", "eat food"}}},
         TagExpander::Understanding{"I am hungry", {"stomach", "growl"}}, 1},
        {"phrases only", true, QJsonObject{{"meaning", "someone knocks"}, {"tags", QJsonArray{"door knock", "knock 2"}}},
         std::nullopt, 1},
        {"wrong type", true, QJsonObject{{"meaning", "x"}, {"tags", "knock"}}, std::nullopt, 1},
        {"missing field", true, QJsonObject{{"tags", QJsonArray{"knock"}}}, std::nullopt, 1},
        {"no answer", true, std::nullopt, std::nullopt, 1},
        {"unavailable", false, QJsonObject{{"meaning", "x"}, {"tags", QJsonArray{"knock"}}}, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        auto model = std::make_shared<FakeLanguageModel>();
        model->available = c.available;
        model->answer = c.answer;
        std::optional<TagExpander::Understanding> result;
        EXPECT_NO_THROW(result = await(TagExpander::understand(QStringLiteral("جوعان"), QStringLiteral("hungry"), model)))
            << c.what;
        EXPECT_EQ(result, c.expected) << c.what;
        ASSERT_EQ(model->calls.size(), c.requests) << c.what;
        if (c.requests) {
            EXPECT_EQ(model->calls[0].prompt, QString::fromUtf8("Phrase: جوعان (a literal translation gave: hungry)"));
            EXPECT_EQ(model->calls[0].instructions, TagExpander::instructions());
            EXPECT_EQ(model->calls[0].schema, SoundIdea::schema());
        }
    }
}

} // namespace
