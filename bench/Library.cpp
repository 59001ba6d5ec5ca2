// Library open, change, save and search over 5,000 and 50,000 sounds, and the import of a
// 5-minute WAV and a 5-minute MP4 (see bench/README.md). The import inputs are written to
// $TMPDIR/bench-library/ so the reference commands can read the same files.
#include "Core/Library/LibraryIndexFile.h"
#include "Core/Library/LibraryStore.h"
#include "LibraryFolder.h"
#include "support/AudioFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <map>
#include <memory>

namespace {

// A library folder with soundCount records, each with all fourteen keys and an (empty) audio file.
struct Fixture {
    QTemporaryDir dir;
    int soundCount;

    explicit Fixture(int count)
        : soundCount(count)
    {
        LibraryFolder::write(dir.path(), count);
    }
};

Fixture& fixture(int count)
{
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    auto& f = fixtures[count];
    if (!f)
        f = std::make_unique<Fixture>(count);
    return *f;
}

// Opening the library: read and decode index.json, check every file exists.
void BM_OpenLibrary(benchmark::State& state)
{
    const int count = int(state.range(0));
    const QString folder = fixture(count).dir.path();
    for (auto _ : state) {
        LibraryStore store(folder);
        if (store.items().size() != count)
            state.SkipWithError("records were dropped");
    }
}
BENCHMARK(BM_OpenLibrary)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

QByteArray indexBytes(int count)
{
    QFile file(fixture(count).dir.filePath(QStringLiteral("index.json")));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// index.json alone: its bytes decoded into records, the part of an open that reads JSON.
void BM_DecodeIndex(benchmark::State& state)
{
    const int count = int(state.range(0));
    const QByteArray bytes = indexBytes(count);
    for (auto _ : state) {
        const auto items = LibraryIndexFile::decode(bytes);
        if (!items || items->size() != count)
            state.SkipWithError("records were dropped");
    }
    state.counters["file_MB"] = double(bytes.size()) / 1e6;
}
BENCHMARK(BM_DecodeIndex)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Every record encoded and the records joined: the JSON part of writing the whole index.
void BM_EncodeIndex(benchmark::State& state)
{
    const int count = int(state.range(0));
    const QList<SoundItem> items = *LibraryIndexFile::decode(indexBytes(count));
    for (auto _ : state) {
        QList<QByteArray> records;
        records.reserve(items.size());
        for (const SoundItem& item : items)
            records.append(*LibraryIndexFile::encode(item));
        benchmark::DoNotOptimize(LibraryIndexFile::join(records));
    }
}
BENCHMARK(BM_EncodeIndex)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

// What one change costs the main thread: the store's own work until the change shows in items()
// and its save is on its way (the write itself runs in the background and is awaited untimed, so
// a fixed number of rounds keeps the run short).
template <class Change>
void changeOnMainThread(benchmark::State& state, Change change)
{
    LibraryStore store(fixture(int(state.range(0))).dir.path());
    int n = 0;
    for (auto _ : state) {
        auto task = change(store, ++n);
        state.PauseTiming();
        QCoro::waitFor(std::move(task));
        state.ResumeTiming();
    }
}

void BM_RenameMainThread(benchmark::State& state)
{
    changeOnMainThread(state, [](LibraryStore& store, int n) {
        return store.rename(store.items().at(store.items().size() / 2), QStringLiteral("renamed %1").arg(n));
    });
}
BENCHMARK(BM_RenameMainThread)->Arg(5000)->Arg(50000)->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_TagsMainThread(benchmark::State& state)
{
    changeOnMainThread(state, [](LibraryStore& store, int n) {
        return store.update(store.items().front(), [n](SoundItem& s) { s.tags = {QStringLiteral("tag %1").arg(n)}; });
    });
}
BENCHMARK(BM_TagsMainThread)->Arg(5000)->Arg(50000)->Iterations(30)->Unit(benchmark::kMillisecond);

// A delete from the middle of a searched library (its words gathered), on a copy of the fixture.
void BM_DeleteMainThread(benchmark::State& state)
{
    Fixture copy(int(state.range(0)));
    LibraryStore store(copy.dir.path());
    store.searchPositions(QStringLiteral("whoosh"));
    for (auto _ : state) {
        auto task = store.remove(store.items().at(store.items().size() / 2));
        state.PauseTiming();
        QCoro::waitFor(std::move(task));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DeleteMainThread)->Arg(50000)->Iterations(20)->Unit(benchmark::kMillisecond);

// A change start to end, the index written (encode joined and written atomically in the background).
void BM_SaveLibrary(benchmark::State& state)
{
    LibraryStore store(fixture(int(state.range(0))).dir.path());
    int n = 0;
    for (auto _ : state)
        QCoro::waitFor(store.rename(store.items().front(), QStringLiteral("renamed %1").arg(++n)));
}
BENCHMARK(BM_SaveLibrary)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Search(benchmark::State& state, const char* query)
{
    LibraryStore store(fixture(int(state.range(0))).dir.path());
    const QString q = QString::fromUtf8(query);
    store.search(q); // the first search builds the lower-cased names and tags
    for (auto _ : state)
        benchmark::DoNotOptimize(store.search(q).size());
}
BENCHMARK_CAPTURE(BM_Search, whoosh, "whoosh")->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, boom, "boom")->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, two_words, "door slam")->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, arabic, "انفجار")->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The same searches as positions in the library's list, without copying the records found.
void BM_SearchPositions(benchmark::State& state, const char* query)
{
    LibraryStore store(fixture(int(state.range(0))).dir.path());
    const QString q = QString::fromUtf8(query);
    store.search(q);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.searchPositions(q).size());
}
BENCHMARK_CAPTURE(BM_SearchPositions, boom, "boom")->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchPositions, two_words, "door slam")->Arg(50000)->Unit(benchmark::kMillisecond);

