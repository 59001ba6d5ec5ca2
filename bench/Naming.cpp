// Sound classification time per minute of audio for each classifier backend, and the local
// Discover search on a generated index of 100,000 records (see bench/README.md, section
// "Naming and local Discover search").
#include "AI/FakeLanguageModel.h"
#include "AI/SoundClassifier.h"
#include "Core/Search/DiscoverSearch.h"
#include "Core/Search/SearchPlanner.h"
#include "Core/Search/SoundIndex.h"
#include "Platform/Deflate.h"
#include "Platform/HeuristicSoundClassifier.h"
#include "Platform/OnnxSoundClassifier.h"
#include "support/AudioFixtures.h"
#include "support/Coro.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <benchmark/benchmark.h>

#include <random>

namespace {

// The engine that hears nothing: what the file read and the windowing cost on their own.
class SilentEngine : public SoundClassifierEngine {
public:
    // With no classifications returned, the time measured around this engine is that of the
    // surrounding work alone.
    QList<SoundClassification> classify(const AudioBuffer&) override { return {}; }
    QString backendName() const override { return QStringLiteral("none"); }
};

QString benchDir()
{
    // A fixed folder under the temporary directory, so that a later run finds the audio file an
    // earlier one made.
    const QString dir = QDir::temp().filePath(QStringLiteral("bench-naming"));
    QDir().mkpath(dir);
    return dir;
}

// One minute of stereo 48 kHz 16-bit noise bursts over a low hum.
QString minuteFile()
{
    const QString name = QStringLiteral("minute-48000-2-s16.wav");
    const QString path = benchDir() + QLatin1Char('/') + name;
    // An existing file is reused by name alone, without a look at its content. After a change to
    // the signal below, delete the old file or change the name, or the benchmark keeps reading the
    // old audio.
    if (QFile::exists(path))
        return path;
    const qint64 frames = 48000 * 60;
    std::vector<float> left = AudioFixtures::noise(frames, 0.3f, 11);
    const std::vector<float> hum = AudioFixtures::sine(60, frames, 48000, 0.3f);
    // i / 24000 numbers the half-second blocks, and the noise is kept in every third one: it
    // sounds from 0 to 0.5 s, is multiplied by zero until 1.5 s, then returns. The hum is added to
    // all blocks, so the gaps are not digital silence.
    for (qint64 i = 0; i < frames; ++i)
        left[size_t(i)] = left[size_t(i)] * float((i / 24000) % 3 == 0) + hum[size_t(i)];
    return AudioFixtures::writeWav(benchDir(), name, 48000, {left, left}, AudioFixtures::Encoding::s16);
}

// The committed test model, found next to this source file.
QString fixture(const char* name)
{
    // Built from the path the compiler was given for this source file, so the source tree must
    // still be in place when the benchmark runs. If that path is relative, it is resolved against
    // the working directory.
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../tests/fixtures/") + QLatin1String(name);
}

// Shared body of the classifier benchmarks: the file and the arguments stay the same and just the
// engine differs, so subtracting the result of the silent engine leaves roughly what a real engine
// costs.
void classifyMinute(benchmark::State& state, std::shared_ptr<SoundClassifierEngine> engine)
{
    // Fetched before the loop, so generating the minute of audio on a first run is not timed.
    const QString path = minuteFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(SoundClassifier::classify(path, 0, 60, 6, engine));
    // Each round covers 60 seconds of audio, and kIsRate divides the total by the measured time:
    // 10 rounds in 2 s give 600 / 2 = 300 times real time.
    state.counters["x_realtime"] = benchmark::Counter(60.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ClassifyMinuteNone(benchmark::State& state) { classifyMinute(state, std::make_shared<SilentEngine>()); }
void BM_ClassifyMinuteHeuristic(benchmark::State& state)
{
    classifyMinute(state, std::make_shared<HeuristicSoundClassifier>());
}
void BM_ClassifyMinuteOnnx(benchmark::State& state)
{
    // Loading happens once, outside the timed loop, so the figure covers classification and not
    // the start of the model.
    auto engine = OnnxSoundClassifier::load(fixture("tiny-tagger-3class.onnx"), fixture("tiny-tagger-3class-labels.csv"));
    if (!engine) {
        state.SkipWithError("the fixture model does not load");
        // Leaves before a null engine can reach classifyMinute.
        return;
    }
    classifyMinute(state, engine);
}
BENCHMARK(BM_ClassifyMinuteNone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassifyMinuteHeuristic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassifyMinuteOnnx)->Unit(benchmark::kMillisecond);

// A deterministic 100,000-record index: 2 to 5 title words and 3 to 10 tags from a vocabulary of
// 120 sound words and 6,000 other words.
QByteArray generatedIndex()
{
    static const char* const words[] = {
        "door", "slam", "knock", "creak", "whoosh", "swoosh", "swish", "explosion", "blast", "boom", "bang", "laugh",
        "giggle", "crowd", "applause", "cheer", "fight", "punch", "hit", "kick", "slap", "impact", "thud", "crash",
        "glass", "break", "shatter", "rain", "thunder", "storm", "wind", "water", "splash", "drip", "river", "ocean",
        "birds", "bird", "chirp", "dog", "bark", "cat", "meow", "horse", "car", "engine", "horn", "brake", "train",
        "plane", "footsteps", "steps", "run", "gun", "shot", "reload", "sword", "metal", "clang", "wood", "paper",
        "cloth", "zipper", "click", "button", "beep", "alarm", "siren", "bell", "ring", "phone", "ding", "chime",
        "pop", "bubble", "magic", "sparkle", "riser", "drop", "transition", "drum", "bass", "music", "loop",
        "ambience", "room", "city", "traffic", "forest", "night", "crickets", "fire", "crackle", "scream", "shout",
        "voice", "whisper", "breath", "heartbeat", "cough", "crunch", "drink", "pour", "keyboard", "typing", "robot",
        "laser", "spaceship", "monster", "growl", "roar", "ghost", "coin", "jump", "win", "error", "swipe", "camera",
        "clock", "tick", "whistle", "ball",
    };
    // The fixed seed makes the draws, and so the records, the same in each run; result counts can
    // then be compared between runs.
    std::mt19937 random(7);
    auto word = [&]() -> QByteArray {
        // About half the words come from the list; the others run from w0 to w5999, which is where
        // the rare query's w17 and w4242 come from.
        return random() % 2 ? QByteArray(words[random() % std::size(words)]) : "w" + QByteArray::number(random() % 6000);
    };
    QByteArray out = "{\"items\":[";
    for (int n = 0; n < 100000; ++n) {
        QByteArray title;
        // The count is drawn once, in the loop's initialiser, and not again for each word: 2 plus
        // 0 to 3 gives 2 to 5 words.
        for (int w = 0, count = 2 + int(random() % 4); w < count; ++w)
            title += (w ? " " : "") + word();
        QByteArray tags;
        for (int t = 0, count = 3 + int(random() % 8); t < count; ++t)
            tags += (t ? ",\"" : "\"") + word() + "\"";
        // The JSON is joined by hand without escaping. That holds because the words consist of
        // letters and digits only; a vocabulary entry with a quote or a backslash would break the
        // document.
        out += (n ? "," : "") + ("{\"i\":\"s" + QByteArray::number(n) + "\",\"t\":\"" + title + "\",\"g\":[" + tags
                                 + "],\"u\":\"https://cdn.example.org/" + QByteArray::number(n) + ".mp3\",\"d\":"
                                 + QByteArray::number(0.2 + double(random() % 40000) / 1000.0, 'f', 3)
                                 + ",\"l\":\"cc0\",\"r\":" + QByteArray::number(double(random() % 1000) / 1000.0, 'f', 3)
                                 + "}");
    }
    out += "]}";
    // A failed compression yields an empty byte array, which the loader in bigIndex still passes
    // on as a present value.
    return Deflate::compress(out, -15, 6).value_or(QByteArray());
}

SoundIndex& bigIndex()
{
    // Built on first use and shared by both search benchmarks, so the 100,000 records are
    // generated for one index object only.
    static SoundIndex index([] { return std::optional<QByteArray>(generatedIndex()); });
    // Waits for the load to finish, so that the searches timed later do not include it.
    if (auto load = index.startLoadingIfNeeded())
        load->waitForFinished();
    return index;
}

void localSearch(benchmark::State& state, const QString& query, bool modelAnswers)
{
    SoundIndex& index = bigIndex();
    auto model = std::make_shared<FakeLanguageModel>();
    // The answer below is set in either case; this flag decides whether the model counts as
    // available.
    model->available = modelAnswers;
    model->answer = QJsonObject{{"meaning", "someone knocks"}, {"tags", QJsonArray{"knock", "door", "wood", "tap"}}};
    // Planned once ahead of the loop, so the figure leaves out the planning of the query.
    const SearchPlanner::Plan plan = SearchPlanner::plan(query);
    qsizetype found = 0;
    for (auto _ : state) {
        const auto outcome = await(DiscoverSearch::local(query, plan, query, 15.0, index, model));
        // Overwritten in each round, so the counter shows the last search's results and not a sum.
        found = outcome.results.size();
    }
    state.counters["results"] = double(found);
}

// Enough results at once: one index search.
void BM_LocalCommonQuery(benchmark::State& state) { localSearch(state, QStringLiteral("door slam"), false); }
// Too few results: the model's tags widen the search, a second index search.
void BM_LocalRareQueryWidened(benchmark::State& state) { localSearch(state, QStringLiteral("w17 w4242"), true); }
BENCHMARK(BM_LocalCommonQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalRareQueryWidened)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Created before the benchmarks run, because Qt's event loop needs an application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
