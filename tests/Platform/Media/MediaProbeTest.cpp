#include "Platform/AudioFile.h"
#include "Platform/MediaProbe.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>

using namespace AudioFixtures;

namespace {

class MediaProbeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
    }
    QTemporaryDir dir;
};

// Catches cover art counted as video (an MP3 imported as a video), and audio-less or audio-only
// files told apart wrongly.
TEST_F(MediaProbeTest, WhatFilesHold)
{
    QString error;
    const QString wav = tone(dir.path(), 44100, 2, 44100);
    const QString cover = mp3WithCover(wav, &error);
    ASSERT_FALSE(cover.isEmpty()) << error.toStdString();
    const QString plain = encode(wav, QStringLiteral("mp3"), &error);
    const QString withSound = video(dir.path(), QStringLiteral("mp4"), 1, true, 44100, 2, QStringLiteral("aac"), &error);
    ASSERT_FALSE(withSound.isEmpty()) << error.toStdString();
    const QString silent = video(dir.path(), QStringLiteral("mov"), 1, false, 44100, 2, QStringLiteral("aac"), &error);
    ASSERT_FALSE(silent.isEmpty()) << error.toStdString();

    struct Case {
        QString path;
        bool audio;
        bool video;
    } cases[] = {{wav, true, false}, {plain, true, false}, {cover, true, false}, {withSound, true, true}, {silent, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const MediaProbe::Info info = MediaProbe::probe(c.path);
        EXPECT_EQ(info.hasAudio(), c.audio);
        EXPECT_EQ(info.hasVideo(), c.video);
        EXPECT_NEAR(info.duration, 1.0, 0.1);
    }
    // The cover-art MP3 also reads as plain audio of the exact length.
    EXPECT_EQ(AudioFile(cover).length(), 44100);
}

// Catches a text file or a missing file taken for media, and a silent video "extracted" into an
// empty M4A instead of failing.
TEST_F(MediaProbeTest, Errors)
{
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("hello\nthis is not a video\n");
    f.close();
    try {
        MediaProbe::probe(text);
        ADD_FAILURE() << "probed a text file";
    } catch (const AudioFileError& e) {
        EXPECT_EQ(e.kind(), AudioFileError::Kind::cannotOpen);
    }
    try {
        MediaProbe::probe(QStringLiteral("http://127.0.0.1:9/video.mp4"));
        ADD_FAILURE() << "probed a URL";
    } catch (const AudioFileError& e) {
        EXPECT_EQ(e.kind(), AudioFileError::Kind::notLocalFile);
    }

    const QString silent = video(dir.path(), QStringLiteral("mp4"), 1, false);
    ASSERT_FALSE(silent.isEmpty());
    const QString out = dir.filePath(QStringLiteral("out.m4a"));
    try {
        MediaProbe::extractAudio(silent, out);
        ADD_FAILURE() << "extracted from a silent video";
    } catch (const AudioFileError& e) {
        EXPECT_EQ(e.kind(), AudioFileError::Kind::noAudio);
    }
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.m4a*"), QStringLiteral(".*part")}, QDir::Files | QDir::Hidden),
              QStringList());
}

// Catches extraction that changes the length of the sound (priming or padding kept, the track's
// end lost) whether the audio is copied (AAC) or encoded (PCM in MOV), and the exact frame count
// of a video's audio track.
TEST_F(MediaProbeTest, ExtractsTheAudioOfVideos)
{
    struct Case {
        const char* extension;
        int rate;
        int channels;
        const char* codec;
    } cases[] = {{"mp4", 44100, 2, "aac"}, {"m4v", 48000, 1, "aac"}, {"mov", 48000, 2, "pcm_s16le"}, {"mov", 22050, 1, "pcm_s16le"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.extension) + " " + c.codec + " " + std::to_string(c.rate));
        QString error;
        const QString source = video(dir.path(), QString::fromLatin1(c.extension), 2, true, c.rate, c.channels,
                                     QString::fromLatin1(c.codec), &error);
        ASSERT_FALSE(source.isEmpty()) << error.toStdString();
        AudioFile original(source);
        EXPECT_EQ(original.length(), 2 * c.rate); // the sine track is exactly 2 s
        const QString out = dir.filePath(QStringLiteral("extracted.m4a"));
        MediaProbe::extractAudio(source, out);
        AudioFile extracted(out);
        EXPECT_EQ(extracted.processingFormat(), (AudioFormat{double(c.rate), c.channels}));
        EXPECT_EQ(extracted.length(), 2 * c.rate);
        // The sound itself came across: a 440 Hz sine at ffmpeg's default level (1/8), which its
        // mono-to-stereo matrix lowers by 3 dB in the stereo fixtures.
        const AudioBuffer middle = extracted.readRange(c.rate / 2, c.rate / 2);
        EXPECT_NEAR(middle.peak(), c.channels == 2 ? 0.125f * float(M_SQRT1_2) : 0.125f, 0.01f);
        QFile::remove(out);
    }
}

