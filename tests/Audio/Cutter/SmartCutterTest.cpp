#include "Audio/SmartCutter.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// An envelope built hop by hop (10 ms hops): silence, bursts and plateaus of known levels.
struct Envelope {
    std::vector<float> rms;

    Envelope& silence(int hops) { return level(hops, 0.0f); }
    Envelope& level(int hops, float value)
    {
        rms.insert(rms.end(), size_t(hops), value);
        return *this;
    }
    AudioAnalysis analysis(double extraSeconds = 0) const
    {
        AudioAnalysis a;
        a.hopSeconds = 0.01;
        a.sampleRate = 48000;
        a.duration = 0.01 * double(rms.size()) + extraSeconds;
        a.rms = QList<float>(rms.begin(), rms.end());
        for (float v : rms)
            a.peak.push_back(std::min(v * 1.4142f, 1.0f));
        return a;
    }
};

int bestCount(const QList<CutCandidate>& list)
{
    return int(std::count_if(list.begin(), list.end(), [](const CutCandidate& c) { return c.isBest; }));
}

void expectFallback(const QList<CutCandidate>& list, double duration, const char* what)
{
    ASSERT_EQ(list.size(), 1) << what;
    const CutCandidate& c = list.front();
    EXPECT_EQ(c.start, 0) << what;
    EXPECT_DOUBLE_EQ(c.end, duration) << what;
    EXPECT_EQ(c.score, 0) << what;
    EXPECT_EQ(c.peakDb, 0) << what;
    EXPECT_TRUE(c.isBest) << what;
    EXPECT_FALSE(c.isWhole) << what;
    EXPECT_FALSE(c.label) << what;
}

// Catches an empty result, or a made-up part, when there is no usable material.
TEST(SmartCutterTest, FallbackWithoutUsableMaterial)
{
    const std::pair<const char*, Envelope> cases[] = {
        {"two hops", Envelope().level(2, 0.5f)},
        {"everywhere 0.0001 or less", Envelope().level(300, 0.0001f)},
        {"silence", Envelope().silence(100)},
        // The only loud hop is at the start of three: its padded part is 3 hops, under the minimum 4.
        {"part shorter than four hops", Envelope().level(1, 0.5f).silence(2)},
    };
    for (const auto& [what, env] : cases) {
        const AudioAnalysis a = env.analysis(0.004);
        expectFallback(SmartCutter::candidates(a, 6), a.duration, what);
    }
}

// Catches wrong padding of a part (2 hops before, 4 after) and a whole proposed for one part.
TEST(SmartCutterTest, SingleEventInSilenceGivesOnePart)
{
    const AudioAnalysis a = Envelope().silence(50).level(20, 0.5f).silence(50).analysis();
    const auto list = SmartCutter::candidates(a, 6);
    ASSERT_EQ(list.size(), 1);
    const CutCandidate& c = list.front();
    EXPECT_NEAR(c.start, 0.48, 1e-9);
    EXPECT_NEAR(c.end, 0.73, 1e-9);
    EXPECT_TRUE(c.isBest);
    EXPECT_FALSE(c.isWhole);
    EXPECT_NEAR(c.peakDb, 20 * std::log10(0.5f * 1.4142f), 1e-4);
    // 2 × 0.25 s + peak + 0.25 × min(contrast 113.98 dB, 40).
    EXPECT_NEAR(c.score, 2 * 0.25 + c.peakDb + 10, 1e-4);
}

// Catches a flat plateau split into several parts because its equal peaks did not merge.
TEST(SmartCutterTest, FlatPlateauIsOnePart)
{
    const AudioAnalysis a = Envelope().silence(10).level(150, 0.3f).silence(10).analysis();
    const auto list = SmartCutter::candidates(a, 6);
    ASSERT_EQ(list.size(), 1);
    EXPECT_NEAR(list.front().start, 0.08, 1e-9);
    EXPECT_NEAR(list.front().end, 1.63, 1e-9);
}

// Catches a real dip not separating two bursts, a shallow dip separating them, and a whole that
// is missing or proposed alongside a part that already covers it.
TEST(SmartCutterTest, BurstsSeparatedByDips)
{
    // A dip of 20 dB below the quieter burst: two parts plus the whole (neither covers 90 % of it).
    const AudioAnalysis deep = Envelope().silence(20).level(20, 0.5f).level(30, 0.025f).level(20, 0.4f).silence(20).analysis();
    const auto two = SmartCutter::candidates(deep, 6);
    ASSERT_EQ(two.size(), 3);
    EXPECT_FALSE(two[0].isWhole);
    EXPECT_FALSE(two[1].isWhole);
    EXPECT_TRUE(two[2].isWhole);
    EXPECT_NEAR(two[2].start, 0.18, 1e-9);
    EXPECT_NEAR(two[2].end, 0.95, 1e-9);
    EXPECT_NEAR(two[2].score, two[2].peakDb - 6, 1e-4);
    // The second part starts at the dip's lowest point, so it runs longer and ranks first.
    EXPECT_NEAR(two[0].start, 0.38, 1e-9);
    EXPECT_NEAR(two[0].end, 0.93, 1e-9);
    EXPECT_NEAR(two[1].start, 0.18, 1e-9);
    EXPECT_NEAR(two[1].end, 0.44, 1e-9);
    EXPECT_GT(two[0].score, two[1].score);

    // A dip of only 6 dB below the quieter burst: one event, built around the louder (second) burst.
    const AudioAnalysis shallow = Envelope().silence(20).level(20, 0.4f).level(30, 0.2f).level(20, 0.5f).silence(20).analysis();
    const auto one = SmartCutter::candidates(shallow, 6);
    ASSERT_EQ(one.size(), 1);
    EXPECT_NEAR(one.front().peakDb, 20 * std::log10(0.5f * 1.4142f), 1e-4);
}

