#include "AI/SoundNamer.h"

#include <gtest/gtest.h>

namespace {

// Catches display names that ignore the friendly table, keep filler words, cut before dropping
// filler, or capitalise wrongly.
TEST(SoundNamer, Pretty)
{
    const std::pair<const char*, const char*> cases[] = {
        {"whoosh_swoosh_swish", "Whoosh"},
        {"glass_breaking", "Glass Break"},
        {"choir_singing", "Choir Singing"},
        {"speech", "Speech"},
        {"noise", "Noise"},
        {"a_b_sound_c_d", "A B C"},
        {"door_sound", "Door"},
        {"___", ""},
        {"", ""},
        {"DOOR__Knock", "Door Knock"},
        {"Whoosh_swoosh_swish", "Whoosh Swoosh Swish"},
    };
    for (const auto& [id, name] : cases)
        EXPECT_EQ(SoundNamer::pretty(QString::fromUtf8(id)), QString::fromUtf8(name)) << id;
    EXPECT_EQ(SoundNamer::friendly().size(), 14);
}

struct WordsCase {
    QList<HeardLabel> labels;
    double duration;
    const char* name;
    const char* headline;
    const char* summary;
};

// Catches wording chosen from the rounded rather than the raw confidence, wrong thresholds, the
// wrong rounding of the percentage, and summaries that ignore the second label or the length.
TEST(SoundNamer, RuleBasedWording)
{
    const WordsCase cases[] = {
        {{{"whoosh_swoosh_swish", 0.72}}, 0.6, "Whoosh", "Sounds like whoosh (72% sure)", "A short whoosh."},
        {{{"glass_breaking", 0.456}, {"thump_thud", 0.21}}, 3, "Glass Break", "Probably glass break (46% sure)",
         "Glass Break, with a hint of thud."},
        {{{"choir_singing", 0.2}}, 1.0, "Choir Singing", "Maybe choir singing (20% sure)", "A longer choir singing."},
        {{{"whoosh_swoosh_swish", 0.695}}, 0.5, "Whoosh", "Probably whoosh (70% sure)", "A short whoosh."},
        {{{"whoosh_swoosh_swish", 0.725}}, 0.5, "Whoosh", "Sounds like whoosh (73% sure)", "A short whoosh."},
        {{{"whoosh_swoosh_swish", 0.7}}, 0.5, "Whoosh", "Sounds like whoosh (70% sure)", "A short whoosh."},
        {{{"whoosh_swoosh_swish", 0.4}}, 0.5, "Whoosh", "Probably whoosh (40% sure)", "A short whoosh."},
        {{{"whoosh_swoosh_swish", 0.15}}, 0.5, "Whoosh", "Maybe whoosh (15% sure)", "A short whoosh."},
        {{{"speech", 0.9}, {"music", 0.01}}, 2, "Speech", "Sounds like speech (90% sure)", "Speech, with a hint of music."},
    };
    for (const auto& c : cases) {
        const SoundHeard heard = SoundNamer::ruleBased(c.labels, {}, c.duration);
        EXPECT_EQ(heard.name, QString::fromUtf8(c.name));
        EXPECT_EQ(heard.headline, QString::fromUtf8(c.headline));
        EXPECT_EQ(heard.summary, QString::fromUtf8(c.summary));
        EXPECT_EQ(heard.labels, c.labels);
        // The descriptors never change the words.
        EXPECT_EQ(SoundNamer::ruleBased(c.labels, {"punchy", "loud"}, c.duration), heard);
    }
}

// Catches a weak or missing first label that still gets a name, or loses the labels passed in.
TEST(SoundNamer, NotSureBelowFifteenPercent)
{
    const SoundHeard expected{QString(), "I couldn't tell what this is. Listen and rename it if you like.",
                              "Not sure what this is", {{"door", 0.149}, {"knock", 0.9}}};
    EXPECT_EQ(SoundNamer::ruleBased(expected.labels, {}, 2), expected);
    const SoundHeard none = SoundNamer::ruleBased({}, {}, 0.2);
    EXPECT_TRUE(none.name.isEmpty());
    EXPECT_EQ(none.headline, QStringLiteral("Not sure what this is"));
    EXPECT_TRUE(none.labels.isEmpty());
}

} // namespace
