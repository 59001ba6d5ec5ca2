// Reading, analysing, exporting and drawing 10-minute sound files, each beside the ffmpeg command
// doing the same work on the same file in the same run.
//
//     bench_AudioFiles [--benchmark_filter=...]
//
// Fixtures (a 10-minute stereo 44.1 kHz WAV of pink noise with a tone, its MP3, and a 60-minute
// MP3 of the same kind) are made with the ffmpeg command in a temporary folder on first use.

#include "Audio/AudioAnalyzer.h"
#include "Audio/AudioExporter.h"
#include "Audio/WaveformPeaks.h"
#include "Platform/FileCopy.h"
#include "support/AudioFixtures.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Times the audio code on generated sound files and, through ffmpeg(), the command-line tool on
// the same input. Fixtures are function-local statics made on first call and kept for the process,
// with the MP3 encoded from the WAV. Benchmarks fetch them before their timed loop, so making them
// is not measured. Exports also go to the shared temporary folder, and childPeak() repeats an
// export in a forked process to measure its memory.
constexpr int seconds = 600;
constexpr int rate = 44100;

// Created on first use and removed when the process exits normally. Benchmark outputs land here
// too and are overwritten by later passes.
QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

const QString& wavFile()
{
    // The lambda runs once. amerge joins the two mono sources into one stereo stream, noise in the
    // first channel and the tone in the second.
    static const QString path = [] {
        const QString out = folder().filePath(QStringLiteral("noise-tone-600s-44100-2-s16.wav"));
        const QString error = AudioFixtures::runFfmpeg(
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("anoisesrc=d=%1:c=pink:r=%2:a=0.25").arg(seconds).arg(rate), QStringLiteral("-f"),
             QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("sine=frequency=440:sample_rate=%1:duration=%2").arg(rate).arg(seconds),
             QStringLiteral("-filter_complex"), QStringLiteral("[0][1]amerge=inputs=2[a]"), QStringLiteral("-map"),
             QStringLiteral("[a]"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), out});
        if (!error.isEmpty()) {
            // The function returns a path and has no way to report failure, and the benchmarks
            // using it are meaningless without the file, so the whole run ends.
            std::fprintf(stderr, "cannot make the WAV fixture: %s\n", qPrintable(error));
            std::exit(1);
        }
        return out;
    }();
    return path;
}

const QString& mp3File()
{
    // The first call also makes the WAV if it does not exist yet, which is why callers must ask
    // for the path outside the timed loop.
    static const QString path = [] {
        QString error;
        const QString out = AudioFixtures::encode(wavFile(), QStringLiteral("mp3"), &error);
        if (out.isEmpty()) {
            std::fprintf(stderr, "cannot make the MP3 fixture: %s\n", qPrintable(error));
            std::exit(1);
        }
        return out;
    }();
    return path;
}

