#include "Audio/Mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

AudioBuffer constant(qint64 frames, float value)
{
    AudioBuffer b(2, 48000, frames);
    b.setFrameLength(frames);
    for (int c = 0; c < 2; ++c)
        for (qint64 i = 0; i < frames; ++i)
            b.channel(c)[i] = value;
    return b;
}

// Catches a mix made from nothing: an empty list, or pieces that hold no frames at offset 0.
TEST(Mixer, NothingToMix)
{
    EXPECT_FALSE(Mixer::mix({}));
    EXPECT_FALSE(Mixer::mix({{AudioBuffer(2, 48000, 10), 0, 1}, {AudioBuffer(2, 48000, 0), -3, 1}}));
}

// Catches an endless or absurd offset turned into a garbage (negative) frame and written outside
// the mix: no buffer holds such a mix, so there is none; NaN counts as 0.
TEST(Mixer, OffsetsNoBufferHolds)
{
    for (const double offset : {std::numeric_limits<double>::infinity(), 1e300, 2e14})
        EXPECT_FALSE(Mixer::mix({{constant(10, 0.5f), 0, 1}, {constant(10, 0.5f), offset, 1}})) << offset;
    const auto nan = Mixer::mix({{constant(10, 0.5f), std::nan(""), 1}});
    ASSERT_TRUE(nan);
    EXPECT_EQ(nan->frameLength(), 10);
}

// Catches a mixer that raises or alters a mix below the ceiling.
TEST(Mixer, QuietPieceComesBackUnchanged)
{
    AudioBuffer piece(2, 48000, 1000);
    piece.setFrameLength(1000);
    for (qint64 i = 0; i < 1000; ++i) {
        piece.channel(0)[i] = 0.5f * float(std::sin(i * 0.05));
        piece.channel(1)[i] = -0.25f;
    }
    const auto out = Mixer::mix({{piece, 0, 1}});
    ASSERT_TRUE(out);
    ASSERT_EQ(out->frameLength(), 1000);
    EXPECT_EQ(out->format(), (AudioFormat{48000, 2}));
    for (int c = 0; c < 2; ++c)
        for (qint64 i = 0; i < 1000; ++i)
            ASSERT_EQ(out->channel(c)[i], piece.channel(c)[i]);
}

// Catches wrong placement: offsets in seconds at 48 kHz, negative offsets at 0, the mix as long as
// the piece ending last, and a silent (gain 0) piece still lengthening it.
TEST(Mixer, OffsetsAndLength)
{
    const auto out = Mixer::mix({
        {constant(100, 0.1f), 1.5, 1},
        {constant(50, 0.2f), -2, 1},
        {constant(10, 0.9f), 2.0, 0},
    });
    ASSERT_TRUE(out);
    EXPECT_EQ(out->frameLength(), 96010);
    EXPECT_FLOAT_EQ(out->channel(0)[0], 0.2f);
    EXPECT_FLOAT_EQ(out->channel(1)[49], 0.2f);
    EXPECT_EQ(out->channel(0)[50], 0.0f);
    EXPECT_EQ(out->channel(0)[71999], 0.0f);
    EXPECT_FLOAT_EQ(out->channel(0)[72000], 0.1f);
    EXPECT_FLOAT_EQ(out->channel(1)[72099], 0.1f);
    EXPECT_EQ(out->channel(0)[72100], 0.0f);
    EXPECT_EQ(out->channel(0)[96009], 0.0f);
}

// Catches clipping or uneven scaling: overlapping pieces summing to 1.4 are scaled by 0.98 / 1.4
// everywhere, and the loudest sample lands on exactly 0.98.
TEST(Mixer, ScalesLoudMixToCeiling)
{
    const auto out = Mixer::mix({{constant(200, 0.7f), 0, 1}, {constant(100, 0.35f), 0, 2}});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->peak(), 0.98f);
    EXPECT_FLOAT_EQ(out->channel(0)[0], 0.98f);
    EXPECT_NEAR(out->channel(1)[150], 0.7 * 0.98 / 1.4, 1e-6);
}

} // namespace
