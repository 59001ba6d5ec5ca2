#include "AI/SoundClassifier.h"
#include "Platform/AudioFile.h"

#include "support/AudioFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Answers each window with the next scripted list of labels and keeps the windows it saw.
class ScriptedEngine : public SoundClassifierEngine {
public:
    explicit ScriptedEngine(QList<QList<SoundClassification>> script = {})
        : script_(std::move(script))
    {
    }
    QList<SoundClassification> classify(const AudioBuffer& window) override
    {
        windows.append(window);
        return script_.value(windows.size() - 1);
    }
    QString backendName() const override { return QStringLiteral("scripted"); }

    QList<AudioBuffer> windows;

private:
    QList<QList<SoundClassification>> script_;
};

class SoundClassifierTest : public testing::Test {
protected:
    // A mono 48 kHz float file of `frames` frames whose sample i holds (i + 1) / 1e6.
    QString rampFile(qint64 frames)
    {
        std::vector<float> samples(static_cast<size_t>(frames));
        for (qint64 i = 0; i < frames; ++i)
            samples[size_t(i)] = float(i + 1) / 1e6f;
        return AudioFixtures::writeWav(dir.path(), QStringLiteral("ramp-48000-1-f32-%1f.wav").arg(frames), 48000,
                                       {samples}, AudioFixtures::Encoding::f32);
    }

    QTemporaryDir dir;
};

// Catches a short stretch analysed without its completing silence, silence added at the wrong
// place, or frames taken from the wrong part of the file.
TEST_F(SoundClassifierTest, ShortStretchIsCompletedWithSilence)
{
    const QString file = rampFile(96000);
    auto engine = std::make_shared<ScriptedEngine>();
    SoundClassifier::classify(file, 0.25, 0.75, 6, engine);
    ASSERT_EQ(engine->windows.size(), 1);
    const AudioBuffer& w = engine->windows[0];
    ASSERT_EQ(w.frameLength(), 48000);
    EXPECT_FLOAT_EQ(w.channel(0)[0], 12001 / 1e6f);
    EXPECT_FLOAT_EQ(w.channel(0)[23999], 36000 / 1e6f);
    EXPECT_EQ(w.channel(0)[24000], 0.0f);
    EXPECT_EQ(w.channel(0)[47999], 0.0f);
}

// Catches a whole second that still gets silence added, or a clamp of start and end that is missing.
TEST_F(SoundClassifierTest, RangeIsClampedToTheFile)
{
    const QString file = rampFile(48000);
    auto engine = std::make_shared<ScriptedEngine>();
    SoundClassifier::classify(file, -3.0, 10.0, 6, engine);
    ASSERT_EQ(engine->windows.size(), 1);
    EXPECT_FLOAT_EQ(engine->windows[0].channel(0)[0], 1 / 1e6f);
    EXPECT_FLOAT_EQ(engine->windows[0].channel(0)[47999], 48000 / 1e6f);
}

// Catches an empty stretch that is analysed anyway, and an unreadable file that passes silently.
TEST_F(SoundClassifierTest, EmptyStretchAndMissingFile)
{
    const QString file = rampFile(4800);
    auto engine = std::make_shared<ScriptedEngine>();
    EXPECT_TRUE(SoundClassifier::classify(file, 0.05, 0.05, 6, engine).isEmpty());
    EXPECT_TRUE(SoundClassifier::classify(file, 0.08, 0.02, 6, engine).isEmpty());
    // Times no stretch can have are empty too, never an overflowing frame number.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(SoundClassifier::classify(file, 1e300, 2e300, 6, engine).isEmpty());
    EXPECT_TRUE(SoundClassifier::classify(file, nan, nan, 6, engine).isEmpty());
    EXPECT_TRUE(SoundClassifier::classify(file, 0.0, nan, 6, engine).isEmpty());
    EXPECT_TRUE(engine->windows.isEmpty());
    EXPECT_THROW(SoundClassifier::classify(dir.filePath(QStringLiteral("nothing.wav")), 1.0, 0.0, 6, engine),
                 AudioFileError);
}

// Catches labels reported once per window instead of once with their best confidence, "silence"
// or weak labels that slip through, and a wrong order or top cut.
TEST_F(SoundClassifierTest, MergesWindowsKeepingTheBestConfidence)
{
    const QString file = rampFile(48000 * 2);
    const QList<QList<SoundClassification>> script = {
        {{"door", 0.3}, {"silence", 0.99}, {"hiss", 0.05}, {"knock", 0.2}},
        {{"door", 0.8}, {"knock", 0.1}, {"hiss", 0.051}},
        {{"door", 0.4}, {"wind", 0.6}},
    };
    const auto run = [&](int top) {
        return SoundClassifier::classify(file, 0, 2, top, std::make_shared<ScriptedEngine>(script));
    };
    const QList<HeardLabel> all = run(10);
    EXPECT_EQ(all, (QList<HeardLabel>{{"door", 0.8}, {"wind", 0.6}, {"knock", 0.2}, {"hiss", 0.051}}));
    EXPECT_EQ(run(1), (QList<HeardLabel>{{"door", 0.8}}));
    EXPECT_TRUE(run(0).isEmpty());
    EXPECT_TRUE(run(-2).isEmpty());
}

// Catches a stretch longer than one read whose windows miss, repeat or shift frames at a read's
// seam, or lose the last window aligned to the stretch's end.
TEST_F(SoundClassifierTest, LongStretchIsWindowedAsOneStream)
{
    const QString file = rampFile(542400); // 11.3 s
    auto engine = std::make_shared<ScriptedEngine>();
    SoundClassifier::classify(file, 0.7, 10.9, 6, engine); // 489,600 frames from frame 33,600
    QList<qint64> starts;
    for (qint64 s = 0; s + 48000 <= 489600; s += 24000)
        starts.append(s);
    starts.append(489600 - 48000);
    ASSERT_EQ(engine->windows.size(), starts.size());
    for (qsizetype k = 0; k < starts.size(); ++k) {
        const AudioBuffer& w = engine->windows[k];
        ASSERT_EQ(w.frameLength(), 48000);
        const qint64 first = 33600 + starts[k];
        for (qint64 i = 0; i < 48000; ++i)
            ASSERT_EQ(w.channel(0)[i], float(first + i + 1) / 1e6f) << "window " << k << ", frame " << i;
    }
}

// Catches a voice-and-music set that misses one of the ten labels or holds others.
TEST(SoundClassifier, VoiceAndMusicLabels)
{
    EXPECT_EQ(SoundClassifier::voiceAndMusic(),
              (QSet<QString>{"speech", "babble", "chatter", "singing", "music", "rapping", "humming", "whispering",
                             "choir_singing", "orchestra"}));
}

} // namespace
