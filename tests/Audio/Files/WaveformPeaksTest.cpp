#include "Audio/WaveformPeaks.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace AudioFixtures;

namespace {

// Catches failures that throw instead of giving nothing, and silence divided by zero.
TEST(WaveformPeaks, EmptyResultsAndSilence)
{
    QTemporaryDir dir;
    const QString tonePath = tone(dir.path(), 48000, 1, 4800);
    EXPECT_TRUE(WaveformPeaks::compute(tonePath, 0).isEmpty());
    EXPECT_TRUE(WaveformPeaks::compute(dir.filePath("missing.wav"), 10).isEmpty());
    EXPECT_TRUE(WaveformPeaks::compute(writeWav(dir.path(), "empty-48000-1-s16.wav", 48000, {{}}, Encoding::s16), 10).isEmpty());
    EXPECT_EQ(WaveformPeaks::compute(writeWav(dir.path(), "silent-48000-1-s16.wav", 48000, {silence(1000)}, Encoding::s16), 8),
              QList<float>(8, 0.0f));
}

// Catches bins placed by the wrong formula, an unnormalised result and channels not maxed together.
TEST(WaveformPeaks, BinsAndScale)
{
    QTemporaryDir dir;
    // Five frames over ten bins: frame k lands in bin 2k, the bins between stay 0.
    const QList<float> few =
        WaveformPeaks::compute(writeWav(dir.path(), "five-48000-1-f32.wav", 48000, {{0.1f, -0.2f, 0.05f, 0.2f, 0.1f}}, Encoding::f32), 10);
    const QList<float> expected{0.5f, 0, 1, 0, 0.25f, 0, 1, 0, 0.5f, 0};
    ASSERT_EQ(few.size(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ(few[i], expected[i]) << i;

    // Two halves at 0.2 and 0.1, longer than one read chunk: 1 and 0.5 whatever the level.
    std::vector<float> halves(40000, 0.2f);
    std::fill(halves.begin() + 20000, halves.end(), -0.1f);
    const QList<float> mono = WaveformPeaks::compute(writeWav(dir.path(), "halves-48000-1-f32.wav", 48000, {halves}, Encoding::f32), 4);
    EXPECT_EQ(mono, (QList<float>{1, 1, 0.5f, 0.5f}));
    // A silent second channel changes nothing.
    const QList<float> stereo = WaveformPeaks::compute(
        writeWav(dir.path(), "halves-48000-2-f32.wav", 48000, {silence(40000), halves}, Encoding::f32), 4);
    EXPECT_EQ(stereo, mono);
}

// Catches peaks of a file whose length nothing states: read once, binned by the frames it decoded
// to, they must show the same picture as a file with a stated length.
TEST(WaveformPeaks, FileWithoutAStatedLength)
{
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    // Loud until 0.9 s, silent to 1.1 s, half as loud to 2 s.
    std::vector<float> samples = sine(1000, 96000, 48000, 0.4f);
    for (size_t i = 43200; i < samples.size(); ++i)
        samples[i] = i < 52800 ? 0.0f : samples[i] / 2;
    const QString wav = writeWav(dir.path(), "loud-quiet-48000-1-f32.wav", 48000, {samples}, Encoding::f32);
    const QString mp3 = dir.filePath("loud-quiet.mp3");
    ASSERT_TRUE(runFfmpeg({QStringLiteral("-i"), wav, QStringLiteral("-write_xing"), QStringLiteral("0"), mp3}).isEmpty());
    for (const QString& path : {wav, mp3}) {
        SCOPED_TRACE(path.toStdString());
        const QList<float> peaks = WaveformPeaks::compute(path, 4);
        ASSERT_EQ(peaks.size(), 4);
        const float expected[] = {1, 1, 0.5f, 0.5f};
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(peaks[i], expected[i], 0.1f) << i;
    }
}

} // namespace
