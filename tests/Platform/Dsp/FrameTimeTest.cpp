#include "Platform/FrameTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Catches the overflows three callers once mended apart: times past a frame number's range, NaN and
// negative times must clamp, never wrap.
TEST(FrameTime, SecondsClampToTheLimit)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        qint64 frames;
    } cases[] = {{0, 0}, {-1, 0}, {std::nan(""), 0}, {-inf, 0}, {1.5, 72000}, {0.99999999, 47999},
                 {10, 100000}, {inf, 100000}, {1e300, 100000}};
    for (const auto& c : cases)
        EXPECT_EQ(FrameTime::within(c.seconds, 48000, 100000), c.frames) << c.seconds;
    EXPECT_EQ(FrameTime::within(1e300, 48000, FrameTime::unreachable), FrameTime::unreachable);
}

// Catches fades applied block by block that differ from the same fades over the whole sound (a
// ramp restarting per block, or the fade-out placed from the block's end).
TEST(FrameTime, FadesOnBlocksEqualTheWholeSound)
{
    constexpr qint64 total = 1000;
    AudioBuffer whole(2, 48000, total);
    whole.setFrameLength(total);
    for (int c = 0; c < 2; ++c)
        std::fill(whole.channel(c), whole.channel(c) + total, 1.0f);
    for (const auto& [in, out] : {std::pair<qint64, qint64>{300, 200}, {0, 999}, {1000, 1000}, {1, 1}}) {
        AudioBuffer expected = whole;
        FrameTime::applyFades(expected, 0, total, in, out);
        EXPECT_EQ(expected.channel(0)[0], in > 0 ? 0.0f : 1.0f);
        EXPECT_EQ(expected.channel(1)[total - 1], out > 0 ? 0.0f : 1.0f);
        for (qint64 first = 0; first < total; first += 137) {
            const qint64 n = std::min<qint64>(137, total - first);
            AudioBuffer block(2, 48000, n);
            block.setFrameLength(n);
            for (int c = 0; c < 2; ++c)
                std::fill(block.channel(c), block.channel(c) + n, 1.0f);
            FrameTime::applyFades(block, first, total, in, out);
            for (qint64 i = 0; i < n; ++i)
                ASSERT_EQ(block.channel(1)[i], expected.channel(1)[first + i]) << in << " " << out << " " << first + i;
        }
    }
}

} // namespace
