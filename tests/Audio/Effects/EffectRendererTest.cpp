#include "Audio/EffectRenderer.h"
#include "Platform/AudioFile.h"
#include "Platform/TimePitch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <thread>

using EffectRenderer::RenderError;

namespace {

constexpr double sr = 48000;

// A 440 Hz tone at `level` over the whole buffer, with an optional full-scale click.
AudioBuffer tone(int channels, double rate, qint64 frames, float level, qint64 click = -1)
{
    AudioBuffer b(channels, rate, frames);
    b.setFrameLength(frames);
    for (int c = 0; c < channels; ++c) {
        for (qint64 i = 0; i < frames; ++i)
            b.channel(c)[i] = level * float(std::sin(2 * std::numbers::pi * 440 * double(i) / rate));
        if (click >= 0)
            b.channel(c)[click] = 1.0f;
    }
    return b;
}

qint64 loudestFrame(const AudioBuffer& b)
{
    qint64 at = 0;
    for (qint64 i = 0; i < b.frameLength(); ++i)
        if (std::fabs(b.channel(0)[i]) > std::fabs(b.channel(0)[at]))
            at = i;
    return at;
}

float peakBetween(const AudioBuffer& b, qint64 from, qint64 to)
{
    float top = 0;
    for (int c = 0; c < b.channelCount(); ++c)
        for (qint64 i = std::max<qint64>(from, 0); i < std::min(to, b.frameLength()); ++i)
            top = std::max(top, std::fabs(b.channel(c)[i]));
    return top;
}

class EffectRendererFiles : public ::testing::Test {
protected:
    QString write(const QString& name, const AudioBuffer& b)
    {
        const QString path = dir.filePath(name);
        AudioFile::writeWav(path, b, WavEncoding::float32);
        return path;
    }
    QTemporaryDir dir;
};

void expectRenderError(RenderError::Kind kind, const std::function<void()>& f)
{
    try {
        f();
        ADD_FAILURE() << "no error";
    } catch (const RenderError& e) {
        EXPECT_EQ(e.kind(), kind);
    }
}

// Catches a range that reads nothing yet renders (end at or before start, start past the end).
TEST_F(EffectRendererFiles, EmptyRangesFail)
{
    const QString path = write("one-second.wav", tone(2, sr, 48000, 0.5f));
    const std::pair<double, double> ranges[] = {{0.5, 0.5}, {0.6, 0.2}, {1.5, 3}, {-2, -1}};
    for (auto [start, end] : ranges) {
        try {
            EffectRenderer::render(path, start, end, EffectSettings{});
            ADD_FAILURE() << start << " " << end;
        } catch (const RenderError& e) {
            EXPECT_EQ(e.kind(), RenderError::Kind::empty);
            EXPECT_EQ(e.sentence(), QStringLiteral("There is nothing to render here."));
        }
    }
}

// Catches a bad clamp of the range: a negative start reads from frame 0 and an end past the file
// stops at its end, sample for sample.
TEST_F(EffectRendererFiles, RangeClampedToFile)
{
    const AudioBuffer source = tone(2, sr, 48000, 0.5f, 10);
    const QString path = write("clamp.wav", source);
    const AudioBuffer out = EffectRenderer::render(path, -1, 5, EffectSettings{});
    ASSERT_EQ(out.frameLength(), 48000);
    for (qint64 i = 0; i < 48000; i += 997)
        ASSERT_EQ(out.channel(1)[i], source.channel(1)[i]) << i;
}

// Catches a read that is not brought into the internal format, or a mono copy that loses level.
TEST_F(EffectRendererFiles, MonoAt44100BecomesStereoAt48000)
{
    const QString path = write("mono-44100.wav", tone(1, 44100, 44100, 0.5f));
    const AudioBuffer out = EffectRenderer::render(path, 0, 1, EffectSettings{});
    EXPECT_EQ(out.format(), EffectRenderer::format());
    EXPECT_NEAR(double(out.frameLength()), 48000, 48);
    EXPECT_NEAR(out.peak(), 0.5f, 0.02f);
    for (qint64 i = 0; i < out.frameLength(); i += 101)
        ASSERT_EQ(out.channel(0)[i], out.channel(1)[i]);
}

// Catches a length change without the engine, and gain and fades missing from the chain.
TEST_F(EffectRendererFiles, NoEngineKeepsExactLengthWithGainAndFades)
{
    const AudioBuffer source = tone(2, sr, 48000, 0.5f);
    const QString path = write("exact.wav", source);
    EffectSettings fx;
    fx.gainDb = -6;
    fx.fadeIn = 0.05;
    fx.fadeOut = 0.05;
    fx.voice = VoiceStyle::telephone; // adds character, no engine
    EXPECT_EQ(EffectRenderer::render(path, 0.25, 0.75, fx).frameLength(), 24000);

    fx.voice = VoiceStyle::natural;
    const AudioBuffer out = EffectRenderer::render(path, 0.25, 0.75, fx);
    ASSERT_EQ(out.frameLength(), 24000);
    EXPECT_EQ(out.channel(0)[0], 0.0f);
    EXPECT_EQ(out.channel(1)[23999], 0.0f);
    const qint64 mid = 12000;
    EXPECT_NEAR(out.channel(0)[mid], source.channel(0)[12000 + mid] * 0.501187f, 1e-6);
}

// Catches a reverse applied after the engine: the reverb tail must follow the reversed sound,
// which now ends with the burst the source started with.
TEST_F(EffectRendererFiles, ReverseThenReverbTailFollows)
{
    AudioBuffer source(2, sr, 48000);
    source.setFrameLength(48000);
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> d(-0.8f, 0.8f);
    for (qint64 i = 0; i < 4800; ++i)
        source.channel(0)[i] = source.channel(1)[i] = d(gen);
    const QString path = write("burst.wav", source);
    EffectSettings fx;
    fx.reverse = true;
    fx.reverb = 1;
    const AudioBuffer out = EffectRenderer::render(path, 0, 1, fx);
    EXPECT_LT(peakBetween(out, 0, 40000), 0.0005f);       // silence first
    EXPECT_GT(peakBetween(out, 43200, 48000), 0.3f);      // then the burst
    EXPECT_GT(peakBetween(out, 52800, 62400), 0.005f);    // then its tail
    EXPECT_GT(out.frameLength(), 62400);
    EXPECT_LE(out.frameLength(), 48000 + 105600 + 2048);
}

// Catches a render length that does not follow the speed, or a transient that drifts: the result
// is the stretched input (plus the 10 ms kept after the last sound) within 1 ms, the click within 5 ms.
TEST_F(EffectRendererFiles, TimePitchLengthAndClickAlignment)
{
    const QString path = write("click.wav", tone(2, sr, 96000, 0.05f, 60000));
    EffectSettings fx;
    fx.speed = 1.5;
    fx.pitch = 4;
    const AudioBuffer out = EffectRenderer::render(path, 0, 2, fx);
    EXPECT_NEAR(double(out.frameLength() - 480), 96000 / 1.5, 48);
    EXPECT_NEAR(double(loudestFrame(out)), 60000 / 1.5, 240);
}

// Catches the source's own failure being swallowed or renamed: a missing file fails with the
// media layer's error.
TEST(EffectRenderer, MissingFilePassesMediaError)
{
    EXPECT_THROW(EffectRenderer::render(QStringLiteral("/nonexistent/x.wav"), 0, 1, EffectSettings{}), AudioFileError);
}

// Catches wrong rate clamps: speed 8 renders at rate 4 and speed 0.1 at rate 0.25.
TEST(EffectRenderer, SpeedClampedToRateRange)
{
    const AudioBuffer in = tone(2, sr, 12000, 0.3f);
    const std::pair<double, double> cases[] = {{8, 4}, {0.1, 0.25}};
    for (auto [speed, rate] : cases) {
        EffectSettings fx;
        fx.speed = speed;
        const AudioBuffer out = EffectRenderer::runEngine(in, fx);
        EXPECT_NEAR(double(out.frameLength() - 480), 12000 / rate, 48) << speed;
    }
}

// Catches wrong tail allowances or margin in the engine's capacity.
TEST(EffectRenderer, EngineCapacity)
{
    struct Case {
        double speed, echo, reverb;
        qint64 frames, capacity;
    } cases[] = {
        {1, 1, 0, 48000, 126848},
        {1, 0.5, 0.5, 48000, 48000 + 182400 + 2048},
        {1, 0, 2, 48000, 48000 + 105600 + 2048},
        {2, 0, 0, 48000, 24000 + 2048},
        {8, 0, 0, 48000, 12000 + 2048},
        {0.1, 0, 0, 48000, 192000 + 2048},
        {0.25, 0, 0, 7'200'000, 28'800'000}, // expected exactly at the cap: margin cut
    };
    for (const Case& c : cases) {
        EffectSettings fx;
        fx.speed = c.speed;
        fx.echo = c.echo;
        fx.reverb = c.reverb;
        EXPECT_EQ(EffectRenderer::engineCapacity(c.frames, fx), c.capacity) << c.speed << " " << c.echo;
    }
}

// Catches a long render silently cut at 600 s: it fails with the memory error instead.
TEST(EffectRenderer, TooLongForEngineFailsInsteadOfTruncating)
{
    EffectSettings fx;
    fx.speed = 0.25;
    expectRenderError(RenderError::Kind::memory, [&] { EffectRenderer::engineCapacity(7'200'001, fx); });
    fx.speed = 1;
    fx.reverb = 1;
    expectRenderError(RenderError::Kind::memory, [&] { EffectRenderer::engineCapacity(28'800'000 - 105'599, fx); });
    EXPECT_EQ(RenderError::memory().sentence(), QStringLiteral("Not enough memory to process this sound."));

    fx = EffectSettings{};
    fx.speed = 0.25;
    AudioBuffer longMono(1, sr, 7'200'048); // 150.001 s: 600.004 s once slowed
    longMono.setFrameLength(longMono.frameCapacity());
    expectRenderError(RenderError::Kind::memory, [&] { EffectRenderer::runEngine(longMono, fx); });
}

// Catches a trim that keeps near-silence or examines frame 0: sound below 0.0005 everywhere
// leaves 481 frames.
TEST(EffectRenderer, NearSilenceTrimsTo481Frames)
{
    const AudioBuffer quiet = tone(2, sr, 24000, 0.0001f);
    EffectSettings fx;
    fx.speed = 1.5;
    fx.echo = 1;
    EXPECT_EQ(EffectRenderer::runEngine(quiet, fx).frameLength(), 481);

    AudioBuffer loudFirst(2, sr, 2000);
    loudFirst.setFrameLength(2000);
    loudFirst.channel(0)[0] = 1; // frame 0 is never examined
    loudFirst.channel(1)[900] = 0.0005f;
    EffectRenderer::trimSilence(loudFirst);
    EXPECT_EQ(loudFirst.frameLength(), 901 + 480);
}

// Catches state shared between renders: renders running at once give what one alone gives.
TEST(EffectRenderer, ConcurrentRendersAgree)
{
    const AudioBuffer in = tone(2, sr, 9600, 0.4f, 500);
    EffectSettings fx;
    fx.speed = 1.25;
    fx.voice = VoiceStyle::alien;
    fx.echo = 0.5;
    fx.reverb = 0.5;
    const AudioBuffer alone = EffectRenderer::runEngine(in, fx);
    AudioBuffer results[3];
    std::vector<std::thread> threads;
    for (AudioBuffer& r : results)
        threads.emplace_back([&] { r = EffectRenderer::runEngine(in, fx); });
    for (std::thread& t : threads)
        t.join();
    for (const AudioBuffer& r : results) {
        ASSERT_EQ(r.frameLength(), alone.frameLength());
        for (qint64 i = 0; i < r.frameLength(); ++i)
            ASSERT_EQ(r.channel(0)[i], alone.channel(0)[i]) << i;
    }
}

// Catches reversing the wrong frames or only one channel.
TEST(EffectRenderer, ReverseEveryChannel)
{
    AudioBuffer b(2, sr, 5);
    b.setFrameLength(5);
    for (qint64 i = 0; i < 5; ++i) {
        b.channel(0)[i] = float(i);
        b.channel(1)[i] = float(10 * i);
    }
    EffectRenderer::reverse(b);
    for (qint64 i = 0; i < 5; ++i) {
        EXPECT_EQ(b.channel(0)[i], float(4 - i));
        EXPECT_EQ(b.channel(1)[i], float(10 * (4 - i)));
    }
}

// Catches a wrong gain law, a gain of 0 dB that still touches samples, and fades that do not
// reach exactly 0 or overrun a short result.
TEST(EffectRenderer, GainAndFades)
{
    struct Case {
        const char* name;
        double gainDb, fadeIn, fadeOut;
        qint64 frames;
        std::function<float(qint64 i, float x)> expected;
    } cases[] = {
        {"0 dB", 0, 0, 0, 1000, [](qint64, float x) { return x; }},
        {"-6 dB", -6, 0, 0, 1000, [](qint64, float x) { return x * float(std::pow(10.0, -6 / 20.0)); }},
        {"fade-in longer than result", 0, 1, 0, 1000, [](qint64 i, float x) { return x * float(double(i) / 1000); }},
        {"fade-out", 0, 0, 0.01, 1000,
         [](qint64 i, float x) { return i < 520 ? x : x * float(double(999 - i) / 480); }},
        {"overlapping fades", 0, 1, 1, 1000,
         [](qint64 i, float x) { return x * float(double(i) / 1000) * float(double(999 - i) / 1000); }},
    };
    for (const Case& c : cases) {
        const AudioBuffer source = tone(2, sr, c.frames, 0.7f, 3);
        AudioBuffer b = source;
        EffectSettings fx;
        fx.gainDb = c.gainDb;
        fx.fadeIn = c.fadeIn;
        fx.fadeOut = c.fadeOut;
        EffectRenderer::applyGainAndFades(b, fx);
        for (int ch = 0; ch < 2; ++ch)
            for (qint64 i = 0; i < c.frames; ++i)
                ASSERT_FLOAT_EQ(b.channel(ch)[i], c.expected(i, source.channel(ch)[i])) << c.name << " " << i;
        if (c.fadeOut > 0) {
            EXPECT_EQ(b.channel(0)[c.frames - 1], 0.0f) << c.name;
        }
        if (c.fadeIn > 0) {
            EXPECT_EQ(b.channel(1)[0], 0.0f) << c.name;
        }
    }
    EXPECT_NEAR(std::pow(10.0, -6 / 20.0), 0.501, 0.0005);
}

// Catches a temporary file with the wrong name form, a reused name, or content that is not the
// buffer in 48 kHz stereo float.
TEST(EffectRenderer, WriteTempNamesAndContent)
{
    const AudioBuffer b = tone(2, sr, 4800, 0.25f, 7);
    const QString first = EffectRenderer::writeTemp(b);
    const QString second = EffectRenderer::writeTemp(b);
    const QRegularExpression form(QStringLiteral(
        "^render-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.wav$"));
    EXPECT_TRUE(form.match(QFileInfo(first).fileName()).hasMatch()) << first.toStdString();
    EXPECT_NE(first, second);
    AudioFile file(first);
    EXPECT_EQ(file.processingFormat(), EffectRenderer::format());
    const AudioBuffer back = file.readRange(0, file.length());
    ASSERT_EQ(back.frameLength(), 4800);
    for (qint64 i = 0; i < 4800; ++i)
        ASSERT_EQ(back.channel(1)[i], b.channel(1)[i]);
    QFile::remove(first);
    QFile::remove(second);
}

// Settings with change applied to the defaults: the rows of a table of cases.
template <typename Change>
EffectSettings with(Change change)
{
    EffectSettings fx;
    change(fx);
    return fx;
}

// Catches a block-wise render that differs from the whole one (echo or reverb restarted per block,
// gain or fades applied twice or at the wrong frames, the silent end cut differently) or that hands
// nothing on before the end when the stretcher runs.
TEST_F(EffectRendererFiles, BlocksEqualTheWholeRenderAndComeEarly)
{
    const QString path = write("bursts.wav", tone(2, sr, 48000 * 3, 0.4f, 70000));
    const struct {
        const char* label;
        EffectSettings fx;
        bool early;
    } cases[] = {
        {"speed, pitch, echo, reverb, gain, fades", with([](EffectSettings& f) {
             f.speed = 1.5;
             f.pitch = 4;
             f.echo = 0.5;
             f.reverb = 0.5;
             f.gainDb = -3;
             f.fadeIn = 0.2;
             f.fadeOut = 0.7;
         }),
         true},
        {"slower, reversed, long fade-in", with([](EffectSettings& f) {
             f.speed = 0.8;
             f.reverse = true;
             f.fadeIn = 1.5;
         }),
         true},
        {"echo only", with([](EffectSettings& f) { f.echo = 1; }), true},
        {"robot voice over the engine", with([](EffectSettings& f) {
             f.pitch = 2;
             f.voice = VoiceStyle::robot;
         }),
         true},
        {"megaphone over echo and reverb, fades", with([](EffectSettings& f) {
             f.voice = VoiceStyle::megaphone;
             f.echo = 0.4;
             f.reverb = 0.4;
             f.fadeOut = 0.5;
         }),
         true},
        {"telephone voice alone, reversed, fades", with([](EffectSettings& f) {
             f.voice = VoiceStyle::telephone;
             f.reverse = true;
             f.fadeIn = 0.3;
             f.fadeOut = 0.3;
         }),
         false},
        {"no engine", with([](EffectSettings& f) { f.gainDb = 6; }), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const AudioBuffer whole = EffectRenderer::render(path, 0.25, 2.9, c.fx);
        qint64 next = 0;
        bool handedBeforeTheEnd = false;
        std::vector<std::vector<float>> got(2);
        const AudioBuffer result = EffectRenderer::renderBlocks(
            path, 0.25, 2.9, c.fx, [&](const AudioBuffer& b, qint64 first, qint64 count) {
                EXPECT_EQ(first, next);
                next = first + count;
                handedBeforeTheEnd = handedBeforeTheEnd || b.frameLength() < first + count;
                for (int ch = 0; ch < 2; ++ch)
                    got[size_t(ch)].insert(got[size_t(ch)].end(), b.channel(ch) + first, b.channel(ch) + first + count);
            });
        ASSERT_EQ(result.frameLength(), whole.frameLength());
        ASSERT_EQ(next, whole.frameLength());
        EXPECT_EQ(handedBeforeTheEnd, c.early);
        for (int ch = 0; ch < 2; ++ch)
            for (qint64 i = 0; i < whole.frameLength(); ++i) {
                ASSERT_EQ(got[size_t(ch)][size_t(i)], whole.channel(ch)[i]) << ch << " " << i;
                ASSERT_EQ(result.channel(ch)[i], whole.channel(ch)[i]) << ch << " " << i;
            }
    }
}

double rms(const AudioBuffer& b)
{
    double sum = 0;
    for (int c = 0; c < b.channelCount(); ++c)
        for (qint64 i = 0; i < b.frameLength(); ++i)
            sum += double(b.channel(c)[i]) * b.channel(c)[i];
    return std::sqrt(sum / double(std::max<qint64>(1, b.frameLength() * b.channelCount())));
}

// Catches a save that no longer comes from the offline stretcher (the listening stream, or any
// other change of what render() makes): with a speed and pitch change, render() is the range
// read, stretched offline, cut at its silent end, byte for byte.
TEST_F(EffectRendererFiles, SavedRenderIsTheOfflineStretch)
{
    const QString path = write("saved.wav", tone(2, sr, 48000 * 2, 0.4f, 50000));
    EffectSettings fx;
    fx.speed = 1.5;
    fx.pitch = 4;
    const AudioBuffer saved = EffectRenderer::render(path, 0.1, 1.9, fx);

    const AudioBuffer input = EffectRenderer::read(path, 0.1, 1.9);
    AudioBuffer expected(EffectRenderer::format(), EffectRenderer::engineCapacity(input.frameLength(), fx));
    std::vector<const float*> ins{input.channel(0), input.channel(1)};
    std::vector<float*> outs{expected.channel(0), expected.channel(1)};
    TimePitch::process(ins.data(), 2, input.frameLength(), sr, 1.5, 400, outs.data(), expected.frameCapacity());
    expected.setFrameLength(expected.frameCapacity());
    EffectRenderer::trimSilence(expected);

    ASSERT_EQ(saved.frameLength(), expected.frameLength());
    for (int c = 0; c < 2; ++c)
        ASSERT_EQ(std::memcmp(saved.channel(c), expected.channel(c), size_t(saved.frameLength()) * sizeof(float)), 0);
}

// Catches a listening render that differs from the saved one in length, level or click position
// beyond what two stretchers of the same engine differ by, that hands its blocks out of order or
// other than its result, or that is not exactly the saved render where nothing is stretched.
TEST_F(EffectRendererFiles, ListeningHasTheSavedRendersLengthAndLevel)
{
    const QString path = write("listen.wav", tone(2, sr, 48000 * 3, 0.4f, 70000));
    const struct {
        const char* label;
        EffectSettings fx;
        bool exact;
    } cases[] = {
        {"speed, pitch", with([](EffectSettings& f) {
             f.speed = 1.5;
             f.pitch = 4;
         }),
         false},
        {"speed, pitch, echo, reverb, gain, fades", with([](EffectSettings& f) {
             f.speed = 1.5;
             f.pitch = 4;
             f.echo = 0.5;
             f.reverb = 0.5;
             f.gainDb = -3;
             f.fadeIn = 0.2;
             f.fadeOut = 0.7;
         }),
         false},
        {"slower, reversed", with([](EffectSettings& f) {
             f.speed = 0.8;
             f.reverse = true;
         }),
         false},
        {"pitch down, robot voice", with([](EffectSettings& f) {
             f.pitch = -5;
             f.voice = VoiceStyle::robot;
         }),
         false},
        {"echo and reverb only", with([](EffectSettings& f) {
             f.echo = 0.5;
             f.reverb = 0.5;
         }),
         true},
        {"no engine", with([](EffectSettings& f) { f.gainDb = 6; }), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const AudioBuffer saved = EffectRenderer::render(path, 0.25, 2.9, c.fx);
        qint64 next = 0;
        std::vector<std::vector<float>> got(2);
        const AudioBuffer heard = EffectRenderer::renderForListening(
            path, 0.25, 2.9, c.fx, [&](const AudioBuffer& b, qint64 first, qint64 count) {
                EXPECT_EQ(first, next);
                next = first + count;
                for (int ch = 0; ch < 2; ++ch)
                    got[size_t(ch)].insert(got[size_t(ch)].end(), b.channel(ch) + first, b.channel(ch) + first + count);
            });
        ASSERT_EQ(next, heard.frameLength());
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_TRUE(std::equal(got[size_t(ch)].begin(), got[size_t(ch)].end(), heard.channel(ch)));
        if (c.exact) {
            ASSERT_EQ(heard.frameLength(), saved.frameLength());
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ(std::memcmp(heard.channel(ch), saved.channel(ch), size_t(saved.frameLength()) * sizeof(float)), 0);
            continue;
        }
        // 10 ms: the silent end is cut where the last frame over the threshold lies, which the
        // two stretchers place a few frames apart.
        EXPECT_NEAR(double(heard.frameLength()), double(saved.frameLength()), 480);
        EXPECT_NEAR(20 * std::log10(rms(heard) / rms(saved)), 0.0, 1.0);
        if (!c.fx.reverse && c.fx.echo == 0) {
            EXPECT_NEAR(double(loudestFrame(heard)), double(loudestFrame(saved)), 240);
        }
    }
}

// Catches a listening render that reads the whole range before its first block (the start then
// grows with the selection): the part of the file past 4 s is silenced when the first block
// arrives, and the render, reading as it goes, ends with the sound at 4 s.
TEST_F(EffectRendererFiles, ListeningReadsTheRangeAsItGoes)
{
    const QString path = write("long.wav", tone(2, sr, 48000 * 6, 0.4f));
    EffectSettings fx;
    fx.speed = 1.5;
    fx.pitch = 4;
    bool silenced = false;
    const AudioBuffer heard = EffectRenderer::renderForListening(path, 0, 6, fx, [&](const AudioBuffer&, qint64, qint64) {
        if (silenced)
            return;
        silenced = true;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const qint64 data = file.peek(4096).indexOf("data") + 8; // the samples follow the "data" chunk's size
        ASSERT_GT(data, 8);
        ASSERT_TRUE(file.seek(data + 48000 * 4 * 2 * 4)); // 4 s of two 32-bit channels
        ASSERT_EQ(file.write(QByteArray(48000 * 4 * 2 * 2, 0)), 48000 * 4 * 2 * 2);
    });
    ASSERT_TRUE(silenced);
    EXPECT_NEAR(double(heard.frameLength()), 48000 * 4 / 1.5, 4800);
}

} // namespace
