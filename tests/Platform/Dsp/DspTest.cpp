#include "Platform/DelayUnit.h"
#include "Platform/ReverbUnit.h"
#include "Platform/TimePitch.h"
#include "support/CaseNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr double rate = 48000;

using Planar = std::vector<std::vector<float>>;

Planar silence(int channels, qint64 frames)
{
    return Planar(size_t(channels), std::vector<float>(size_t(frames), 0.0f));
}

// A quiet 440 Hz tone with a single full-scale click at clickFrame, the same in both channels.
Planar toneWithClick(qint64 frames, qint64 clickFrame)
{
    Planar p = silence(2, frames);
    for (auto& ch : p) {
        for (qint64 i = 0; i < frames; ++i)
            ch[size_t(i)] = 0.05f * float(std::sin(2 * std::numbers::pi * 440 * double(i) / rate));
        ch[size_t(clickFrame)] = 1.0f;
    }
    return p;
}

std::vector<float*> pointers(Planar& p)
{
    std::vector<float*> out;
    for (auto& ch : p)
        out.push_back(ch.data());
    return out;
}

std::vector<const float*> constPointers(const Planar& p)
{
    std::vector<const float*> out;
    for (const auto& ch : p)
        out.push_back(ch.data());
    return out;
}

qint64 loudestFrame(const std::vector<float>& ch)
{
    return std::max_element(ch.begin(), ch.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); })
        - ch.begin();
}

// Catches a wrong clamp of the playback rate (out-of-range and NaN speeds must land in 0.25 ... 4).
TEST(TimePitch, ClampsRate)
{
    struct Case {
        double speed, rate;
    } cases[] = {{8, 4}, {4, 4}, {1.5, 1.5}, {0.25, 0.25}, {0.1, 0.25}, {-2, 0.25}, {std::nan(""), 0.25}};
    for (const Case& c : cases)
        EXPECT_EQ(TimePitch::clampRate(c.speed), c.rate) << c.speed;
}

struct StretchCase {
    double rate;
    double cents;
    double clickToleranceSeconds;
};

class TimePitchStretch : public ::testing::TestWithParam<StretchCase> {};

// Catches output that is not exactly input / rate long, or a transient that drifts (stretcher
// latency not compensated): the click must come out at t / rate within 5 ms. Slowing down smears
// an onset a few ms early (the rubberband tool does the same), hence the wider bound at 0.5.
TEST_P(TimePitchStretch, ExactLengthAndAlignedClick)
{
    const StretchCase c = GetParam();
    const qint64 frames = 48000;
    const qint64 click = 30000;
    const Planar in = toneWithClick(frames, click);
    const qint64 expected = TimePitch::outputLength(frames, c.rate);
    Planar out = silence(2, expected + 4096);
    const auto ins = constPointers(in);
    auto outs = pointers(out);
    const qint64 written
        = TimePitch::process(ins.data(), 2, frames, rate, c.rate, c.cents, outs.data(), expected + 4096);
    EXPECT_EQ(written, expected);
    EXPECT_NEAR(double(expected), frames / c.rate, 1.0);
    const double clickAt = double(loudestFrame(out[0])) / rate;
    EXPECT_NEAR(clickAt, click / c.rate / rate, c.clickToleranceSeconds);
    // Channels holding the same sound stay the same.
    EXPECT_EQ(out[0], out[1]);
}

// Catches a streamed stretch for listening that is not input / rate long, drifts against the
// offline one (the real-time stretcher's start pad and delay not compensated), or that gives
// nothing until its input ends: fed in uneven pieces, its first output comes within the first
// half of the input.
TEST_P(TimePitchStretch, StreamHasTheLengthAndAlignmentAndComesEarly)
{
    const StretchCase c = GetParam();
    const qint64 frames = 48000;
    const qint64 click = 30000;
    const Planar in = toneWithClick(frames, click);
    const qint64 expected = TimePitch::outputLength(frames, c.rate);
    Planar out = silence(2, expected + 4096);
    auto outs = pointers(out);
    qint64 pushed = 0;
    qint64 pushedAtFirstOutput = -1;
    qint64 reported = 0;
    TimePitch::Stream stream(2, rate, c.rate, c.cents, outs.data(), expected + 4096, [&](qint64 written) {
        EXPECT_GT(written, reported);
        reported = written;
        if (pushedAtFirstOutput < 0)
            pushedAtFirstOutput = pushed;
    });
    for (qint64 piece = 777; pushed < frames; piece = piece % 5000 + 1234) {
        const qint64 n = std::min(piece, frames - pushed);
        std::vector<const float*> ins{in[0].data() + pushed, in[1].data() + pushed};
        pushed += n;
        stream.push(ins.data(), n);
    }
    EXPECT_GE(pushedAtFirstOutput, 0);
    EXPECT_LT(pushedAtFirstOutput, frames / 2);
    EXPECT_EQ(stream.finish(), expected);
    EXPECT_EQ(reported, expected);
    EXPECT_EQ(stream.written(), expected);
    const double clickAt = double(loudestFrame(out[0])) / rate;
    EXPECT_NEAR(clickAt, click / c.rate / rate, c.clickToleranceSeconds);
    EXPECT_EQ(out[0], out[1]);
    // Nothing is written past the sound's length.
    EXPECT_TRUE(std::all_of(out[0].begin() + expected, out[0].end(), [](float v) { return v == 0.0f; }));
}

