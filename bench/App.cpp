// The app model: start-up over a 5,000-sound library, saving 20 parts with effects, the main
// thread's longest stall while a 10 s part with effects is staged for a drag, the first auto-folder
// sync of 200 sounds, and the export of a 3-minute Studio mix to WAV and M4A (see bench/README.md).
#include "BenchAudio.h"
#include "Core/App/AppModel.h"
#include "Core/Delivery/AutoFolder.h"
#include "Core/Editor/EditorModel.h"
#include "Core/Library/LibraryStore.h"
#include "Core/Studio/StudioModel.h"
#include "Platform/AudioFile.h"
#include "Platform/Clock.h"
#include "Platform/UserDefaults.h"
#include "support/AudioFixtures.h"
#include "support/Coro.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A library folder whose index lists `count` sounds; every file is a copy of one short WAV
// (hard links, so the folder stays small).
void writeLibrary(const QString& folder, int count, double seconds)
{
    QDir().mkpath(folder);
    const QString source = AudioFixtures::tone(folder, 48000, 2, qint64(seconds * 48000));
    QJsonArray records;
    for (int i = 0; i < count; ++i) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QString fileName = id + QStringLiteral(".wav");
        QFile::link(source, QDir(folder).filePath(fileName));
        if (!QFile::exists(QDir(folder).filePath(fileName)))
            QFile::copy(source, QDir(folder).filePath(fileName));
        QJsonArray thumb;
        for (int b = 0; b < 48; ++b)
            thumb.append(0.5);
        records.append(QJsonObject{
            {QStringLiteral("id"), id},
            {QStringLiteral("name"), QStringLiteral("Sound %1").arg(i)},
            {QStringLiteral("fileName"), fileName},
            {QStringLiteral("duration"), seconds},
            {QStringLiteral("tags"), QJsonArray{QStringLiteral("door"), QStringLiteral("wood")}},
            {QStringLiteral("descriptors"), QJsonArray{QStringLiteral("short")}},
            {QStringLiteral("origin"), QStringLiteral("imported")},
            {QStringLiteral("createdAt"), 757382400.0 + i},
            {QStringLiteral("thumbnail"), thumb},
        });
    }
    QFile index(QDir(folder).filePath(QStringLiteral("index.json")));
    index.open(QIODevice::WriteOnly);
    index.write(QJsonDocument(records).toJson(QJsonDocument::Compact));
}

struct Setup {
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    QList<std::tuple<double, double, std::optional<QString>>> parts;

    Setup() { defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("settings.ini"))); }

    AppModel::Services services(bool loadIndex = false)
    {
        AppModel::Services s;
        s.defaults = defaults.get();
        s.loadSoundIndex = loadIndex;
        s.classify = [](QString, double, double, int) { return QList<HeardLabel>{}; };
        s.editorParts = [this] { return parts; };
        return s;
    }
};

EffectSettings someEffects()
{
    EffectSettings fx;
    fx.pitch = 3;
    fx.reverb = 0.3;
    fx.gainDb = -2;
    return fx;
}

// From nothing to a model with the newest of 5,000 sounds selected and open in the editor; the
// shipped index starts loading in the background.
void BM_StartUp(benchmark::State& state)
{
    Setup setup;
    const QString folder = setup.dir.filePath(QStringLiteral("Library"));
    writeLibrary(folder, 5000, 0.5);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto library = std::make_unique<LibraryStore>(folder);
        auto model = std::make_unique<AppModel>(library.get(), setup.services(true));
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!model->selection())
            state.SkipWithError("nothing selected");
        state.PauseTiming();
        QTest::qWait(50);
        model.reset();
        library.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// saveToDesktop of 20 one-second parts of a 20 s sound with pitch, reverb and gain.