// Catches more parts than asked for, a missing whole, several "best" marks, or best not first.
TEST(SmartCutterTest, ManyBurstsStopAtMaxCountPlusWhole)
{
    Envelope env;
    env.silence(20);
    for (int k = 0; k < 9; ++k)
        env.level(10, 0.1f + 0.05f * float(k)).silence(30);
    const AudioAnalysis a = env.analysis();
    for (int maxCount : {6, 3}) {
        const auto list = SmartCutter::candidates(a, maxCount);
        ASSERT_EQ(list.size(), maxCount + 1) << maxCount;
        EXPECT_EQ(bestCount(list), 1);
        EXPECT_TRUE(list.front().isBest);
        EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const CutCandidate& c) { return c.isWhole; }), 1);
        for (qsizetype i = 1; i < list.size(); ++i)
            EXPECT_GE(list[i - 1].score, list[i].score);
        // The loudest bursts (the last ones) are the ones kept.
        EXPECT_GT(list.front().start, 2.0);
    }
}

// Catches equal scores reordered: equal bursts keep the order in which they occur.
TEST(SmartCutterTest, EqualScoresKeepTimeOrder)
{
    const AudioAnalysis a = Envelope().silence(20).level(10, 0.5f).silence(40).level(10, 0.5f).silence(40).level(10, 0.5f).silence(20).analysis();
    const auto list = SmartCutter::candidates(a, 6);
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0].score, list[1].score);
    EXPECT_LT(list[0].start, list[1].start);
    EXPECT_LT(list[1].start, list[2].start);
    EXPECT_TRUE(list[3].isWhole);
}

// Catches a part running past the sound's end when the last hop is shorter than the others.
TEST(SmartCutterTest, PartIsCutAtTheDuration)
{
    const AudioAnalysis a = Envelope().silence(50).level(20, 0.5f).analysis(-0.006);
    const auto list = SmartCutter::candidates(a, 6);
    ASSERT_EQ(list.size(), 1);
    EXPECT_DOUBLE_EQ(list.front().end, a.duration);
}

// Catches the length term not capped at 2 s: a 3 s and a 2.5 s plateau of equal level score alike.
TEST(SmartCutterTest, LengthCountsUpToTwoSeconds)
{
    const auto longer = SmartCutter::candidates(Envelope().silence(20).level(300, 0.5f).silence(20).analysis(), 6);
    const auto shorter = SmartCutter::candidates(Envelope().silence(20).level(250, 0.5f).silence(20).analysis(), 6);
    ASSERT_EQ(longer.size(), 1);
    ASSERT_EQ(shorter.size(), 1);
    EXPECT_EQ(longer.front().score, shorter.front().score);
    const auto brief = SmartCutter::candidates(Envelope().silence(20).level(50, 0.5f).silence(20).analysis(), 6);
    EXPECT_LT(brief.front().score, shorter.front().score);
}

// Catches ranked() sorting unstably, ignoring the count, or leaving a stale best mark.
TEST(SmartCutterTest, RankedSortsStablyCutsAndMarksFirst)
{
    QList<CutCandidate> list;
    for (float score : {1.0f, 3.0f, 1.0f, 3.0f, 2.0f}) {
        CutCandidate c;
        c.id = QUuid::createUuid();
        c.score = score;
        c.isBest = true;
        list.append(c);
    }
    const auto top = SmartCutter::ranked(list, 4);
    ASSERT_EQ(top.size(), 4);
    EXPECT_EQ(top[0].id, list[1].id);
    EXPECT_EQ(top[1].id, list[3].id);
    EXPECT_EQ(top[2].id, list[4].id);
    EXPECT_EQ(top[3].id, list[0].id);
    EXPECT_EQ(bestCount(top), 1);
    EXPECT_TRUE(top[0].isBest);
    EXPECT_TRUE(SmartCutter::ranked(list, 0).isEmpty());
    EXPECT_TRUE(SmartCutter::ranked(list, -3).isEmpty());
    EXPECT_EQ(SmartCutter::ranked(list, 9).size(), 5);
}

// Catches a negative or zero count giving an empty result.
TEST(SmartCutterTest, CountBelowOneStillGivesTheBestPart)
{
    const AudioAnalysis a = Envelope().silence(20).level(10, 0.5f).silence(40).level(10, 0.3f).silence(20).analysis();
    for (int maxCount : {0, -2}) {
        const auto list = SmartCutter::candidates(a, maxCount);
        ASSERT_FALSE(list.isEmpty());
        EXPECT_TRUE(list.front().isBest);
        EXPECT_LE(list.size(), 2);
    }
}

} // namespace