INSTANTIATE_TEST_SUITE_P(Rates, TimePitchStretch,
                         ::testing::Values(StretchCase{1.5, 400, 0.005}, StretchCase{4, -900, 0.005},
                                           StretchCase{1, 300, 0.005}, StretchCase{0.5, 0, 0.009}),
    CaseNames::from([](const StretchCase& c) { return QString::asprintf("rate %g cents %g", c.rate, c.cents).replace(QLatin1Char('.'), QLatin1Char('p')).replace(QLatin1Char('-'), QLatin1Char('m')); }));

// Catches very short sounds lost or mis-sized by the stretcher (it yields nothing for inputs of a
// few hundred frames on its own).
TEST(TimePitch, ShortInputsKeepLengthAndSound)
{
    for (qint64 frames : {1, 40, 150, 600}) {
        for (double r : {0.25, 1.5, 4.0}) {
            Planar in = silence(2, frames);
            for (auto& ch : in)
                for (qint64 i = 0; i < frames; ++i)
                    ch[size_t(i)] = 0.5f * float(std::sin(2 * std::numbers::pi * 1000 * double(i) / rate));
            const qint64 expected = TimePitch::outputLength(frames, r);
            Planar out = silence(2, expected + 4096);
            const auto ins = constPointers(in);
            auto outs = pointers(out);
            EXPECT_EQ(TimePitch::process(ins.data(), 2, frames, rate, r, 200, outs.data(), expected + 4096), expected)
                << frames << " " << r;
            if (frames >= 150) {
                EXPECT_GT(*std::max_element(out[0].begin(), out[0].end()), 0.02f) << frames << " " << r;
            }
        }
    }
}

// Catches very short sounds lost or mis-sized by the streamed stretch, a stream of no input that
// writes anything, and writes past the capacity.
TEST(TimePitch, StreamShortInputsEmptyInputAndCapacity)
{
    const struct {
        qint64 frames;
        double r;
    } cases[] = {{1, 1.5}, {150, 0.25}, {600, 4.0}, {3000, 1.5}};
    for (const auto& [frames, r] : cases) {
        {
            Planar in = silence(2, frames);
            for (auto& ch : in)
                for (qint64 i = 0; i < frames; ++i)
                    ch[size_t(i)] = 0.5f * float(std::sin(2 * std::numbers::pi * 1000 * double(i) / rate));
            const qint64 expected = TimePitch::outputLength(frames, r);
            Planar out = silence(2, expected + 4096);
            auto outs = pointers(out);
            TimePitch::Stream stream(2, rate, r, 200, outs.data(), expected + 4096);
            const auto ins = constPointers(in);
            stream.push(ins.data(), frames);
            EXPECT_EQ(stream.finish(), expected) << frames << " " << r;
        }
    }
    Planar out = silence(2, 100);
    auto outs = pointers(out);
    TimePitch::Stream empty(2, rate, 1.5, 400, outs.data(), 100);
    EXPECT_EQ(empty.finish(), 0);
    const Planar in = toneWithClick(24000, 100);
    TimePitch::Stream capped(2, rate, 0.5, 0, outs.data(), 100);
    const auto ins = constPointers(in);
    capped.push(ins.data(), 24000);
    EXPECT_EQ(capped.finish(), 100);
}

// Catches writes past the caller's capacity: the output is cut at it and the rest dropped.
TEST(TimePitch, StopsAtCapacity)
{
    const Planar in = toneWithClick(24000, 100);
    Planar out = silence(2, 5000);
    const auto ins = constPointers(in);
    auto outs = pointers(out);
    EXPECT_EQ(TimePitch::process(ins.data(), 2, 24000, rate, 0.5, 0, outs.data(), 5000), 5000);
}