void BM_SaveTwentyParts(benchmark::State& state)
{
    Setup setup;
    const QString folder = setup.dir.filePath(QStringLiteral("Library"));
    writeLibrary(folder, 1, 20);
    const QString out = setup.dir.filePath(QStringLiteral("Out"));
    QDir().mkpath(out);
    for (int i = 0; i < 20; ++i)
        setup.parts.append({double(i), double(i) + 1, QStringLiteral("Hit")});
    LibraryStore library(folder);
    AppModel model(&library, setup.services());
    model.setSaveFolderPath(out);
    model.editor().setEffects(someEffects());
    for (auto _ : state) {
        await(model.saveToDesktop());
        state.PauseTiming();
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SaveTwentyParts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Makes the files of a drag of the editor's chosen part, then ends the event loop.
QCoro::Task<> stagedOnce(AppModel& model, AppModel::StagedFiles* files)
{
    auto preparing = model.prepareSelectionDrag([] { return true; });
    *files = co_await preparing;
    QCoreApplication::exit(0);
}

// The longest time the main thread does not get to its event loop while a 10 s part with effects
// is staged for a drag ("stall_ms"), against the time the staging takes ("staging_ms"), which is
// how long the window froze when the part was rendered on the main thread.
void BM_StagingStall(benchmark::State& state)
{
    Setup setup;
    const QString folder = setup.dir.filePath(QStringLiteral("Library"));
    writeLibrary(folder, 1, 10);
    setup.parts = {{0, 10, std::nullopt}};
    LibraryStore library(folder);
    AppModel model(&library, setup.services());
    model.editor().setEffects(someEffects());
    double worstStall = 0;
    double staging = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        qint64 longest = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        ticker.start();
        AppModel::StagedFiles files;
        QTimer::singleShot(0, [&] {
            last = clock.nsecsElapsed();
            stagedOnce(model, &files);
        });
        QCoreApplication::exec();
        ticker.stop();
        if (files.urls.size() != 1)
            state.SkipWithError("nothing staged");
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        staging = double(now) / 1e6;
        worstStall = std::max(worstStall, double(longest) / 1e6);
    }
    state.counters["stall_ms"] = worstStall;
    state.counters["staging_ms"] = staging;
}
BENCHMARK(BM_StagingStall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The first pass of the auto folder over 200 sounds of 5 s into an empty folder.
void BM_FirstSync(benchmark::State& state)
{
    Setup setup;
    const QString folder = setup.dir.filePath(QStringLiteral("Library"));
    writeLibrary(folder, 200, 5);
    LibraryStore library(folder);
    AppModel model(&library, setup.services());
    int pass = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString target = setup.dir.filePath(QStringLiteral("Auto%1").arg(++pass));
        QDir().mkpath(target);
        model.autoFolder().setChooser([target](const QString&, const QString&) { return target; });
        model.autoFolder().chooseFolder();
        model.autoFolder().setEnabled(true);
        state.ResumeTiming();
        await(model.syncAutoFolder());
        if (QDir(target).entryList(QDir::Files).size() != 200)
            state.SkipWithError("not every sound was copied");
    }
}
BENCHMARK(BM_FirstSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The Studio mix of a 3-minute sound written for sharing, as WAV (anyEditor) and M4A (shortForm),
// beside ffmpeg encoding the same 3 minutes from a WAV file.
struct MixSetup {
    Setup setup;
    QString source;
    std::unique_ptr<LibraryStore> library;
    std::unique_ptr<AppModel> model;

    MixSetup()
    {
        const QString folder = setup.dir.filePath(QStringLiteral("Library"));
        QDir().mkpath(folder);
        source = setup.dir.filePath(QStringLiteral("material.wav"));
        AudioFile::writeWav(source, BenchAudio::material(180, 3), WavEncoding::float32);
        library = std::make_unique<LibraryStore>(folder);
        model = std::make_unique<AppModel>(library.get(), setup.services());
        const SoundItem item = await(library->importFile(source, SoundOrigin::imported));
        model->addToStudio(item, 0, 0, std::nullopt, EffectSettings{});
    }
};

MixSetup& mixSetup()
{
    static MixSetup setup;
    return setup;
}

void BM_MixExport(benchmark::State& state, ExportPreset preset)
{
    MixSetup& mix = mixSetup();
    for (auto _ : state) {
        const auto file = await(mix.model->prepareShare(AppModel::ShareOptions{QStringLiteral("Mix"), {}, preset, 0.01, 0.5}));
        if (!file)
            state.SkipWithError("no mix");
        else
            QDir(QFileInfo(*file).absolutePath()).removeRecursively();
    }
}
BENCHMARK_CAPTURE(BM_MixExport, wav, ExportPreset::anyEditor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_MixExport, m4a, ExportPreset::shortForm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FfmpegReference(benchmark::State& state, const char* codec)
{
    MixSetup& mix = mixSetup();
    const QString out = mix.setup.dir.filePath(QString::fromLatin1(codec) == QLatin1String("aac")
                                                   ? QStringLiteral("ref.m4a")
                                                   : QStringLiteral("ref.wav"));
    for (auto _ : state) {
        QStringList arguments{QStringLiteral("-i"), mix.source, QStringLiteral("-ar"), QStringLiteral("48000"),
                              QStringLiteral("-c:a"), QString::fromLatin1(codec)};
        if (QString::fromLatin1(codec) == QLatin1String("aac"))
            arguments << QStringLiteral("-b:a") << QStringLiteral("256k");
        arguments << out;
        const QString error = AudioFixtures::runFfmpeg(arguments);
        if (!error.isEmpty())
            state.SkipWithError(error.toStdString().c_str());
    }
}
BENCHMARK_CAPTURE(BM_FfmpegReference, wav_s24, "pcm_s24le")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_FfmpegReference, m4a_aac, "aac")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
