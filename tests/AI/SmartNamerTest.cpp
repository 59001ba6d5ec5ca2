#include "AI/SmartNamer.h"
#include "AI/SoundNameIdea.h"

#include "FakeLanguageModel.h"
#include "support/Coro.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

// Catches names that keep quotes, filler words, digits or surplus words, break the length limit, or
// are capitalised wrongly.
TEST(SmartNamer, CleanName)
{
    const std::pair<std::optional<QString>, std::optional<QString>> cases[] = {
        {QString::fromUtf8("\u201CDoor Slam Sound Effect.\u201D"), QStringLiteral("Door Slam")},
        {QStringLiteral("crowd_applause"), QStringLiteral("Crowd Applause")},
        {QStringLiteral("dOOR sLAM"), QStringLiteral("Door Slam")},
        {QStringLiteral("SFX"), QStringLiteral("Sfx")},
        {QStringLiteral("\"Glass Break\"!"), QStringLiteral("Glass Break")},
        {QStringLiteral("-_ Thunder  Clap :"), QStringLiteral("Thunder Clap")},
        {QStringLiteral("Glass Break 2"), std::nullopt},
        {QStringLiteral("Glass Break \u0663"), std::nullopt}, // an Arabic-Indic digit is a number too
        {QStringLiteral("Door \u00BD"), std::nullopt},        // so is a vulgar fraction
        {QStringLiteral("Big Heavy Wooden Door Slam"), std::nullopt},
        {QStringLiteral("Aaaaaaaaaa Bbbbbbbbbb Cccccccccc Ddddddd"), QStringLiteral("Aaaaaaaaaa Bbbbbbbbbb Cccccccccc Ddddddd")},
        {QStringLiteral("Aaaaaaaaaa Bbbbbbbbbb Cccccccccc Dddddddd"), std::nullopt}, // 41 characters
        {QStringLiteral(" .,;: "), std::nullopt},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
        {QStringLiteral("Sound Effect"), QStringLiteral("Sound Effect")},
        // Any white space separates words, a no-break space or an ideographic space included.
        {QStringLiteral("door\u00A0slam"), QStringLiteral("Door Slam")},
        {QStringLiteral("Glass\u3000Break\tSound"), QStringLiteral("Glass Break")},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(SmartNamer::cleanName(input), expected) << input.value_or(QStringLiteral("<none>")).toStdString();
}

// Catches prompt lines out of order, a duration not written with one decimal, or missing
// "unknown"/"none" placeholders.
TEST(SmartNamer, PromptLines)
{
    EXPECT_EQ(SmartNamer::prompt({"Take 3", {"Glass Break", "Thud"}, {}, 2.34, {"bright"}}),
              QStringLiteral("Current name: Take 3\n"
                             "What the recognizer heard, most likely first: Glass Break, Thud\n"
                             "Length: 2.3 seconds\n"
                             "Traits: bright\n"
                             "Existing tags: none"));
    EXPECT_EQ(SmartNamer::prompt({"", {}, {"door", "wood"}, 0.05, {}}),
              QStringLiteral("Current name: \n"
                             "What the recognizer heard, most likely first: unknown\n"
                             "Length: 0.1 seconds\n"
                             "Traits: none\n"
                             "Existing tags: door, wood"));
}

// Catches a fallback that uses other traits, loses heard words, or keeps dirty tags.
TEST(SmartNamer, Fallback)
{
    EXPECT_EQ(SmartNamer::fallback({"x", {"Glass Break", "Thud"}, {"old"}, 1, {"bright", "loud", "punchy"}}),
              (SmartNamer::Suggestion{"Glass Break", {"glass", "break", "thud", "bright", "punchy"}}));
    EXPECT_EQ(SmartNamer::fallback({"x", {}, {}, 1, {"loud"}}), (SmartNamer::Suggestion{"", {}}));
    EXPECT_EQ(SmartNamer::fallback({"x", {"Thud 2", "Thud"}, {}, 1, {"deep", "deep"}}),
              (SmartNamer::Suggestion{"", {"thud", "deep"}}));
}

QJsonObject idea(const QJsonValue& name, const QJsonValue& tags)
{
    return QJsonObject{{"name", name}, {"tags", tags}};
}

struct SuggestCase {
    const char* what;
    bool available;
    std::optional<QJsonObject> answer;
    SmartNamer::Suggestion expected;
    int requests;
};

// Catches a model answer used without cleaning, a bad or missing answer that is not replaced by the
// fallback, an unavailable model that is asked anyway, and a failure that escapes.
TEST(SmartNamer, SuggestUsesTheModelOrFallsBack)
{
    const SoundFacts facts{"Take 3", {"Glass Break", "Thud"}, {}, 2.34, {"bright"}};
    const SmartNamer::Suggestion fallback{"Glass Break", {"glass", "break", "thud", "bright"}};
    const SuggestCase cases[] = {
        {"good answer", true, idea("\"Window Smash\"", QJsonArray{"Glass", "shatter", "two words", "glass"}),
         {"Window Smash", {"glass", "shatter"}}, 1},
        {"rejected name", true, idea("Smash 2", QJsonArray{"glass"}), fallback, 1},
        {"wrong types", true, idea(42, QJsonArray{"glass"}), fallback, 1},
        {"tags not strings", true, idea("Smash", QJsonArray{1, 2}), fallback, 1},
        {"no answer", true, std::nullopt, fallback, 1},
        {"unavailable", false, idea("Smash", QJsonArray{"glass"}), fallback, 0},
    };
    for (const auto& c : cases) {
        auto model = std::make_shared<FakeLanguageModel>();
        model->available = c.available;
        model->answer = c.answer;
        SmartNamer::Suggestion result;
        EXPECT_NO_THROW(result = await(SmartNamer::suggest(facts, model))) << c.what;
        EXPECT_EQ(result, c.expected) << c.what;
        ASSERT_EQ(model->calls.size(), c.requests) << c.what;
        if (c.requests) {
            EXPECT_EQ(model->calls[0].instructions, SmartNamer::instructions());
            EXPECT_EQ(model->calls[0].prompt, SmartNamer::prompt(facts));
            EXPECT_EQ(model->calls[0].schema, SoundNameIdea::schema());
        }
    }
}

// Catches a slow model answer that is lost or blocks instead of being awaited.
TEST(SmartNamer, SlowModelIsAwaited)
{
    auto model = std::make_shared<FakeLanguageModel>();
    model->answer = idea("Door Slam", QJsonArray{"door"});
    model->delayMs = 30;
    EXPECT_EQ(await(SmartNamer::suggest({"a", {}, {}, 1, {}}, model)), (SmartNamer::Suggestion{"Door Slam", {"door"}}));
}

// Catches instructions whose quoted examples or sentence joins drift.
TEST(SmartNamer, Instructions)
{
    const QString text = SmartNamer::instructions();
    EXPECT_TRUE(text.startsWith(QStringLiteral("You name sound effects for a video editor's library. Name only")));
    EXPECT_TRUE(text.contains(QStringLiteral("like \"Door Slam\" or \"Crowd Applause\". Use what")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("file extensions or quotes. Put qualities in the tags instead, as single words.")));
    EXPECT_FALSE(text.contains(QLatin1Char('\n')));
}

} // namespace