// Sum of the delay's output over each repeat window [k·D, (k+1)·D): the low-pass has unity gain
// at DC, so an impulse's k-th repeat sums to feedback^(k-1).
std::vector<double> repeatSums(const std::vector<float>& out, qint64 delayFrames, int repeats)
{
    std::vector<double> sums;
    for (int k = 1; k <= repeats; ++k) {
        double s = 0;
        for (qint64 i = k * delayFrames; i < (k + 1) * delayFrames; ++i)
            s += out[size_t(i)];
        sums.push_back(s);
    }
    return sums;
}

// Catches a wrong delay time, feedback, or wet/dry law: an impulse repeats every 0.24 s, each
// repeat 38 % of the one before, and a fully dry mix passes the sound unchanged.
TEST(DelayUnit, RepeatsAtDelayWithFeedback)
{
    const qint64 delayFrames = 11520; // 0.24 s
    Planar p = silence(2, delayFrames * 5);
    p[0][0] = 1;
    p[1][0] = 1;
    DelayUnit delay(rate, 2);
    delay.setDelayTime(0.24);
    delay.setFeedback(38);
    delay.setLowPassCutoff(7000);
    delay.setWetDryMix(100);
    auto ptrs = pointers(p);
    delay.process(ptrs.data(), delayFrames * 5);
    EXPECT_EQ(p[0][0], 0.0f); // fully wet: no dry impulse
    const auto sums = repeatSums(p[0], delayFrames, 3);
    EXPECT_NEAR(sums[0], 1.0, 1e-3);
    EXPECT_NEAR(sums[1], 0.38, 1e-3);
    EXPECT_NEAR(sums[2], 0.38 * 0.38, 1e-3);
    EXPECT_EQ(p[0], p[1]);

    Planar dry = toneWithClick(4800, 10);
    const Planar before = dry;
    DelayUnit bypass(rate, 2);
    bypass.setWetDryMix(0);
    auto dryPtrs = pointers(dry);
    bypass.process(dryPtrs.data(), 4800);
    EXPECT_EQ(dry, before);
}

// Catches a missing low-pass in the repeat path: a 15 kHz tone's echo is much weaker than a
// 500 Hz tone's.
TEST(DelayUnit, DarkensRepeats)
{
    auto echoLevel = [](double hz) {
        const qint64 n = 48000;
        Planar p = silence(1, n);
        for (qint64 i = 0; i < 4800; ++i)
            p[0][size_t(i)] = float(std::sin(2 * std::numbers::pi * hz * double(i) / rate));
        DelayUnit delay(rate, 1);
        delay.setDelayTime(0.24);
        delay.setFeedback(0);
        delay.setLowPassCutoff(7000);
        delay.setWetDryMix(100);
        auto ptrs = pointers(p);
        delay.process(ptrs.data(), n);
        return *std::max_element(p[0].begin() + 12000, p[0].begin() + 16000);
    };
    EXPECT_NEAR(echoLevel(500), 1.0, 0.02);
    EXPECT_LT(echoLevel(15000), 0.3);
}

// Catches a reverb whose tail outlasts the 2.2 s the render chain allows for it (room too large,
// or not scaled to 48 kHz), or a unit that adds no reverberation at all.
TEST(ReverbUnit, LargeHallTailDiesWithinAllowance)
{
    const qint64 burst = 24000;
    const qint64 tail = 105600; // 2.2 s
    Planar p = silence(2, burst + tail + 4800);
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> noise(-1, 1);
    for (qint64 i = 0; i < burst; ++i) {
        p[0][size_t(i)] = noise(gen);
        p[1][size_t(i)] = noise(gen);
    }
    ReverbUnit reverb(rate, 2);
    reverb.setWetDryMix(100);
    auto ptrs = pointers(p);
    reverb.process(ptrs.data(), qint64(p[0].size()));
    auto peakIn = [&](qint64 from, qint64 to) {
        float top = 0;
        for (const auto& ch : p)
            for (qint64 i = from; i < to; ++i)
                top = std::max(top, std::fabs(ch[size_t(i)]));
        return top;
    };
    EXPECT_GT(peakIn(burst, burst + 24000), 0.01f); // it rings on after the sound
    EXPECT_LT(peakIn(burst + tail, qint64(p[0].size())), 0.0005f);
}

// Catches a dry path that is altered: with the mix at 0 the sound passes unchanged.
TEST(ReverbUnit, DryMixPassesSound)
{
    Planar p = toneWithClick(4800, 10);
    const Planar before = p;
    ReverbUnit reverb(rate, 2);
    reverb.setWetDryMix(0);
    auto ptrs = pointers(p);
    reverb.process(ptrs.data(), 4800);
    EXPECT_EQ(p, before);
}

} // namespace
