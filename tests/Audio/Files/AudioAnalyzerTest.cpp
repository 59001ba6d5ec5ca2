#include "Audio/AudioAnalyzer.h"
#include "Platform/AudioFile.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace AudioFixtures;

namespace {

// Catches a last short hop dropped or averaged over a whole hop, and hops that restart per chunk.
TEST(AudioAnalyzer, HopsAndTheLastShortHop)
{
    QTemporaryDir dir;
    // 1000 frames at 48 kHz: two silent hops of 480 frames, then 40 frames at 0.5.
    std::vector<float> samples(1000, 0.0f);
    std::fill(samples.begin() + 960, samples.end(), 0.5f);
    const QString path = writeWav(dir.path(), QStringLiteral("step-48000-1-f32.wav"), 48000, {samples}, Encoding::f32);
    const AudioAnalysis a = AudioAnalyzer::analyze(path);
    ASSERT_EQ(a.rms.size(), 3);
    ASSERT_EQ(a.peak.size(), 3);
    EXPECT_FLOAT_EQ(a.rms[0], 0);
    EXPECT_FLOAT_EQ(a.rms[2], 0.5f); // over its own 40 frames, not 480
    EXPECT_FLOAT_EQ(a.peak[2], 0.5f);
    EXPECT_DOUBLE_EQ(a.duration, 1000.0 / 48000);
    EXPECT_DOUBLE_EQ(a.sampleRate, 48000);
    EXPECT_DOUBLE_EQ(a.hopSeconds, 0.01);

    // A long file spans several 200-hop chunks; every hop but the last is full.
    struct Case {
        int rate;
        qint64 frames;
        qint64 hop;
    } cases[] = {{44100, 44100 * 5 + 100, 441}, {22050, 22050 * 3, 220}, {48000, 48000 * 5, 480}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const AudioAnalysis t = AudioAnalyzer::analyze(tone(dir.path(), c.rate, 2, c.frames, Encoding::s16, 1000, 0.5f));
        EXPECT_EQ(t.rms.size(), (c.frames + c.hop - 1) / c.hop);
        EXPECT_DOUBLE_EQ(t.hopSeconds, double(c.hop) / c.rate);
        // A full-scale-0.5 sine has RMS 0.5/sqrt(2) in every full hop (1000 Hz fits whole periods).
        EXPECT_NEAR(t.rms[t.rms.size() / 2], 0.3536f, 0.003f);
        EXPECT_NEAR(t.peak[t.peak.size() / 2], 0.5f, 0.002f);
    }
}

// Catches a fold-down that averages absolute values or takes one channel only.
TEST(AudioAnalyzer, OppositeChannelsFoldToSilence)
{
    QTemporaryDir dir;
    auto left = sine(1000, 48000 * 5, 48000, 0.8f);
    auto right = left;
    for (float& v : right)
        v = -v;
    const AudioAnalysis a =
        AudioAnalyzer::analyze(writeWav(dir.path(), QStringLiteral("opposite-48000-2-f32.wav"), 48000, {left, right}, Encoding::f32));
    EXPECT_EQ(*std::max_element(a.rms.begin(), a.rms.end()), 0.0f);
    EXPECT_EQ(*std::max_element(a.peak.begin(), a.peak.end()), 0.0f);
    // No crossings and a 5 s length: the same tags as silence.
    EXPECT_EQ(a.descriptors, (QStringList{"long", "ambient", "deep", "low"}));
}

// Catches length and brightness thresholds taken with the wrong comparison, and a crossing missed
// at a negative first sample (the sample before the file counts as non-negative).
TEST(AudioAnalyzer, DescriptorsFromFiles)
{
    QTemporaryDir dir;
    const int rate = 48000;
    struct Case {
        const char* name;
        std::vector<float> samples;
        QStringList tags;
    };
    // 480 frames (0.01 s) whose sign flips every 7 frames 60 times: 60 crossings, z = 3000 exactly,
    // not bright; the same negated starts below zero and so has 61 crossings, z = 3050.
    std::vector<float> flips(480);
    for (size_t i = 0; i < flips.size(); ++i)
        flips[i] = (std::min<size_t>(i / 7, 60) % 2 == 0) ? 0.5f : -0.5f;
    auto negated = flips;
    for (float& v : negated)
        v = -v;
    std::vector<Case> cases{
        {"silent-5s", silence(rate * 5), {"long", "ambient", "deep", "low"}},
        {"tone-5khz", sine(5000, rate * 2, rate, 0.5f), {"medium", "punchy", "bright"}},
        {"tone-100hz", sine(100, rate * 2, rate, 0.5f), {"medium", "punchy", "deep", "low"}},
        {"tone-1khz", sine(1000, rate * 2, rate, 0.5f), {"medium", "punchy"}},
        {"tone-0.5s", sine(1000, rate / 2, rate, 0.5f), {"short", "hit", "punchy"}},
        {"tone-2.9s", sine(1000, rate * 29 / 10, rate, 0.5f), {"medium", "punchy"}},
        {"tone-3.0s", sine(1000, rate * 3, rate, 0.5f), {"long", "ambient", "punchy"}},
        {"tone-4.0s", sine(1000, rate * 4, rate, 0.5f), {"long", "ambient"}},
        {"flips-positive", flips, {"short", "hit", "punchy"}},
        {"flips-negative", negated, {"short", "hit", "punchy", "bright"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path =
            writeWav(dir.path(), QString::fromLatin1(c.name) + QStringLiteral("-48000-1-f32.wav"), rate, {c.samples}, Encoding::f32);
        EXPECT_EQ(AudioAnalyzer::analyze(path).descriptors, c.tags);
    }
}

// Catches attack rules with off-by-one limits (3 hops punchy, 20 hops swell) or "punchy" for long files.
TEST(AudioAnalyzer, AttackThresholds)
{
    // RMS that reaches 10 % of its maximum at hop 5 and 50 % `rise` hops later.
    auto envelope = [](int rise) {
        QList<float> rms(5, 0.0f);
        rms << 0.1f;
        for (int i = 1; i < rise; ++i)
            rms << 0.2f;
        rms << 0.5f << 1.0f;
        return rms;
    };
    struct Case {
        int rise;
        double duration;
        QStringList attack;
    } cases[] = {
        {3, 3.99, {"punchy"}}, {4, 3.99, {}}, {19, 3.99, {}}, {20, 3.99, {"swell", "rise"}},
        {0, 4.0, {}},          {25, 10, {"swell", "rise"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rise);
        // 1200 crossings per second: z = 600, no brightness tag.
        QStringList tags = AudioAnalyzer::describe(envelope(c.rise), qint64(c.duration * 1200), c.duration);
        tags.removeFirst();
        if (tags.first() == QLatin1String("ambient"))
            tags.removeFirst();
        EXPECT_EQ(tags, c.attack);
    }
    EXPECT_EQ(AudioAnalyzer::describe({}, 0, 0.1), (QStringList{"short", "hit", "deep", "low"}));
    EXPECT_EQ(AudioAnalyzer::describe({0, 0, 0}, 0, 1), (QStringList{"medium", "deep", "low"}));
}

// Catches thumbnails of the wrong size, missing square root or clamp, and bins without a hop.
TEST(AudioAnalysisThumbnail, BinsFromPeaks)
{
    AudioAnalysis a;
    a.peak = {0.25f, 4.0f, 0, 0, 0, 0, 0, 0, 0, 0.01f};
    const QList<float> t = a.thumbnail(48);
    ASSERT_EQ(t.size(), 48);
    EXPECT_FLOAT_EQ(t[0], 0.5f);  // sqrt(0.25)
    EXPECT_FLOAT_EQ(t[5], 1.0f);  // 4.0 is held at 1
    EXPECT_FLOAT_EQ(t[47], 0.1f); // every bin covers at least one hop
    EXPECT_TRUE(a.thumbnail(0).isEmpty());
    EXPECT_TRUE(AudioAnalysis{}.thumbnail(48).isEmpty());
    // More hops than bins: each bin takes the loudest of its hops.
    const QList<float> two = a.thumbnail(2);
    ASSERT_EQ(two.size(), 2);
    EXPECT_FLOAT_EQ(two[0], 1.0f);
    EXPECT_FLOAT_EQ(two[1], 0.1f);
}

// Catches an empty file passing as a sound, and other failures hidden behind the empty case.
TEST(AudioAnalyzer, Failures)
{
    QTemporaryDir dir;
    const QString empty = writeWav(dir.path(), QStringLiteral("empty-48000-1-s16.wav"), 48000, {{}}, Encoding::s16);
    try {
        AudioAnalyzer::analyze(empty);
        ADD_FAILURE() << "analysed an empty file";
    } catch (const AudioAnalyzer::AnalysisError& error) {
        EXPECT_EQ(error.sentence(), QStringLiteral("This file has no audio to analyze."));
    }
    const QString text = dir.filePath(QStringLiteral("readme.txt"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not audio\n");
    f.close();
    EXPECT_THROW(AudioAnalyzer::analyze(text), AudioFileError);
    EXPECT_THROW(AudioAnalyzer::analyze(dir.filePath(QStringLiteral("missing.wav"))), AudioFileError);
}

} // namespace