// The first search after the library opens, timed alone (the opening is not): opened as the
// program opens it (in the background, its search words gathered there: range(1) = 1), or opened
// at once with the words gathered by the first search, as the program opened it before (0).
void BM_FirstSearch(benchmark::State& state, const char* query)
{
    const QString folder = fixture(int(state.range(0))).dir.path();
    const QString q = QString::fromUtf8(query);
    const bool background = state.range(1) == 1;
    // The store is closed outside the timing too (closing 50,000 records takes longer than the search).
    std::unique_ptr<LibraryStore> store;
    for (auto _ : state) {
        state.PauseTiming();
        store.reset();
        store = std::make_unique<LibraryStore>(folder, background ? LibraryStore::Opening::inBackground : LibraryStore::Opening::now);
        QCoro::waitFor(store->untilLoaded());
        state.ResumeTiming();
        benchmark::DoNotOptimize(store->searchPositions(q).size());
    }
}
BENCHMARK_CAPTURE(BM_FirstSearch, boom, "boom")->Args({50000, 0})->Args({50000, 1})->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstSearch, two_words, "door slam")->Args({50000, 0})->Args({50000, 1})->Iterations(5)->Unit(benchmark::kMillisecond);

// Closing a library opened in the background (and searched once): what the first search's figure
// held before its store was closed outside the timing.
void BM_CloseLibrary(benchmark::State& state)
{
    const QString folder = fixture(int(state.range(0))).dir.path();
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<LibraryStore>(folder, LibraryStore::Opening::inBackground);
        QCoro::waitFor(store->untilLoaded());
        benchmark::DoNotOptimize(store->searchPositions(QStringLiteral("boom")).size());
        state.ResumeTiming();
        store.reset();
    }
}
BENCHMARK(BM_CloseLibrary)->Arg(50000)->Iterations(5)->Unit(benchmark::kMillisecond);

