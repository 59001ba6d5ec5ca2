/*
 * Checks the effect settings value, the voice table behind it and their JSON form, without
 * rendering sound. Table rows start from default settings and change a field or two, so each
 * expected flag or pitch follows from those changes. The voice checks pin the order, names and
 * pitch offsets that the total pitch builds on. The JSON checks go both ways: absent or null keys
 * give defaults, while a wrong type or unknown voice throws.
 */
#include "Audio/EffectSettings.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Takes a plain function pointer, so only lambdas that capture nothing can be passed.
EffectSettings with(void (*change)(EffectSettings&))
{
    EffectSettings fx;
    change(fx);
    return fx;
}

// neutral and engine are separate answers: reversing or a gain change makes settings non-neutral,
// yet neither needs the engine.
struct FlagCase {
    const char* name;
    EffectSettings fx;
    bool neutral;
    bool engine;
    double totalPitch;
};

// Catches wrong neutrality, engine or pitch rules: tolerances, the voice offsets, the ±24 clamp
// and negative echo or reverb amounts.
TEST(EffectSettings, NeutralEngineAndTotalPitch)
{
    // Total pitch is the voice offset plus the pitch field, held within 24 either way: giant gives
    // -9 - 20 = -29, so -24, and child gives 8 + 20 = 28, so 24. For man +4 the sum is 0, so no
    // engine is needed, but the settings still aren't neutral. The speed and echo rows sit on both
    // sides of the engine's tolerance: 0.0005 off is ignored, 0.002 is not.
    const FlagCase cases[] = {
        {"defaults", EffectSettings{}, true, false, 0},
        {"reverse only", with([](EffectSettings& f) { f.reverse = true; }), false, false, 0},
        {"voice only (robot)", with([](EffectSettings& f) { f.voice = VoiceStyle::robot; }), false, false, 0},
        {"gain only", with([](EffectSettings& f) { f.gainDb = -3; }), false, false, 0},
        {"fade-in only", with([](EffectSettings& f) { f.fadeIn = 0.5; }), false, false, 0},
        {"fade-out only", with([](EffectSettings& f) { f.fadeOut = 0.5; }), false, false, 0},
        {"speed 1.0005", with([](EffectSettings& f) { f.speed = 1.0005; }), false, false, 0},
        {"speed 1.002", with([](EffectSettings& f) { f.speed = 1.002; }), false, true, 0},
        {"man", with([](EffectSettings& f) { f.voice = VoiceStyle::man; }), false, true, -4},
        {"man +4", with([](EffectSettings& f) { f.voice = VoiceStyle::man; f.pitch = 4; }), false, false, 0},
        {"giant -20", with([](EffectSettings& f) { f.voice = VoiceStyle::giant; f.pitch = -20; }), false, true, -24},
        {"child +20", with([](EffectSettings& f) { f.voice = VoiceStyle::child; f.pitch = 20; }), false, true, 24},
        {"alien", with([](EffectSettings& f) { f.voice = VoiceStyle::alien; }), false, true, 3},
        {"echo 0.0005", with([](EffectSettings& f) { f.echo = 0.0005; }), false, false, 0},
        {"echo -1", with([](EffectSettings& f) { f.echo = -1; }), false, false, 0},
        {"echo 0.5", with([](EffectSettings& f) { f.echo = 0.5; }), false, true, 0},
        {"reverb -1", with([](EffectSettings& f) { f.reverb = -1; }), false, false, 0},
        {"reverb 0.002", with([](EffectSettings& f) { f.reverb = 0.002; }), false, true, 0},
    };
    for (const FlagCase& c : cases) {
        EXPECT_EQ(c.fx.isNeutral(), c.neutral) << c.name;
        EXPECT_EQ(c.fx.needsEngine(), c.engine) << c.name;
        EXPECT_EQ(c.fx.totalPitch(), c.totalPitch) << c.name;
    }
}

// Catches a reordered or misspelt voice table, or a case-insensitive lookup.
TEST(VoiceStyle, TableOrderRawValuesAndCharacter)
{
    const char* raws[] = {"natural", "man", "woman", "child", "giant", "robot", "alien", "telephone", "megaphone"};
    const double offsets[] = {0, -4, 4, 8, -9, 0, 3, 0, 0};
    ASSERT_EQ(VoiceStyles::all().size(), 9u);
    // The size assertion above stops the test first if the table is not nine long, so these
    // indexes stay in range.
    for (size_t i = 0; i < 9; ++i) {
        const VoiceStyle v = VoiceStyles::all()[i];
        EXPECT_EQ(VoiceStyles::toString(v), QLatin1String(raws[i]));
        EXPECT_EQ(VoiceStyles::fromString(QLatin1String(raws[i])), v);
        EXPECT_EQ(VoiceStyles::pitchOffset(v), offsets[i]) << raws[i];
        // The voices that add character form the tail of the table, from robot at index 5 on.
        EXPECT_EQ(VoiceStyles::addsCharacter(v), i >= 5) << raws[i];
    }
    EXPECT_FALSE(VoiceStyles::fromString(QStringLiteral("Alien")));
    EXPECT_FALSE(VoiceStyles::fromString(QString()));
}

// Text that is not valid JSON yields an empty object here, which reads as all defaults instead of
// failing.
QJsonObject parse(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Catches keys that are not optional, a missing key on write, or a lossy round trip.
TEST(EffectSettings, JsonDefaultsAndRoundTrip)
{
    EffectSettings alien;
    alien.voice = VoiceStyle::alien;
    EXPECT_EQ(EffectSettings::fromJson(parse(R"({"voice":"alien"})")), alien);
    EXPECT_EQ(EffectSettings::fromJson(parse(R"({"speed":null,"reverse":null})")), EffectSettings{});

    EffectSettings fx;
    fx.speed = 1.37;
    fx.pitch = -2.5;
    fx.gainDb = -6.02;
    fx.fadeIn = 0.125;
    // A third has no finite decimal form, so this value tests how many digits survive the trip
    // through text.
    fx.fadeOut = 1.0 / 3;
    fx.reverse = true;
    fx.echo = 0.4;
    fx.reverb = 1.5;
    fx.voice = VoiceStyle::megaphone;
    const QJsonObject json = fx.toJson();
    // One key per field set above; a new stored field changes this count.
    EXPECT_EQ(json.size(), 9);
    EXPECT_EQ(json.value(QStringLiteral("voice")).toString(), QStringLiteral("megaphone"));
    EXPECT_TRUE(json.value(QStringLiteral("reverse")).isBool());
    // Through text, as it is stored.
    const QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Compact);
    EXPECT_EQ(EffectSettings::fromJson(QJsonDocument::fromJson(text).object()), fx);
    EXPECT_EQ(EffectSettings::fromJson(EffectSettings{}.toJson()), EffectSettings{});
}

// Catches a lenient reader: a wrong JSON type or an unknown voice fails the whole read.
TEST(EffectSettings, JsonRejectsWrongTypes)
{
    const char* bad[] = {
        R"({"voice":"Alien"})", R"({"voice":3})", R"({"speed":"1"})", R"({"reverse":1})",
        R"({"reverse":"true"})", R"({"echo":true})", R"({"gainDb":[0]})",
    };
    for (const char* text : bad) {
        try {
            EffectSettings::fromJson(parse(text));
            // Reached only if the read accepts the text; the failure is not fatal, so the
            // remaining texts are still tried.
            ADD_FAILURE() << text;
        } catch (const EffectSettings::DecodeError& e) {
            EXPECT_FALSE(e.sentence().isEmpty());
        }
    }
}

} // namespace
