// The editor model's costs on the main thread: opening a 10-minute MP3 (the decoding and the
// analysis run in the background), the wait from pressing play with effects to the rendered sound
// starting, and the playback tick at 60 Hz. Beside them, the decode that opening no longer does on
// the main thread.
#include "Audio/EffectRenderer.h"
#include "Core/Editor/EditorModel.h"
#include "Platform/Async.h"
#include "Platform/AudioFile.h"
#include "Platform/AudioOutput.h"
#include "Platform/AudioPlayer.h"
#include "Platform/Clock.h"
#include "support/AudioFixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int rate = 44100;

// Ten minutes of a chord with a tremolo and a click every half second, mono 44.1 kHz, as MP3.
struct Fixture {
    QTemporaryDir dir;
    QString mp3;
    QString wav60;
    Fixture()
    {
        std::vector<float> samples(size_t(600 * rate));
        for (size_t i = 0; i < samples.size(); ++i) {
            const double t = double(i) / rate;
            const double chord = std::sin(2 * std::numbers::pi * 220 * t) + 0.5 * std::sin(2 * std::numbers::pi * 330 * t);
            const double click = (i % (rate / 2)) < 400 ? 0.5 : 0.0;
            samples[i] = float(0.25 * chord * (0.6 + 0.4 * std::sin(2 * std::numbers::pi * 0.25 * t)) + click * 0.3);
        }
        const QString wav = AudioFixtures::writeWav(dir.path(), QStringLiteral("chord-600s-44100-1-s16.wav"), rate,
                                                    {samples}, AudioFixtures::Encoding::s16);
        QString error;
        mp3 = AudioFixtures::encode(wav, QStringLiteral("mp3"), &error);
        samples.resize(size_t(60 * rate));
        wav60 = AudioFixtures::writeWav(dir.path(), QStringLiteral("chord-60s-44100-1-s16.wav"), rate, {samples},
                                        AudioFixtures::Encoding::s16);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

SoundItem itemFor(double duration)
{
    SoundItem item;
    item.id = QUuid::createUuid();
    item.name = QStringLiteral("Chord");
    item.duration = duration;
    return item;
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        Async::pool()->waitForDone();
        QCoreApplication::processEvents();
    }
}

// load() of a 10-minute MP3 on the main thread; the background work of each load is finished
// outside the measured time.
void BM_EditorLoad10MinMp3(benchmark::State& state)
{
    const QString mp3 = fixture().mp3;
    if (mp3.isEmpty()) {
        state.SkipWithError("ffmpeg could not make the MP3");
        return;
    }
    ManualClock clock;
    EditorModel::Services services;
    services.output = [&clock] { return std::make_unique<ClockAudioOutput>(clock); };
    services.clock = &clock;
    EditorModel editor(services);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        editor.load(itemFor(600), mp3);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        settle();
    }
}
BENCHMARK(BM_EditorLoad10MinMp3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// What opening would cost if it decoded on the main thread: the whole 10-minute MP3.
void BM_Decode10MinMp3(benchmark::State& state)
{
    const QString mp3 = fixture().mp3;
    for (auto _ : state) {
        AudioBuffer buffer = AudioPlayer::decode(mp3);
        benchmark::DoNotOptimize(buffer.channel(0));
    }
}
BENCHMARK(BM_Decode10MinMp3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// From play() with effects on a selection to the effect player running (its output started and
// pulling the first block). Arguments: the selection's length in seconds (from 20 s, or from 0 for
// 60 s) and the effects: 0 = speed 1.5, +4 semitones, echo and reverb; 1 = the same with the robot
// voice; 2 = the robot voice alone.
void BM_EffectPlayToFirstSample(benchmark::State& state)
{
    ManualClock clock;
    EditorModel::Services services;
    services.output = [&clock] { return std::make_unique<ClockAudioOutput>(clock); };
    services.clock = &clock;
    EditorModel editor(services);
    editor.load(itemFor(60), fixture().wav60);
    if (!QTest::qWaitFor([&] { return editor.analysis().isReady(); }, 60000)) {
        state.SkipWithError("the analysis did not finish");
        return;
    }
    settle();
    const double length = double(state.range(0));
    const double from = length >= 60 ? 0 : 20;
    EffectSettings fx;
    if (state.range(1) != 2) {
        fx.speed = 1.5;
        fx.pitch = 4;
        fx.echo = 0.5;
        fx.reverb = 0.5;
    }
    if (state.range(1) != 0)
        fx.voice = VoiceStyle::robot;
    editor.setEffects(fx);
    for (auto _ : state) {
        editor.setStart(from);
        editor.setEnd(from + length);
        QElapsedTimer timer;
        timer.start();
        editor.play();
        while (!editor.effectPlayer() && editor.isPlaying())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!editor.effectPlayer())
            state.SkipWithError("the render failed");
        editor.stop();
        settle();
    }
    state.SetLabel(state.range(1) == 0 ? "engine" : state.range(1) == 1 ? "engine + robot" : "robot");
}
BENCHMARK(BM_EffectPlayToFirstSample)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->ArgsProduct({{10, 30, 60}, {0, 1, 2}});

// Where the start of play with effects goes, on the render thread alone: reading the selection
// (decoded and converted to 48 kHz stereo), and renderBlocks up to its first block (speed 1.5,
// +4 semitones, echo and reverb). Argument: the selection's length in seconds, from 0.
void BM_EffectStartParts(benchmark::State& state)
{
    const double length = double(state.range(0));
    EffectSettings fx;
    fx.speed = 1.5;
    fx.pitch = 4;
    fx.echo = 0.5;
    fx.reverb = 0.5;
    struct FirstBlock {};
    std::vector<double> reads, firsts;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(EffectRenderer::read(fixture().wav60, 0, length).frameLength());
        reads.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        try {
            EffectRenderer::renderBlocks(fixture().wav60, 0, length, fx,
                                         [](const AudioBuffer&, qint64, qint64) { throw FirstBlock{}; });
        } catch (const FirstBlock&) {
        }
        firsts.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.SetIterationTime(firsts.back() / 1000);
    }
    std::sort(reads.begin(), reads.end());
    std::sort(firsts.begin(), firsts.end());
    state.counters["read_ms"] = reads[reads.size() / 2];
    state.counters["first_block_ms"] = firsts[firsts.size() / 2];
}
BENCHMARK(BM_EffectStartParts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Arg(10)->Arg(30)->Arg(60);

// One second of file playback: 60 ticks of the editor plus the silent output's 100 pulls.
void BM_PlaybackSecondOfTicks(benchmark::State& state)
{
    ManualClock clock;
    EditorModel::Services services;
    services.output = [&clock] { return std::make_unique<ClockAudioOutput>(clock); };
    services.clock = &clock;
    EditorModel editor(services);
    editor.load(itemFor(60), fixture().wav60);
    if (!QTest::qWaitFor([&] { return editor.player()->isLoaded() && editor.analysis().isReady(); }, 60000)) {
        state.SkipWithError("the sound did not load");
        return;
    }
    settle();
    editor.setStart(0);
    editor.setEnd(60);
    editor.setLoop(true);
    editor.play();
    for (auto _ : state)
        clock.advance(1000);
    state.counters["ticks/s"] = 60;
}
BENCHMARK(BM_PlaybackSecondOfTicks)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