// Discover's local matches, the best five library sounds for a query: the five first of the
// found positions (range(1) = 1), or the first five of a copy of every record found, as Discover
// took them before (0).
void BM_DiscoverLocal(benchmark::State& state, const char* query)
{
    LibraryStore store(fixture(int(state.range(0))).dir.path());
    const QString q = QString::fromUtf8(query);
    const bool positions = state.range(1) == 1;
    store.search(q, 5);
    for (auto _ : state)
        benchmark::DoNotOptimize(positions ? store.search(q, 5).size() : store.search(q).mid(0, 5).size());
}
BENCHMARK_CAPTURE(BM_DiscoverLocal, whoosh, "whoosh")->Args({50000, 0})->Args({50000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DiscoverLocal, boom, "boom")->Args({50000, 0})->Args({50000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DiscoverLocal, two_words, "door slam")->Args({50000, 0})->Args({50000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DiscoverLocal, arabic, "انفجار")->Args({50000, 0})->Args({50000, 1})->Unit(benchmark::kMillisecond);

// Typing a word: six keystrokes, one search each with the text so far, as positions as the library
// screen takes them (the time is for all six).
void BM_SearchTyping(benchmark::State& state)
{
    LibraryStore store(fixture(int(state.range(0))).dir.path());
    const QStringList keystrokes{QStringLiteral("w"), QStringLiteral("wh"), QStringLiteral("who"),
        QStringLiteral("whoo"), QStringLiteral("whoos"), QStringLiteral("whoosh")};
    store.searchPositions(keystrokes.first());
    size_t shown = 0;
    for (auto _ : state) {
        for (const QString& text : keystrokes)
            shown += store.searchPositions(text).size();
    }
    benchmark::DoNotOptimize(shown);
}
BENCHMARK(BM_SearchTyping)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The first search after a change (as positions, as the library screen searches), which brings the
// lower-cased texts and their words up to date (the change itself and its write are not timed): range(1) = 0 a rename, 1 an import at the top,
// 2 a delete from the middle. Imports and deletes change a copy of the fixture.
void BM_SearchAfterChange(benchmark::State& state)
{
    const int count = int(state.range(0));
    const int kind = int(state.range(1));
    std::unique_ptr<Fixture> copy;
    if (kind != 0)
        copy = std::make_unique<Fixture>(count);
    LibraryStore store(copy ? copy->dir.path() : fixture(count).dir.path());
    QTemporaryDir sources;
    const QString wav = AudioFixtures::tone(sources.path(), 8000, 1, 800);
    const QString q = QStringLiteral("whoosh");
    store.search(q);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString name = QStringLiteral("renamed %1").arg(++n);
        if (kind == 0) {
            QCoro::waitFor(store.rename(store.items().at(store.items().size() / 2), name));
        } else if (kind == 1) {
            SoundInfo info;
            info.name = name;
            QCoro::waitFor(store.importFile(wav, SoundOrigin::imported, {QStringLiteral("whoosh")}, info));
        } else {
            QCoro::waitFor(store.remove(store.items().at(store.items().size() / 2)));
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.searchPositions(q).size());
    }
}
BENCHMARK(BM_SearchAfterChange)->Args({5000, 0})->Args({50000, 0})->Args({50000, 1})->Args({50000, 2})->Iterations(20)->Unit(benchmark::kMillisecond);

// Five-minute import inputs, made once.
struct ImportInputs {
    QString folder = QDir::temp().filePath(QStringLiteral("bench-library"));
    QString wav;
    QString mp4;

    ImportInputs()
    {
        QDir().mkpath(folder);
        using namespace AudioFixtures;
        const int rate = 48000;
        const qint64 frames = qint64(rate) * 300;
        wav = QDir(folder).filePath(QStringLiteral("five-minutes-48000-2-s16.wav"));
        if (!QFileInfo::exists(wav)) {
            const std::vector<float> tone = sine(440, frames, rate, 0.4f);
            writeWav(folder, QFileInfo(wav).fileName(), rate, Channels{tone, tone}, Encoding::s16);
        }
        mp4 = QDir(folder).filePath(QStringLiteral("video-300s-48000-2-aac.mp4"));
        if (!QFileInfo::exists(mp4) && haveFfmpeg())
            mp4 = video(folder, QStringLiteral("mp4"), 300, true, 48000, 2, QStringLiteral("aac"));
    }
};

ImportInputs& importInputs()
{
    static ImportInputs inputs;
    return inputs;
}

// importFile start to end: probe, copy or extract, analyse, insert and save; then the sound is
// deleted again (outside the timing) so each round starts from the same library.
void BM_Import(benchmark::State& state, QString ImportInputs::*input)
{
    const QString source = importInputs().*input;
    if (source.isEmpty() || !QFileInfo::exists(source)) {
        state.SkipWithError("input missing (ffmpeg not installed?)");
        return;
    }
    QTemporaryDir library;
    LibraryStore store(library.path());
    for (auto _ : state) {
        const SoundItem item = QCoro::waitFor(store.importFile(source, SoundOrigin::imported));
        state.PauseTiming();
        QCoro::waitFor(store.remove(item));
        state.ResumeTiming();
    }
}
BENCHMARK_CAPTURE(BM_Import, wav_5min, &ImportInputs::wav)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Import, mp4_5min, &ImportInputs::mp4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
