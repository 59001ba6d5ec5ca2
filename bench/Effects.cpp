// The effect path's speed: a 60 s stereo render with time-pitch, echo and reverb, the same without
// the engine, the stretcher alone next to the rubberband command-line tool on the same input, and
// the mix of 16 pieces of 30 s.
#include "Audio/EffectRenderer.h"
#include "BenchAudio.h"
#include "Audio/Mixer.h"
#include "Platform/AudioFile.h"
#include "Platform/LogMel.h"
#include "Platform/TimePitch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

using BenchAudio::material;
using BenchAudio::sr;
constexpr double inputSeconds = 60;

struct Fixture {
    QTemporaryDir dir;
    QString input;
    Fixture()
    {
        input = dir.filePath(QStringLiteral("input-60s-48000-2-f32.wav"));
        AudioFile::writeWav(input, material(inputSeconds, 1), WavEncoding::float32);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void reportRealTime(benchmark::State& state, double audioSeconds)
{
    state.counters["xRealTime"]
        = benchmark::Counter(audioSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

EffectSettings engineSettings()
{
    EffectSettings fx;
    fx.speed = 1.5;
    fx.pitch = 4;
    fx.echo = 0.5;
    fx.reverb = 0.5;
    return fx;
}

// The engine's settings with gain and half-second fades: every step of the chain.
EffectSettings wholeChainSettings()
{
    EffectSettings fx = engineSettings();
    fx.gainDb = -3;
    fx.fadeIn = 0.5;
    fx.fadeOut = 0.5;
    return fx;
}

// The whole chain: read, time-pitch at 1.5 and +4 semitones, echo, reverb, gain and fades.
void BM_RenderWithEngine(benchmark::State& state)
{
    const QString input = fixture().input;
    const EffectSettings fx = wholeChainSettings();
    for (auto _ : state) {
        AudioBuffer out = EffectRenderer::render(input, 0, inputSeconds, fx);
        benchmark::DoNotOptimize(out.channel(0));
    }
    reportRealTime(state, inputSeconds);
}
BENCHMARK(BM_RenderWithEngine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A block-wise render of the whole chain: the time until its first block is handed on (when
// playback could start), and until the last.
template <typename Render>
void firstBlock(benchmark::State& state, Render render)
{
    const QString input = fixture().input;
    const EffectSettings fx = wholeChainSettings();
    double firstSeconds = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        bool first = true;
        AudioBuffer out = render(input, 0, inputSeconds, fx, [&](const AudioBuffer&, qint64, qint64) {
            if (first)
                firstSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            first = false;
        });
        benchmark::DoNotOptimize(out.channel(0));
    }
    state.counters["firstBlockMs"] = 1000 * firstSeconds / double(state.iterations());
    reportRealTime(state, inputSeconds);
}

// The saving render, block by block.
void BM_RenderBlocksFirstBlock(benchmark::State& state) { firstBlock(state, EffectRenderer::renderBlocks); }
BENCHMARK(BM_RenderBlocksFirstBlock)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The listening render of the editor (the stretcher in its real-time mode, fed as the range is
// read).
void BM_ListeningFirstBlock(benchmark::State& state) { firstBlock(state, EffectRenderer::renderForListening); }
BENCHMARK(BM_ListeningFirstBlock)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// What the listening render sounds like against the saved one, over the 60 s input at speed 1.5
// and +4 semitones (argument 0), and with the whole chain (1): the lengths, the levels, the level
// of their difference, the mean log-mel difference over 25 ms frames (64 bands, 50 Hz to 16 kHz),
// and the shift that lines them up best (cross-correlation of 10 ms levels, within ±50 ms).
void BM_ListeningAgainstSaved(benchmark::State& state)
{
    const QString input = fixture().input;
    EffectSettings fx = state.range(0) ? wholeChainSettings() : EffectSettings{};
    fx.speed = 1.5;
    fx.pitch = 4;
    AudioBuffer saved, heard;
    for (auto _ : state) {
        saved = EffectRenderer::render(input, 0, inputSeconds, fx);
        heard = EffectRenderer::renderForListening(input, 0, inputSeconds, fx, {});
    }
    const qint64 n = std::min(saved.frameLength(), heard.frameLength());
    double a = 0, b = 0, d = 0;
    for (int c = 0; c < 2; ++c)
        for (qint64 i = 0; i < n; ++i) {
            const double x = saved.channel(c)[i], y = heard.channel(c)[i];
            a += x * x;
            b += y * y;
            d += (x - y) * (x - y);
        }
    const auto db = [](double v) { return 10 * std::log10(std::max(v, 1e-30)); };
    LogMel::Settings mel;
    mel.frames = int(double(n) / sr / mel.hopSeconds) - 3;
    mel.fMax = 16000;
    const std::vector<float> ms = LogMel::compute(saved.channel(0), n, sr, mel);
    const std::vector<float> mh = LogMel::compute(heard.channel(0), n, sr, mel);
    double melDiff = 0;
    for (size_t i = 0; i < ms.size(); ++i)
        melDiff += std::fabs(double(ms[i]) - double(mh[i]));
    // Natural-log band powers: 10 / ln 10 dB per unit.
    melDiff = melDiff / double(ms.size()) * 10 / std::log(10.0);
    const auto levels = [&](const AudioBuffer& buffer) {
        std::vector<double> out(size_t(n / 480));
        for (size_t k = 0; k < out.size(); ++k)
            for (qint64 i = qint64(k) * 480; i < qint64(k + 1) * 480; ++i)
                out[k] += std::fabs(buffer.channel(0)[i]);
        return out;
    };
    const std::vector<double> ls = levels(saved), lh = levels(heard);
    int bestShift = 0;
    double best = -1;
    for (int shift = -5; shift <= 5; ++shift) {
        double sum = 0;
        for (size_t k = 5; k + 5 < ls.size(); ++k)
            sum += ls[k] * lh[size_t(qint64(k) + shift)];
        if (sum > best) {
            best = sum;
            bestShift = shift;
        }
    }
    state.counters["saved_frames"] = double(saved.frameLength());
    state.counters["heard_frames"] = double(heard.frameLength());
    state.counters["saved_rms_db"] = db(a / double(2 * n));
    state.counters["heard_rms_db"] = db(b / double(2 * n));
    state.counters["difference_below_saved_db"] = db(a) - db(d);
    state.counters["mean_log_mel_difference_db"] = melDiff;
    state.counters["best_shift_ms"] = bestShift * 10;
}
BENCHMARK(BM_ListeningAgainstSaved)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Arg(0)->Arg(1);

// The chain without the engine: read, reverse, a voice character, gain and fades.
void BM_RenderWithoutEngine(benchmark::State& state)
{
    const QString input = fixture().input;
    EffectSettings fx;
    fx.reverse = true;
    fx.voice = VoiceStyle::telephone;
    fx.gainDb = -3;
    fx.fadeIn = 0.5;
    fx.fadeOut = 0.5;
    for (auto _ : state) {
        AudioBuffer out = EffectRenderer::render(input, 0, inputSeconds, fx);
        benchmark::DoNotOptimize(out.channel(0));
    }
    reportRealTime(state, inputSeconds);
}
BENCHMARK(BM_RenderWithoutEngine)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// Our stretcher alone on the decoded input, to set beside the command-line tool below.
void BM_TimePitchOnly(benchmark::State& state)
{
    const AudioBuffer in = EffectRenderer::read(fixture().input, 0, inputSeconds);
    const qint64 outFrames = TimePitch::outputLength(in.frameLength(), 1.5);
    AudioBuffer out(2, sr, outFrames);
    const float* ins[2] = {in.channel(0), in.channel(1)};
    float* outs[2] = {out.channel(0), out.channel(1)};
    for (auto _ : state) {
        const qint64 n = TimePitch::process(ins, 2, in.frameLength(), sr, 1.5, 400, outs, outFrames);
        benchmark::DoNotOptimize(n);
    }
    reportRealTime(state, inputSeconds);
}
BENCHMARK(BM_TimePitchOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Reference: `rubberband -3 -t 0.666667 -p 4` (R3 engine, same ratio and shift) on the same file,
// including its own WAV reading and writing.
void BM_RubberbandCli(benchmark::State& state)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("rubberband"));
    if (tool.isEmpty()) {
        state.SkipWithError("rubberband not installed");
        return;
    }
    const QString output = fixture().dir.filePath(QStringLiteral("cli-out.wav"));
    const QStringList args = {QStringLiteral("-3"), QStringLiteral("-q"), QStringLiteral("-t"),
                              QString::number(1 / 1.5, 'f', 6), QStringLiteral("-p"), QStringLiteral("4"),
                              fixture().input, output};
    for (auto _ : state) {
        QProcess p;
        p.start(tool, args);
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            state.SkipWithError("rubberband failed");
            return;
        }
    }
    reportRealTime(state, inputSeconds);
}
BENCHMARK(BM_RubberbandCli)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// 16 rendered pieces of 30 s, staggered by 2 s, mixed and brought under the ceiling.
void BM_Mix16x30s(benchmark::State& state)
{
    std::vector<Mixer::Piece> pieces;
    for (int k = 0; k < 16; ++k)
        pieces.push_back({material(30, unsigned(k + 2)), 2.0 * k, 0.8f});
    for (auto _ : state) {
        auto out = Mixer::mix(pieces);
        benchmark::DoNotOptimize(out);
    }
    reportRealTime(state, 16 * 30);
}
BENCHMARK(BM_Mix16x30s)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
