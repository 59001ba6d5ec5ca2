// Load time, memory and search latency of the offline sound index on a generated index of
// 100,000 records (see bench/README.md). The generated file is written to
// $TMPDIR/bench-sound-index-100k.bin so other tools can read the same input.
#include "Core/Search/SearchPlanner.h"
#include "Core/Common/SearchTerms.h"
#include "Core/Search/SoundIndex.h"
#include "Platform/Deflate.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

namespace {

constexpr int recordCount = 100000;

const char* const soundWords[] = {
    "door", "slam", "knock", "creak", "whoosh", "swoosh", "swish", "explosion", "blast", "boom", "bang",
    "laugh", "laughter", "giggle", "crowd", "applause", "cheer", "fight", "punch", "hit", "kick", "slap",
    "impact", "thud", "crash", "glass", "break", "shatter", "rain", "thunder", "storm", "wind", "water",
    "splash", "drip", "river", "ocean", "wave", "birds", "bird", "chirp", "dog", "bark", "cat", "meow",
    "horse", "cow", "car", "engine", "horn", "brake", "tire", "motorcycle", "train", "plane", "helicopter",
    "footsteps", "steps", "walk", "run", "running", "gun", "shot", "gunshot", "reload", "sword", "metal",
    "clang", "wood", "paper", "cloth", "zipper", "click", "button", "switch", "beep", "alarm", "siren",
    "bell", "ring", "phone", "notification", "ding", "chime", "pop", "bubble", "magic", "spell", "sparkle",
    "riser", "rise", "drop", "hit", "transition", "cinematic", "trailer", "drum", "bass", "piano",
    "guitar", "music", "loop", "ambience", "ambient", "room", "tone", "city", "traffic", "street", "forest",
    "night", "crickets", "insects", "fire", "crackle", "burn", "scream", "shout", "voice", "whisper",
    "breath", "heartbeat", "cough", "sneeze", "eat", "crunch", "drink", "pour", "kitchen", "cutlery",
    "keyboard", "typing", "mouse", "computer", "robot", "servo", "laser", "sci", "fi", "spaceship",
    "monster", "growl", "roar", "zombie", "ghost", "horror", "suspense", "tension", "game", "coin",
    "jump", "powerup", "win", "lose", "fail", "success", "error", "ui", "menu", "select", "swipe",
    "camera", "shutter", "clock", "tick", "tock", "timer", "countdown", "whistle", "referee", "stadium",
    "ball", "bounce", "basketball", "football", "tennis", "swim", "boat", "ship", "anchor", "chain",
    "rope", "creaky", "old", "heavy", "light", "soft", "hard", "short", "long", "deep", "high", "low",
};
const char* const commonTags[] = {"sound", "effect", "sfx", "field-recording", "recording"};

// A deterministic index: titles of 2 to 6 words and 3 to 12 tags, half of them from the sound
// vocabulary and half from 6,000 other words, a few very common tags, 4,000 creators.
QByteArray generatedJson()
{
    std::mt19937 random(20240607);
    const auto vocabulary = unsigned(std::size(soundWords));
    auto word = [&]() -> QByteArray {
        if (random() % 2)
            return soundWords[random() % vocabulary];
        return "w" + QByteArray::number(random() % 6000);
    };
    // QByteArray::number ignores the C library's locale, which Qt sets from the environment.
    QByteArray out = "{\"items\":[";
    out.reserve(qsizetype(recordCount) * 420);
    for (int n = 0; n < recordCount; ++n) {
        if (n)
            out += ',';
        const QByteArray id = QString::asprintf("%08x-%04x-4%03x-a%03x-%012x", unsigned(random()), unsigned(n & 0xffff),
                                                unsigned(random() % 4096), unsigned(random() % 4096), unsigned(n))
                                  .toLatin1();
        QByteArray title;
        const int titleWords = 2 + int(random() % 5);
        for (int w = 0; w < titleWords; ++w) {
            if (w)
                title += ' ';
            QByteArray next = word();
            if (w == 0)
                next[0] = char(std::toupper(static_cast<unsigned char>(next[0])));
            title += next;
        }
        if (random() % 3 == 0)
            title += " " + QByteArray::number(random() % 20);
        QByteArray tags;
        const int tagCount = 3 + int(random() % 10);
        for (int t = 0; t < tagCount; ++t)
            tags += (t ? ",\"" : "\"") + word() + "\"";
        for (const char* common : commonTags)
            if (random() % 10 < 3)
                tags += ",\"" + QByteArray(common) + "\"";
        const double duration = 0.2 + double(random() % 60000) / 1000.0;
        const QByteArray creator = "creator" + QByteArray::number(random() % 4000);
        const char* licence = (const char*[]){"cc0", "by", "by-sa", "pdm"}[random() % 4];
        const double popularity = double(random() % 1000) / 1000.0;
        out += "{\"i\":\"" + id + "\",\"t\":\"" + title + "\",\"g\":[" + tags + "],";
        out += "\"u\":\"https://cdn.freesound.org/previews/" + QByteArray::number(n / 1000) + "/"
            + QByteArray::number(n) + "_" + creator + "-hq.mp3\",\"d\":" + QByteArray::number(duration, 'f', 3)
            + ",\"l\":\"" + licence + "\",\"c\":\"" + creator + "\",\"p\":\"https://freesound.org/people/"
            + creator + "/sounds/" + QByteArray::number(n) + "\",\"r\":" + QByteArray::number(popularity, 'f', 3)
            + "}";
    }
    out += "]}";
    return out;
}


QString indexPath()
{
    return QDir::temp().filePath(QStringLiteral("bench-sound-index-100k.bin"));
}

// Writes the generated index once; later runs reuse the file.
void ensureIndexFile()
{
    if (QFile::exists(indexPath()))
        return;
    QFile file(indexPath());
    if (file.open(QIODevice::WriteOnly))
        file.write(*Deflate::compress(generatedJson()));
}

QByteArray readIndexFile()
{
    QFile file(indexPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Resident and peak resident set of this process in MB, from /proc/self/status.
double statusMB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(std::strlen(key))) / 1024.0;
    return 0;
}

void resetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

const QStringList queries = {
    "door slam", "explosion", "whoosh", "laugh", "fight", "punch hit", "rain and thunder", "car engine",
    "footsteps on wood", "glass break", "dog barking", "birds in the forest", "gun shot reload", "sword clang",
    "magic spell", "ui click", "phone notification", "crowd applause", "heavy impact", "scream",
    "heartbeat", "typing on keyboard", "clock tick", "camera shutter", "water splash", "robot servo",
    "monster growl", "coin game", "horror tension", "transition riser",
    QString::fromUtf8("باب"), QString::fromUtf8("انفجار"), QString::fromUtf8("ضحك"), QString::fromUtf8("خناقة"),
    QString::fromUtf8("مطر"), QString::fromUtf8("رعد"), QString::fromUtf8("سيارة"), QString::fromUtf8("خطوات"),
    QString::fromUtf8("زجاج"), QString::fromUtf8("كلب"), QString::fromUtf8("عصافير"), QString::fromUtf8("رصاص"),
    QString::fromUtf8("سيف"), QString::fromUtf8("سحر"), QString::fromUtf8("جرس"), QString::fromUtf8("تصفيق"),
    QString::fromUtf8("صراخ"), QString::fromUtf8("ساعة"), QString::fromUtf8("مية"), QString::fromUtf8("رعب"),
};

std::vector<SearchPlanner::Plan> plans()
{
    std::vector<SearchPlanner::Plan> out;
    for (const QString& query : queries) {
        const QString english = SearchTerms::containsArabic(query)
            ? SearchTerms::onlineQuery(query).value_or(query)
            : query;
        out.push_back(SearchPlanner::plan(english));
    }
    return out;
}

// Decompressing, parsing and building the index from the file's bytes.
void BM_Install(benchmark::State& state)
{
    const QByteArray bytes = readIndexFile();
    for (auto _ : state) {
        SoundIndex index;
        index.install(bytes);
        benchmark::DoNotOptimize(index.count());
    }
    state.counters["file_MB"] = double(bytes.size()) / 1e6;
}
BENCHMARK(BM_Install)->Unit(benchmark::kMillisecond)->Iterations(5);

// The whole background load as the program runs it (locate, read, install), with the memory the
// loaded index keeps and the peak during the load.
void BM_Load(benchmark::State& state)
{
    qputenv("VANTORELL_INDEX", indexPath().toUtf8());
    double kept = 0;
    double peak = 0;
    qsizetype records = 0;
    for (auto _ : state) {
        const double before = statusMB("VmRSS:");
        resetPeakResident();
        auto* index = new SoundIndex;
        index->startLoadingIfNeeded()->waitForFinished();
        kept = statusMB("VmRSS:") - before;
        peak = statusMB("VmHWM:") - before;
        records = index->count();
        state.PauseTiming();
        delete index;
        state.ResumeTiming();
    }
    state.counters["records"] = double(records);
    state.counters["kept_MB"] = kept;
    state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(1);

// One search per plan, as the Discover search makes it (limit 300, half of them for short sounds):
// the percentiles of single calls.
void BM_Search(benchmark::State& state)
{
    static SoundIndex index;
    if (index.count() == 0)
        index.install(readIndexFile());
    const std::vector<SearchPlanner::Plan> planned = plans();
    std::vector<double> millis;
    size_t results = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < planned.size(); ++i) {
            const std::optional<double> maxSeconds = i % 2 ? std::optional<double>(15) : std::nullopt;
            QElapsedTimer timer;
            timer.start();
            const QList<OnlineSound> found =
                index.search(planned[i].terms, planned[i].primary, maxSeconds, 300);
            millis.push_back(double(timer.nsecsElapsed()) / 1e6);
            results += size_t(found.size());
        }
    }
    std::sort(millis.begin(), millis.end());
    const auto at = [&](double q) { return millis[std::min(millis.size() - 1, size_t(q * double(millis.size())))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p95_ms"] = at(0.95);
    state.counters["max_ms"] = millis.back();
    state.counters["results_per_search"] = double(results) / double(millis.size());
}
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ensureIndexFile();
    std::fprintf(stderr, "index file: %s\n", qPrintable(indexPath()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