// Catches a soundtrack at a rate AAC cannot hold coming out at the wrong rate or length, or with
// its sound lost on the way through the block-wise conversion.
TEST_F(MediaProbeTest, ExtractsATrackAtARateAacCannotHold)
{
    QString error;
    const QString source = video(dir.path(), QStringLiteral("mov"), 2, true, 192000, 1, QStringLiteral("pcm_s16le"), &error);
    ASSERT_FALSE(source.isEmpty()) << error.toStdString();
    const QString out = dir.filePath(QStringLiteral("extracted-192k.m4a"));
    MediaProbe::extractAudio(source, out);
    AudioFile extracted(out);
    EXPECT_EQ(extracted.processingFormat(), (AudioFormat{48000, 1}));
    EXPECT_EQ(extracted.length(), 96000);
    EXPECT_NEAR(extracted.readRange(24000, 24000).peak(), 0.125f, 0.01f);
}

// Catches mono-to-stereo conversion at -3 dB (the library's default matrix), a wrong length after
// resampling, and channels folded out of balance.
TEST(AudioFileConvert, RatesAndChannels)
{
    AudioBuffer mono(1, 44100, 44100);
    mono.setFrameLength(44100);
    const auto tone = sine(1000, 44100, 44100, 0.5f);
    std::copy(tone.begin(), tone.end(), mono.channel(0));
    const AudioBuffer stereo = AudioFile::convert(mono, {48000, 2});
    EXPECT_EQ(stereo.format(), (AudioFormat{48000, 2}));
    EXPECT_NEAR(double(stereo.frameLength()), 48000, 2);
    for (int c = 0; c < 2; ++c) {
        float top = 0;
        for (qint64 i = 1000; i < 47000; ++i)
            top = std::max(top, std::fabs(stereo.channel(c)[i]));
        EXPECT_NEAR(top, 0.5f, 0.005f) << c;
    }
    for (qint64 i = 0; i < stereo.frameLength(); i += 97)
        ASSERT_EQ(stereo.channel(0)[i], stereo.channel(1)[i]);

    // Six channels (5.1) fold to two: front left only reaches the left, and nothing clips.
    AudioBuffer six(6, 48000, 100);
    six.setFrameLength(100);
    for (int c = 0; c < 6; ++c)
        std::fill(six.channel(c), six.channel(c) + 100, c == 0 ? 1.0f : 0.0f);
    const AudioBuffer folded = AudioFile::convert(six, {48000, 2});
    EXPECT_GT(folded.channel(0)[50], 0.3f);
    EXPECT_EQ(folded.channel(1)[50], 0.0f);
    for (int c = 0; c < 6; ++c)
        std::fill(six.channel(c), six.channel(c) + 100, 1.0f);
    EXPECT_LE(AudioFile::convert(six, {48000, 2}).peak(), 1.0f + 1e-6f);
    // Equal formats give an equal copy.
    EXPECT_EQ(AudioFile::convert(folded, {48000, 2}).channel(0)[10], folded.channel(0)[10]);
}

// Catches very short sounds (shorter than the resampler's filter) that come out of a rate change
// empty or cut short.
TEST(AudioFileConvert, VeryShortSoundsKeepTheirLength)
{
    for (const qint64 frames : {qint64(1), qint64(10), qint64(25), qint64(63), qint64(64), qint64(441)}) {
        SCOPED_TRACE(frames);
        AudioBuffer input(1, 44100, frames);
        input.setFrameLength(frames);
        std::fill(input.channel(0), input.channel(0) + frames, 0.5f);
        const AudioBuffer output = AudioFile::convert(input, {48000, 2});
        EXPECT_EQ(output.frameLength(), qint64(std::ceil(double(frames) * 48000 / 44100)));
        EXPECT_GT(output.peak(), 0.1f);
    }
}

} // namespace
