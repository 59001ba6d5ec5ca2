#include "Audio/VoiceDSP.h"
#include "Platform/AudioBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

AudioBuffer noise(qint64 frames, float level, unsigned seed = 1, bool sameChannels = false)
{
    AudioBuffer b(2, 48000, frames);
    b.setFrameLength(frames);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-level, level);
    for (qint64 i = 0; i < frames; ++i) {
        b.channel(0)[i] = d(gen);
        b.channel(1)[i] = sameChannels ? b.channel(0)[i] : d(gen);
    }
    return b;
}

bool sameSamples(const AudioBuffer& a, const AudioBuffer& b)
{
    if (a.frameLength() != b.frameLength() || a.channelCount() != b.channelCount())
        return false;
    for (int c = 0; c < a.channelCount(); ++c)
        for (qint64 i = 0; i < a.frameLength(); ++i)
            if (a.channel(c)[i] != b.channel(c)[i])
                return false;
    return true;
}

const VoiceStyle characters[] = {VoiceStyle::robot, VoiceStyle::alien, VoiceStyle::telephone, VoiceStyle::megaphone};

// Catches a wrong cookbook design (corner, Q or normalisation) against the published coefficients.
TEST(VoiceDSP, SectionCoefficients)
{
    struct Row {
        VoiceDSP::Biquad section;
        double b0, b1, b2, a1, a2;
    } rows[] = {
        {VoiceDSP::highPass(420), 0.961870, -1.923740, 0.961870, -1.922286, 0.925195},
        {VoiceDSP::lowPass(3000), 0.029955, 0.059909, 0.029955, -1.454241, 0.574059},
        {VoiceDSP::highPass(650), 0.941608, -1.883216, 0.941608, -1.879804, 0.886629},
        {VoiceDSP::lowPass(4200), 0.053802, 0.107604, 0.053802, -1.245216, 0.460423},
    };
    for (const Row& r : rows) {
        EXPECT_NEAR(r.section.b0, r.b0, 1e-6);
        EXPECT_NEAR(r.section.b1, r.b1, 1e-6);
        EXPECT_NEAR(r.section.b2, r.b2, 1e-6);
        EXPECT_NEAR(r.section.a1, r.a1, 1e-6);
        EXPECT_NEAR(r.section.a2, r.a2, 1e-6);
        EXPECT_EQ(r.section.z1, 0.0);
        EXPECT_EQ(r.section.z2, 0.0);
    }
}

// Catches pure pitch-shift voices touching the samples, and any voice touching an empty buffer.
TEST(VoiceDSP, PureVoicesAndEmptyBuffersUnchanged)
{
    const AudioBuffer original = noise(4800, 0.8f);
    for (VoiceStyle v : {VoiceStyle::natural, VoiceStyle::man, VoiceStyle::woman, VoiceStyle::child, VoiceStyle::giant}) {
        AudioBuffer b = original;
        VoiceDSP::apply(v, b);
        EXPECT_TRUE(sameSamples(b, original)) << VoiceStyles::toString(v).toStdString();
    }
    for (VoiceStyle v : characters) {
        AudioBuffer empty(2, 48000, 16);
        VoiceDSP::apply(v, empty);
        EXPECT_EQ(empty.frameLength(), 0);
        AudioBuffer none;
        VoiceDSP::apply(v, none);
    }
}

// Catches a block-wise voice filter that restarts its delay line, filter state or modulation
// phase at a block's edge: blocks of any size give the whole sound's result.
TEST(VoiceDSP, BlocksEqualTheWholeSound)
{
    const AudioBuffer original = noise(4800, 0.8f);
    for (VoiceStyle v : characters) {
        AudioBuffer whole = original;
        VoiceDSP::apply(v, whole);
        for (const qint64 block : {qint64(1), qint64(383), qint64(1000)}) {
            AudioBuffer b = original;
            float* channels[] = {b.channel(0), b.channel(1)};
            VoiceDSP::Stream stream(v, 2);
            for (qint64 at = 0; at < b.frameLength(); at += block)
                stream.process(channels, at, std::min(block, b.frameLength() - at));
            EXPECT_TRUE(sameSamples(b, whole)) << VoiceStyles::toString(v).toStdString() << " " << block;
        }
    }
}

