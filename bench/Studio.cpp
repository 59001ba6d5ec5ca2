// The Studio model's costs: an undo step and an undo on a project of 500 clips, the mixdown of
// 16 clips of 30 s (neutral, and with echo, reverb and pitch) with its peak memory next to
// ffmpeg's amix of the same files, and the time from an edit to sound in a 3-minute, 4-track
// project.
#include "BenchAudio.h"
#include "Core/Studio/StudioModel.h"
#include "Platform/AudioFile.h"
#include "Platform/AudioOutput.h"
#include "Platform/Clock.h"
#include "support/Coro.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

using BenchAudio::material;

struct Files {
    QTemporaryDir dir;
    QStringList sources; // 16 files of 30 s
    Files()
    {
        for (int k = 0; k < 16; ++k) {
            const QString path = dir.filePath(QStringLiteral("source-%1-30s-48000-2-f32.wav").arg(k));
            AudioFile::writeWav(path, material(30, unsigned(k + 1)), WavEncoding::float32);
            sources.append(path);
        }
    }
};

Files& files()
{
    static Files f;
    return f;
}

StudioModel::Clip makeClip(const QString& source, double offset, double start, double end)
{
    StudioModel::Clip c;
    c.id = QUuid::createUuid();
    c.name = QStringLiteral("Clip");
    c.source = source;
    c.sourceDuration = 30;
    c.srcStart = start;
    c.srcEnd = end;
    c.offset = offset;
    c.bins = QList<float>(600, 0.5f);
    return c;
}

struct Quiet {
    ManualClock clock;
    StudioModel::Options options()
    {
        StudioModel::Options o;
        o.clock = &clock;
        o.outputFactory = [this] { return std::make_unique<ClockAudioOutput>(clock); };
        return o;
    }
};

// 500 clips on 25 tracks, each with 600 peaks.
void fill500(StudioModel& m)
{
    for (int t = 0; t < 25; ++t) {
        m.addTrack();
        for (int c = 0; c < 20; ++c)
            m.appendClip(t, makeClip(QStringLiteral("/library/%1.wav").arg(t), c * 2.0, 0, 1.5));
    }
}

// Peak resident memory added by fn: freed heap is given back and the kernel's high-water mark is
// reset first.
long addedPeakBytes(const std::function<void()>& fn)
{
    auto field = [](const char* name) -> long {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith(name))
                return line.mid(int(qstrlen(name))).trimmed().split(' ').first().toLong() * 1024L;
        return 0;
    };
    malloc_trim(0);
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (reset.open(QIODevice::WriteOnly))
        reset.write("5");
    reset.close();
    const long before = field("VmRSS:");
    fn();
    return field("VmHWM:") - before;
}

void BM_PushHistory500(benchmark::State& state)
{
    Quiet q;
    StudioModel m(q.options());
    fill500(m);
    for (auto _ : state)
        m.pushHistory();
}
BENCHMARK(BM_PushHistory500)->Unit(benchmark::kMicrosecond);

// An edit followed by its undo: the undo replaces 500 clips with the snapshot.
void BM_Undo500(benchmark::State& state)
{
    Quiet q;
    StudioModel m(q.options());
    fill500(m);
    const QUuid id = m.tracks()[12].clips[10].id;
    double offset = 100;
    for (auto _ : state) {
        state.PauseTiming();
        m.setOffset(id, offset);
        offset += 1;
        state.ResumeTiming();
        m.undo();
    }
}
BENCHMARK(BM_Undo500)->Unit(benchmark::kMicrosecond);

// 16 clips of 30 s on 4 tracks, staggered by 2 s, mixed; with effects each clip gets echo 0.5,
// reverb 0.5 and +3 semitones.
void BM_Mixdown16x30s(benchmark::State& state)
{
    const bool effects = state.range(0) != 0;
    Quiet q;
    StudioModel m(q.options());
    for (int t = 0; t < 4; ++t)
        m.addTrack();
    for (int k = 0; k < 16; ++k) {
        auto c = makeClip(files().sources[k], 2.0 * k, 0, 30);
        if (effects) {
            c.fx.echo = 0.5;
            c.fx.reverb = 0.5;
            c.fx.pitch = 3;
        }
        m.appendClip(k % 4, c);
    }
    long peak = 0;
    for (auto _ : state) {
        peak = std::max(peak, addedPeakBytes([&] {
            AudioBuffer mix = await(m.mixdown());
            benchmark::DoNotOptimize(mix.channel(0));
        }));
    }
    state.counters["peakMB"] = double(peak) / 1e6;
    state.counters["xRealTime"] = benchmark::Counter(16 * 30 * double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(effects ? "echo, reverb, +3 st" : "neutral");
}
BENCHMARK(BM_Mixdown16x30s)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Mixdown16x30s)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Reference: ffmpeg reads the same 16 files, delays them by 2 s each and sums them (amix without
// its normalisation), writing float WAV; process start included.
void BM_FfmpegAmix16x30s(benchmark::State& state)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (tool.isEmpty()) {
        state.SkipWithError("ffmpeg not installed");
        return;
    }
    QStringList args = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")};
    QString graph;
    for (int k = 0; k < 16; ++k) {
        args << QStringLiteral("-i") << files().sources[k];
        graph += QStringLiteral("[%1]adelay=%2:all=1[d%1];").arg(k).arg(2000 * k);
    }
    for (int k = 0; k < 16; ++k)
        graph += QStringLiteral("[d%1]").arg(k);
    graph += QStringLiteral("amix=inputs=16:normalize=0:duration=longest");
    args << QStringLiteral("-filter_complex") << graph << QStringLiteral("-c:a") << QStringLiteral("pcm_f32le")
         << files().dir.filePath(QStringLiteral("ffmpeg-mix.wav"));
    for (auto _ : state) {
        QProcess p;
        p.start(tool, args);
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    state.counters["xRealTime"] = benchmark::Counter(16 * 30 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FfmpegAmix16x30s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// From an edit (a clip moved) to the mix playing again: render, file write and player start of a
// 3-minute project of 4 tracks, each with six clips of 30 s.
void BM_EditToSound3min4Tracks(benchmark::State& state)
{
    Quiet q;
    StudioModel m(q.options());
    for (int t = 0; t < 4; ++t) {
        m.addTrack();
        for (int c = 0; c < 6; ++c)
            m.appendClip(t, makeClip(files().sources[(t * 6 + c) % 16], 30.0 * c, 0, 30));
    }
    const QUuid moved = m.tracks()[0].clips[0].id;
    double offset = 0;
    for (auto _ : state) {
        offset = offset == 0 ? 0.01 : 0;
        m.setOffset(moved, offset);
        m.play();
        QEventLoop loop;
        QObject::connect(&m, &StudioModel::isPlayingChanged, &loop, &QEventLoop::quit);
        if (!m.isPlaying())
            loop.exec();
        state.PauseTiming();
        m.stop();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EditToSound3min4Tracks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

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