// The caller builds the arguments, fixtures included, before the loop starts. A pass covers a
// whole ffmpeg process, its start-up included. For the 10-minute files, 3 passes in 6 s give 3 *
// 600 / 6 = 300 times real time.
void ffmpeg(benchmark::State& state, const QStringList& arguments)
{
    for (auto _ : state) {
        const QString error = AudioFixtures::runFfmpeg(arguments);
        if (!error.isEmpty())
            state.SkipWithError(qPrintable(error));
    }
    state.counters["xRealTime"] = benchmark::Counter(double(seconds) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

// Peak resident memory (bytes) of a child process that runs `work`, above that of a child that
// runs nothing (both start as copies of this process).
long childPeak(const std::function<void()>& work)
{
    // An empty function stands for the baseline child that does nothing.
    auto run = [](const std::function<void()>& fn) -> long {
        // Only the calling thread exists in the child, so the work must not depend on threads
        // started earlier in the parent.
        const pid_t pid = fork();
        if (pid == 0) {
            if (fn)
                fn();
            // _exit skips static destructors and the flushing of stdio buffers. A plain exit would
            // delete the temporary folder the parent still uses.
            _exit(0);
        }
        int status = 0;
        rusage usage{};
        // wait4 reports the usage of this one child. getrusage with RUSAGE_CHILDREN would give the
        // largest of all children so far, and an earlier ffmpeg could hide the figure.
        wait4(pid, &status, 0, &usage);
        // Linux gives ru_maxrss in units of 1024 bytes.
        return usage.ru_maxrss * 1024L;
    };
    // A child begins with the parent's pages, so their share is measured first and subtracted.
    const long base = run(nullptr);
    return run(work) - base;
}

void BM_AnalyzeWav(benchmark::State& state)
{
    // Fetched here so that making the fixture stays out of the timing; DoNotOptimize keeps the
    // analysis from being dropped as unused.
    const QString& path = wavFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(AudioAnalyzer::analyze(path));
    state.counters["xRealTime"] = benchmark::Counter(double(seconds) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

void BM_FfmpegDecodeWav(benchmark::State& state)
{
    // The null output format decodes the file and throws the samples away, so no encoding or disk
    // writing is timed.
    ffmpeg(state, {QStringLiteral("-i"), wavFile(), QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
}

void BM_AnalyzeMp3(benchmark::State& state)
{
    const QString& path = mp3File();
    for (auto _ : state)
        benchmark::DoNotOptimize(AudioAnalyzer::analyze(path));
    state.counters["xRealTime"] = benchmark::Counter(double(seconds) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

void BM_FfmpegDecodeMp3(benchmark::State& state)
{
    ffmpeg(state, {QStringLiteral("-i"), mp3File(), QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
}

// Export of the whole 10 minutes to each preset: arguments (preset, source 0 = WAV / 1 = MP3,
// fades 0 = none / 1 = half a second each).
void BM_Export(benchmark::State& state)
{
    const auto preset = allExportPresets()[state.range(0)];
    const QString& source = state.range(1) == 0 ? wavFile() : mp3File();
    const double fade = state.range(2) == 0 ? 0.0 : 0.5;
    const QString out = folder().filePath(QStringLiteral("export.") + (preset == ExportPreset::shortForm ? "m4a" : "wav"));
    const ExportRequest request{source, 0, double(seconds), preset, fade, fade};
    for (auto _ : state)
        benchmark::DoNotOptimize(AudioExporter::exportAudio(request, out));
    // Runs after the timed loop, so the extra export does not affect the time; it writes to the
    // same output path.
    const long peak = childPeak([&] { AudioExporter::exportAudio(request, out); });
    // The size of the whole sound as stereo float samples: 600 * 44100 * 2 * 4 = 211,680,000
    // bytes. A peakPerDecoded near 1 means as much memory as holding all of it at once; a small
    // fraction means the export works in pieces.
    const double decoded = double(seconds) * rate * 2 * sizeof(float);
    state.counters["peakMB"] = double(peak) / 1e6;
    state.counters["peakPerDecoded"] = double(peak) / decoded;
    state.SetLabel(toString(preset).toStdString() + (state.range(1) == 0 ? " wav" : " mp3")
                   + (state.range(2) == 0 ? "" : " faded"));
}

// The same conversions by ffmpeg: argument 0 = WAV / 1 = MP3 source; 24-bit WAV, then AAC.
void BM_FfmpegExportWav24(benchmark::State& state)
{
    ffmpeg(state, {QStringLiteral("-i"), state.range(0) == 0 ? wavFile() : mp3File(), QStringLiteral("-ar"),
                   QStringLiteral("48000"), QStringLiteral("-c:a"), QStringLiteral("pcm_s24le"),
                   folder().filePath(QStringLiteral("ffmpeg.wav"))});
}

void BM_FfmpegExportAac(benchmark::State& state)
{
    ffmpeg(state, {QStringLiteral("-i"), state.range(0) == 0 ? wavFile() : mp3File(), QStringLiteral("-ar"),
                   QStringLiteral("48000"), QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
                   QStringLiteral("256k"), folder().filePath(QStringLiteral("ffmpeg.m4a"))});
}

// A 60-minute MP3 (a tone with pink noise, ffmpeg's default libmp3lame settings).
const QString& hourMp3File()
{
    // Made only if a benchmark on the hour-long file runs, so a filter that leaves those out also
    // saves this encoding.
    static const QString path = [] {
        const QString out = folder().filePath(QStringLiteral("noise-tone-3600s-44100-2.mp3"));
        const QString error = AudioFixtures::runFfmpeg(
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("anoisesrc=d=3600:c=pink:r=44100:a=0.25"), QStringLiteral("-f"), QStringLiteral("lavfi"),
             QStringLiteral("-i"), QStringLiteral("sine=frequency=440:sample_rate=44100:duration=3600"),
             QStringLiteral("-filter_complex"), QStringLiteral("[0][1]amerge=inputs=2[a]"), QStringLiteral("-map"),
             QStringLiteral("[a]"), out});
        if (!error.isEmpty()) {
            std::fprintf(stderr, "cannot make the hour-long MP3 fixture: %s\n", qPrintable(error));
            std::exit(1);
        }
        return out;
    }();
    return path;
}

// A 5-second part of the hour-long MP3 exported to anyEditor; argument: its start in seconds.
void BM_ExportPartOfHour(benchmark::State& state)
{
    const double start = double(state.range(0));
    const QString out = folder().filePath(QStringLiteral("part.wav"));
    // With the registered starts 0 and 3590 the part ends at 5 s and 3595 s, inside the 3600 s
    // file.
    const ExportRequest request{hourMp3File(), start, start + 5, ExportPreset::anyEditor, 0, 0};
    for (auto _ : state)
        benchmark::DoNotOptimize(AudioExporter::exportAudio(request, out));
}

void BM_FfmpegPartOfHour(benchmark::State& state)
{
    // -ss and -t stand before -i and so apply to the input: ffmpeg seeks to the start instead of
    // decoding everything before it, and reads only 5 s.
    ffmpeg(state, {QStringLiteral("-ss"), QString::number(state.range(0)), QStringLiteral("-t"), QStringLiteral("5"),
                   QStringLiteral("-i"), hourMp3File(), QStringLiteral("-ar"), QStringLiteral("48000"),
                   QStringLiteral("-c:a"), QStringLiteral("pcm_s24le"), folder().filePath(QStringLiteral("ffmpeg-part.wav"))});
}

void BM_WaveformPeaks(benchmark::State& state)
{
    const QString& path = state.range(0) == 0 ? wavFile() : mp3File();
    for (auto _ : state)
        benchmark::DoNotOptimize(WaveformPeaks::compute(path, 600));
    state.SetLabel(state.range(0) == 0 ? "wav" : "mp3");
}

// A small file copied into a folder that already holds range(0) files, as an import into a
// library of that size does (the copy is written under a temporary name and renamed).
void BM_CopyIntoFolder(benchmark::State& state)
{
    // A folder of its own, so the number of files in it is exactly the argument when timing
    // starts.
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("library"));
    QDir().mkpath(folder);
    for (int i = 0; i < state.range(0); ++i) {
        // Names are padded to eight digits, 42 giving "00000042.wav". The files are empty, as only
        // their number matters.
        QFile f(QDir(folder).filePath(QStringLiteral("%1.wav").arg(i, 8, 10, QLatin1Char('0'))));
        f.open(QIODevice::WriteOnly);
    }
    const QString source = dir.filePath(QStringLiteral("source.wav"));
    {
        // The inner scope closes the file, which flushes all 64 KiB before the first copy reads
        // it.
        QFile f(source);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(64 * 1024, 'x'));
    }
    // Each pass needs a new target name; the "copy-" prefix keeps it apart from the numbered
    // files. The folder grows by one file a pass.
    int n = 0;
    for (auto _ : state)
        FileCopy::copy(source, QDir(folder).filePath(QStringLiteral("copy-%1.wav").arg(n++)));
}

// Wall time is used here and below because ffmpeg works in a process of its own, whose CPU time
// would not show up in this one's.
BENCHMARK(BM_AnalyzeWav)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FfmpegDecodeWav)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_AnalyzeMp3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FfmpegDecodeMp3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// The product gives 3 presets * 2 sources without fades, 6 runs; the two extra lines add faded WAV
// exports for presets 0 and 2, 8 in all.
BENCHMARK(BM_Export)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0}})
    ->Args({0, 0, 1})
    ->Args({2, 0, 1});
BENCHMARK(BM_FfmpegExportWav24)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->DenseRange(0, 1);
BENCHMARK(BM_FfmpegExportAac)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->DenseRange(0, 1);
// The two starts show whether reaching a part near the end of the file costs more than one at its
// beginning.
BENCHMARK(BM_ExportPartOfHour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Arg(0)->Arg(3590);
BENCHMARK(BM_FfmpegPartOfHour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Arg(0)->Arg(3590);
BENCHMARK(BM_WaveformPeaks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->DenseRange(0, 1);

} // namespace

// Comparing an empty folder with one of 50,000 files shows whether the cost of a copy grows with
// the folder.
BENCHMARK(BM_CopyIntoFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50)->Arg(0)->Arg(50000);

// This main() creates no Qt application object, so code benchmarked here must work without one and
// without an event loop.
BENCHMARK_MAIN();