// Catches a wrong robot law: 0.2 × the first sample, nothing fed back before 384 frames, and an
// impulse returning every 384 frames at half the level (× 0.8 at the output).
TEST(VoiceDSP, RobotCombFeedback)
{
    AudioBuffer b(2, 48000, 1200);
    b.setFrameLength(1200);
    b.channel(0)[0] = 1;
    b.channel(1)[0] = 0.5f;
    VoiceDSP::apply(VoiceStyle::robot, b);
    EXPECT_FLOAT_EQ(b.channel(0)[0], 0.2f);
    EXPECT_FLOAT_EQ(b.channel(1)[0], 0.1f);
    for (qint64 i = 1; i < 384; ++i)
        ASSERT_EQ(b.channel(0)[i], 0.0f) << i;
    EXPECT_FLOAT_EQ(b.channel(0)[384], 0.1f);
    EXPECT_FLOAT_EQ(b.channel(0)[768], 0.05f);
    EXPECT_EQ(b.channel(0)[385], 0.0f);
}

// Catches a wrong alien law: 0.35 × the first sample (the carrier starts at phase 0), and the
// 380 Hz ring modulation at a later frame.
TEST(VoiceDSP, AlienRingModulation)
{
    AudioBuffer b(2, 48000, 100);
    b.setFrameLength(100);
    for (qint64 i = 0; i < 100; ++i)
        b.channel(0)[i] = b.channel(1)[i] = 0.5f;
    VoiceDSP::apply(VoiceStyle::alien, b);
    EXPECT_FLOAT_EQ(b.channel(0)[0], 0.175f);
    const float m = float(std::sin(2 * std::numbers::pi * 380 * 37 / 48000.0));
    EXPECT_FLOAT_EQ(b.channel(0)[37], 0.35f * 0.5f + 0.65f * 0.5f * m);
}

// Catches unstable or unbounded band filters: silence stays silence, a constant decays to 0, and
// loud noise never exceeds the saturation's ceiling (0.9 telephone, 0.6 megaphone).
TEST(VoiceDSP, BandVoicesBoundedAndBlockDC)
{
    for (auto [voice, ceiling] : {std::pair{VoiceStyle::telephone, 0.9f}, std::pair{VoiceStyle::megaphone, 0.6f}}) {
        AudioBuffer quiet(2, 48000, 4800);
        quiet.setFrameLength(4800);
        VoiceDSP::apply(voice, quiet);
        EXPECT_EQ(quiet.peak(), 0.0f);

        AudioBuffer dc(2, 48000, 48000);
        dc.setFrameLength(48000);
        for (qint64 i = 0; i < 48000; ++i)
            dc.channel(0)[i] = dc.channel(1)[i] = 0.7f;
        VoiceDSP::apply(voice, dc);
        EXPECT_LT(std::fabs(dc.channel(0)[47999]), 1e-4f);

        AudioBuffer loud = noise(48000, 4.0f, 3);
        VoiceDSP::apply(voice, loud);
        EXPECT_LE(loud.peak(), ceiling);
        EXPECT_GT(loud.peak(), ceiling * 0.5f);
    }
}

// Catches state shared between channels or a modulation phase that does not restart per channel.
TEST(VoiceDSP, IdenticalChannelsStayIdentical)
{
    for (VoiceStyle v : characters) {
        AudioBuffer b = noise(9600, 0.9f, 5, true);
        VoiceDSP::apply(v, b);
        for (qint64 i = 0; i < b.frameLength(); ++i)
            ASSERT_EQ(b.channel(0)[i], b.channel(1)[i]) << VoiceStyles::toString(v).toStdString() << " " << i;
    }
}

} // namespace
