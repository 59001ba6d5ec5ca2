// What opening a long sound costs the main thread: AudioPlayer::loadInBackground() of a 15- and a
// 60-minute stereo 48 kHz WAV, measured as the longest gap between the ticks of a 5 ms timer on the
// main thread from the call to loaded(). The decode itself runs on the shared pool; what the gap
// shows is what reaches the main thread (the hand-over of the decoded sound, the freeing of what it
// replaces).
#include "Platform/Async.h"
#include "Platform/AudioOutput.h"
#include "Platform/AudioPlayer.h"
#include "support/AudioFixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>

namespace {

constexpr int rate = 48000;

// A stereo 16-bit WAV of `minutes` minutes (a 440 Hz tone in both channels), made by ffmpeg.
QString writeStereoTone(const QString& folder, int minutes)
{
    const QString path = folder + QStringLiteral("/tone-%1min-48000-2-s16.wav").arg(minutes);
    const QString failure = AudioFixtures::runFfmpeg(
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=frequency=440:sample_rate=%1:duration=%2").arg(rate).arg(minutes * 60),
         QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), path});
    return failure.isEmpty() ? path : QString();
}

// One file per length for the whole run.
QString fixture(int minutes)
{
    static QTemporaryDir dir;
    static std::map<int, QString> made;
    auto& path = made[minutes];
    if (path.isEmpty())
        path = writeStereoTone(dir.path(), minutes);
    return path;
}

// Opening a sound of range(0) minutes in a player that holds the previous opening's sound (as a
// player opening one sound after another does). Reported time: the longest gap between two ticks
// of a 5 ms main-thread timer from loadInBackground() until loaded(); counters: the time to
// loaded() (median), the longest gap of all iterations and the ticks per iteration.
void BM_OpenLongSoundMainThreadStall(benchmark::State& state)
{
    const int minutes = int(state.range(0));
    const QString path = fixture(minutes);
    if (path.isEmpty()) {
        state.SkipWithError("the WAV could not be written");
        return;
    }
    AudioPlayer player([] { return std::unique_ptr<AudioOutput>(); });
    std::vector<double> untilLoaded;
    double worst = 0;
    qint64 ticks = 0;
    for (auto _ : state) {
        bool done = false;
        bool failed = false;
        const auto loaded = QObject::connect(&player, &AudioPlayer::loaded, [&done] { done = true; });
        const auto refused = QObject::connect(&player, &AudioPlayer::loadFailed, [&] { done = failed = true; });
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longest = 0;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
            ++ticks;
        });
        clock.start();
        timer.start();
        player.loadInBackground(path);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const qint64 end = clock.nsecsElapsed();
        longest = std::max(longest, end - last);
        timer.stop();
        QObject::disconnect(loaded);
        QObject::disconnect(refused);
        if (failed) {
            state.SkipWithError("the sound did not load");
            return;
        }
        untilLoaded.push_back(double(end) / 1e6);
        worst = std::max(worst, double(longest) / 1e6);
        state.SetIterationTime(double(longest) / 1e9);
        // What the pool still frees ends before the next opening.
        Async::pool()->waitForDone();
    }
    std::sort(untilLoaded.begin(), untilLoaded.end());
    state.counters["loaded_ms"] = untilLoaded[untilLoaded.size() / 2];
    state.counters["worst_stall_ms"] = worst;
    state.counters["ticks"] = double(ticks) / double(untilLoaded.size());
    state.SetLabel(QStringLiteral("%1 min stereo 48 kHz, %2 MB decoded")
                       .arg(minutes)
                       .arg(qint64(minutes) * 60 * rate * 2 * 4 / 1000000)
                       .toStdString());
}
BENCHMARK(BM_OpenLongSoundMainThreadStall)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Arg(15)
    ->Arg(60);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
