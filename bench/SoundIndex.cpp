// Load time, peak memory and search latency of the offline sound index on generated index files of
// 100,000 and 1,000,000 records (see bench/README.md). Each file is written once to
// $TMPDIR/bench-sound-index-<records>.bin so other tools can read the same input.
//
//   bench_SoundIndex [--records=100000|1000000|...] [Google Benchmark flags]
//
// BM_Load starts this program again in a fresh process for every load (--load-only=<file>), so the
// peak resident set it reports is that of a process that did nothing but load the index.
#include "Core/Common/SearchTerms.h"
#include "Core/Search/SearchPlanner.h"
#include "Core/Search/SoundIndex.h"
#include "Platform/Deflate.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Words sound effects are named and tagged with, most common first (picks favour the front).
const char* const soundWords[] = {
    "sound", "effect", "sfx", "impact", "hit", "whoosh", "door", "water", "wind", "metal", "ambience",
    "voice", "click", "footsteps", "car", "rain", "bird", "birds", "wood", "glass", "explosion", "noise",
    "field-recording", "nature", "city", "crowd", "engine", "slam", "knock", "creak", "swoosh", "swish",
    "blast", "boom", "bang", "laugh", "laughter", "giggle", "applause", "cheer", "fight", "punch", "kick",
    "slap", "thud", "crash", "break", "shatter", "thunder", "storm", "splash", "drip", "river", "ocean",
    "wave", "chirp", "dog", "bark", "barking", "cat", "meow", "horse", "cow", "horn", "brake", "tire",
    "motorcycle", "train", "plane", "helicopter", "steps", "walk", "walking", "run", "running", "gun",
    "shot", "gunshot", "reload", "sword", "clang", "paper", "cloth", "zipper", "button", "switch", "beep",
    "alarm", "siren", "bell", "ring", "phone", "notification", "ding", "chime", "pop", "bubble", "magic",
    "spell", "sparkle", "riser", "rise", "drop", "transition", "cinematic", "trailer", "drum", "bass",
    "piano", "guitar", "music", "loop", "ambient", "room", "tone", "traffic", "street", "forest", "night",
    "crickets", "insects", "fire", "crackle", "burn", "scream", "shout", "whisper", "breath", "heartbeat",
    "cough", "sneeze", "eat", "crunch", "drink", "pour", "kitchen", "cutlery", "keyboard", "typing",
    "mouse", "computer", "robot", "servo", "laser", "sci-fi", "spaceship", "monster", "growl", "roar",
    "zombie", "ghost", "horror", "suspense", "tension", "game", "coin", "jump", "powerup", "win", "lose",
    "fail", "success", "error", "ui", "menu", "select", "swipe", "camera", "shutter", "clock", "tick",
    "tock", "timer", "countdown", "whistle", "referee", "stadium", "ball", "bounce", "basketball",
    "football", "tennis", "swim", "boat", "ship", "anchor", "chain", "rope", "creaky", "old", "heavy",
    "light", "soft", "hard", "short", "long", "deep", "high", "low", "distant", "close", "fast", "slow",
    "small", "big", "loud", "quiet", "dark", "bright", "electric", "mechanical", "digital", "analog",
    "stereo", "mono", "binaural", "zoom", "h4n", "recorder", "microphone", "foley", "household", "office",
    "park", "beach", "market", "restaurant", "cafe", "airport", "station", "subway", "bus", "truck",
    "motor", "fan", "air", "conditioner", "fridge", "hum", "buzz", "static", "radio", "tv", "vinyl",
    "scratch", "squeak", "rattle", "shake", "roll", "slide", "drag", "scrape", "rub", "tap", "hammer",
    "saw", "drill", "construction", "tool", "machine", "factory", "industrial", "spring", "summer",
    "autumn", "winter", "morning", "evening", "dawn", "dusk", "insect", "frog", "owl", "crow", "seagull",
    "duck", "chicken", "rooster", "sheep", "goat", "pig", "lion", "wolf", "bee", "fly", "mosquito",
    "leaves", "grass", "snow", "ice", "mud", "gravel", "sand", "stone", "rock", "cave", "tunnel", "church",
    "bells", "choir", "children", "kids", "people", "talking", "conversation", "chatter", "party",
    "celebration", "fireworks", "firework", "crowd-noise", "baby", "cry", "crying", "woman", "man", "male",
    "female", "vocal", "hey", "yes", "no", "hello", "count", "numbers", "letters", "english", "spanish",
};
// Arabic words for the titles and tags of Arabic-named records.
const char* const arabicWords[] = {
    "باب", "انفجار", "ضحك", "خناقة", "مطر", "رعد", "سيارة", "خطوات", "زجاج", "كلب", "عصافير", "رصاص",
    "سيف", "سحر", "جرس", "تصفيق", "صراخ", "ساعة", "مية", "رعب", "صوت", "ريح", "بحر", "موج", "نار",
    "قطة", "حصان", "طيارة", "قطر", "شارع", "زحمة", "سوق", "مسجد", "أذان", "أطفال", "ضرب", "لكمة",
    "صفارة", "إنذار", "تليفون", "رنة", "كيبورد", "طرق", "خبط", "كسر", "مفتاح", "ماكينة", "موتور", "هوا",
};
// Words of other languages with accents, as free-sound titles carry them.
const char* const otherWords[] = {
    "Pájaro", "pájaros", "Vögel", "Tür", "Straße", "Gewitter", "forêt", "pluie", "été", "chèvre",
    "Ngon", "Tay", "Và", "Sáp", "Ong", "città", "porta", "água", "chuva", "trovão", "niño", "cañón",
};
// Used as the digits of a base-32 number by rareWord() and creator(): 32 entries, so one syllable
// per 5 bits. Adding or removing one changes every generated name and the length of the long ones.
const char* const syllables[] = {
    "ka", "lo", "ri", "ma", "ten", "sor", "vel", "an", "tis", "mo", "ra", "ne", "qua", "zu", "bel", "dor",
    "fi", "gan", "hu", "jin", "ko", "lu", "mer", "nor", "pa", "quin", "sa", "tor", "ul", "vin", "wes", "yo",
};
// Repeats are weights: below(8) lands on ".wav" three times in eight and on each other spelling
// once, the upper-case one included.
const char* const extensions[] = {".wav", ".wav", ".wav", ".aif", ".mp3", ".flac", ".aiff", ".WAV"};

// Builds the index JSON from one random stream. Each helper advances that stream, so adding,
// removing or reordering a draw changes all records after it. The strings go into the JSON without
// escaping, which works because the word lists hold no quotes or backslashes; a new word must keep
// to that.
struct Generator {
    explicit Generator(int count)
        : records(count)
    {
    }

    // Also sets the size of the vocabulary: rareWord() and creator numbers draw from pools that
    // grow with it, so a larger index has more distinct words and not just longer lists of records
    // per word.
    int records;
    // The fixed seed makes a program produce the same records for the same count on each run,
    // which keeps timings comparable.
    std::mt19937 random{20240607};

    // A value from 0 to n - 1. n must not be 0, as it is the divisor.
    unsigned below(unsigned n) { return unsigned(random() % n); }
    // Both ends are included: the largest draw divided by max() is exactly 1. That is why skewed()
    // caps its result at n - 1. With n = 100, a draw of 0.5 gives 100 * 0.5^2.2 = 21.8, so index
    // 21: half of the picks fall in about the first fifth of a list.
    double uniform() { return double(random()) / double(std::mt19937::max()); }
    // An index that favours the front of a list of n (about Zipf-like).
    unsigned skewed(unsigned n) { return std::min(n - 1, unsigned(double(n) * std::pow(uniform(), 2.2))); }

    // A made-up word of the long tail (names, places, gear): records / 5 of them in all.
    std::string rareWord()
    {
        // The pool has at least 1000 numbers: 100,000 records give 20,000, while 2,000 records
        // still give 1000. The number is then spelled in base 32, lowest digit first: 40 is 8 + 1
        // * 32, so "tis" and "lo" make "tislo".
        unsigned n = skewed(unsigned(std::max(records / 5, 1000)));
        std::string out;
        // The body runs before the test so that 0 also yields a word ("ka") and not an empty
        // string.
        do {
            out += syllables[n % std::size(syllables)];
            n /= unsigned(std::size(syllables));
        } while (n);
        // One word in eight gets a number from 0 to 99 behind it, which adds spellings beyond
        // those of the pool.
        if (below(8) == 0)
            out += std::to_string(below(100));
        return out;
    }
    std::string soundWord() { return soundWords[skewed(unsigned(std::size(soundWords)))]; }
    // Seven words in ten come from the common list and three from the long tail, so frequent terms
    // have long lists of matches while many others have few.
    std::string word() { return below(10) < 7 ? soundWord() : rareWord(); }

    static std::string capitalized(std::string text)
    {
        // Only ASCII letters change. The first byte of an Arabic or accented UTF-8 letter is
        // outside a to z, so such a word passes through whole and no multi-byte character is
        // broken.
        if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
            text[0] = char(text[0] - 'a' + 'A');
        return text;
    }

    std::string title(bool arabic)
    {
        if (arabic) {
            std::string out;
            // One to four words, each picked with the same bias to the front as the English ones.
            // Words are drawn independently, so a title can repeat one.
            const unsigned count = 1 + below(4);
            for (unsigned w = 0; w < count; ++w)
                (out += w ? " " : "") += arabicWords[skewed(unsigned(std::size(arabicWords)))];
            if (below(3) == 0)
                (out += " ") += std::to_string(1 + below(9));
            return out;
        }
        // Out of 20: 0 to 7 are file names (40%), 8 to 16 phrases (45%), 17 and 18 descriptions
        // (10%) and 19 another language (5%).
        const unsigned style = below(20);
        std::string out;
        if (style < 8) { // a file name: "rbh crickets birds quietday.wav", "birds-in-spring.aif"
            // The space is listed twice, so it separates half of the file names. The array is a
            // temporary, but the pointer taken from it refers to a string literal and stays valid
            // after the statement.
            const char* separator = (const char*[]){" ", "-", "_", " "}[below(4)];
            const unsigned count = 1 + below(4);
            for (unsigned w = 0; w < count; ++w)
                (out += w ? separator : "") += word();
            // Half of the names end in a number from 1 to 30, and half of those have a "0" put
            // before it whatever its length: with "-", 7 can become "-07" and 12 can become
            // "-012".
            if (below(2))
                ((out += separator) += below(2) ? "0" : "") += std::to_string(1 + below(30));
            out += extensions[below(unsigned(std::size(extensions)))];
        } else if (style < 17) { // a phrase: "Birds Chirping 01 - Down small park lane"
            const unsigned count = 2 + below(5);
            // Decided once per title: either every word is capitalized or just the first.
            const bool titleCase = below(2);
            for (unsigned w = 0; w < count; ++w) {
                const std::string next = word();
                (out += w ? " " : "") += w == 0 || titleCase ? capitalized(next) : next;
            }
            if (below(4) == 0)
                (out += " ") += std::to_string(1 + below(12));
            if (below(5) == 0)
                (((out += " - ") += word()) += " ") += word();
        } else if (style < 19) { // a description: "Forest at dawn, birds, cricket, ... in the Reserve"
            out = capitalized(word()) + " at " + word();
            const unsigned count = 3 + below(8);
            for (unsigned w = 0; w < count; ++w)
                (out += ", ") += word();
            out += " in the " + capitalized(rareWord()) + " " + capitalized(word());
        } else { // another language
            // Picked with below() and not skewed(), so these words are all equally likely.
            const unsigned count = 1 + below(4);
            for (unsigned w = 0; w < count; ++w)
                (out += w ? " " : "") += otherWords[below(unsigned(std::size(otherWords)))];
        }
        return out;
    }

    // Returns the quoted, comma-separated elements without the brackets, which item() puts around
    // them.
    std::string tags(bool arabic)
    {
        std::string out;
        // The two draws of 0 to 5 add up to a count from 1 to 11 that clusters around 6. One
        // record in ten adds up to 19 more, so the longest list has 30 tags. Nothing removes
        // duplicates.
        const unsigned count = 1 + below(6) + below(6) + (below(10) == 0 ? below(20) : 0);
        for (unsigned t = 0; t < count; ++t) {
            std::string tag;
            // The coin is tossed for Arabic records alone, since && stops at a false left side;
            // about half of their tags stay in the ordinary vocabulary, giving records with both
            // scripts.
            if (arabic && below(2))
                tag = arabicWords[skewed(unsigned(std::size(arabicWords)))];
            else
                tag = word();
            if (below(8) == 0)
                tag = capitalized(tag);
            ((out += t ? ",\"" : "\"") += tag) += "\"";
        }
        return out;
    }

    std::string uuid()
    {
        // A version 4 UUID: the literal 4 is the version digit, and 0x8000 | below(0x4000) keeps
        // the fourth group between 8000 and bfff, as the variant bits require. The last group is
        // written in two pieces of 4 and 8 digits. The text takes 36 characters and a terminator,
        // which fits the buffer.
        char text[40];
        std::snprintf(text, sizeof text, "%08x-%04x-4%03x-%04x-%04x%08x", unsigned(random()), below(0x10000),
                      below(0x1000), 0x8000 | below(0x4000), below(0x10000), unsigned(random()));
        return text;
    }

    // Draws nothing from the random stream: the name depends on the number alone, so all records
    // of one creator carry the same name. For 33 the digits are 1 and 1, giving "lolo"; 33 is
    // divisible by 3 and 33 % 7 is 5, so the result is "lolo.sor".
    std::string creator(const unsigned number)
    {
        std::string out;
        unsigned n = number;
        do {
            out += syllables[n % std::size(syllables)];
            n /= unsigned(std::size(syllables));
        } while (n);
        if (number % 3 == 0)
            out += "." + std::string(syllables[number % 7]);
        return out;
    }

    // One record as a JSON object. n is its position in the file and goes into the URLs, which
    // keeps them distinct even where the random parts repeat.
    std::string item(int n)
    {
        const bool arabic = below(100) < 4;
        // About one creator per 25 records, with at least 100. The skewed pick gives a few
        // creators many records and leaves most with few. Number and name are both kept because
        // the download URL uses the first and the page URL the second.
        const unsigned creatorNumber = skewed(unsigned(std::max(records / 25, 100)));
        const std::string who = creator(creatorNumber);
        // Spread evenly over the logarithm, as 0.1 * 6000^u seconds: u = 0 gives 0.1 s, u = 0.5
        // about 7.7 s and u = 1 gives 600 s. Short sounds therefore dominate, and a search limited
        // to 15 s still has much to go through.
        const double duration = std::min(3600.0, std::exp(std::log(0.1) + uniform() * std::log(6000.0)));
        std::string out = "{\"i\":\"" + uuid() + "\",\"t\":\"" + title(arabic) + "\",";
        const unsigned kind = below(100);
        // Values 0 to 2 (3%) take this form, which has an "s" field and no "p" page. Of the rest,
        // 3 alone becomes ".ogg" and 4 to 99 become ".mp3".
        if (kind < 3) {
            out += "\"u\":\"https://upload.wikimedia.org/wikipedia/commons/" + std::to_string(below(16)) + "/"
                + std::to_string(below(256)) + "/" + capitalized(word()) + "_" + std::to_string(n) + ".wav\",\"s\":\"w\",";
        } else {
            const char* extension = kind < 4 ? ".ogg" : ".mp3";
            // The folder is the number without its last three digits: record 123456 is under
            // "123/123456_".
            out += "\"u\":\"https://cdn.freesound.org/previews/" + std::to_string(n / 1000) + "/" + std::to_string(n)
                + "_" + std::to_string(creatorNumber) + "-hq" + extension + "\",";
            out += "\"p\":\"https://freesound.org/people/" + who + "/sounds/" + std::to_string(n) + "\",";
        }
        out += "\"g\":[" + tags(arabic) + "],";
        char number[32];
        std::snprintf(number, sizeof number, "%.3f", duration);
        out += "\"d\":" + std::string(number);
        // The repeated entries are weights again: two in five for "cc0", two in five for "by" and
        // one in five for "by-sa".
        out += std::string(",\"l\":\"") + (const char*[]){"cc0", "cc0", "by", "by", "by-sa"}[below(5)] + "\"";
        out += ",\"c\":\"" + who + "\"";
        // Half of the records have no "r" at all. Cubing pulls the others towards 0: a draw of 0.5
        // is written as 0.125. The buffer can be reused because the duration has already been
        // copied into the output.
        if (below(2)) {
            std::snprintf(number, sizeof number, "%.3f", std::pow(uniform(), 3.0));
            out += ",\"r\":" + std::string(number);
        }
        // Written for about one record in 200 and left out otherwise, so the field's absence is
        // the usual case.
        if (below(200) == 0)
            out += ",\"a\":1";
        out += "}";
        return out;
    }

    QByteArray json()
    {
        QByteArray out = "{\"version\":3,\"items\":[";
        // Reserves 360 bytes per record up front, 36 MB for 100,000, to spare the repeated
        // regrowing and copying of a very large array. The cast comes before the multiplication
        // because the product would pass the range of int at about 6 million records.
        out.reserve(qsizetype(records) * 360);
        for (int n = 0; n < records; ++n) {
            // The separator goes before each record but the first, so the array has no trailing
            // comma, which JSON forbids.
            if (n)
                out += ",\n";
            out += item(n);
        }
        out += "]}";
        return out;
    }
};

// Set by main() from --records before anything reads it. Child processes don't need it, as they
// get the full file path on their command line.
int recordCount = 100000;

QString indexPath(int records)
{
    return QDir::temp().filePath(QStringLiteral("bench-sound-index-%1.bin").arg(records));
}

// Writes the generated index once; later runs reuse the file.
void ensureIndexFile(int records)
{
    // Only the name is checked, and the name holds only the record count. After a change to
    // Generator the old file has to be deleted, or the benchmarks go on measuring the earlier
    // data.
    if (QFile::exists(indexPath(records)))
        return;
    std::fprintf(stderr, "writing %s\n", qPrintable(indexPath(records)));
    const QByteArray json = Generator(records).json();
    std::fprintf(stderr, "%.1f MB of JSON\n", double(json.size()) / 1e6);
    // Written under another name and renamed when complete, so an interrupted run leaves no
    // partial file that later runs would take for a finished index. The close comes first so that
    // buffered bytes are on their way to the file before it gets its final name.
    QFile file(indexPath(records) + QStringLiteral(".part"));
    if (file.open(QIODevice::WriteOnly) && file.write(*Deflate::compress(json)) > 0) {
        file.close();
        QFile::rename(file.fileName(), indexPath(records));
    }
}

QByteArray readIndexFile(int records)
{
    QFile file(indexPath(records));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Resident and peak resident set of this process in MB, from /proc/self/status.
double statusMB(const char* key)
{
    // A line looks like "VmRSS:   204800 kB". The key must include the colon, since stod() reads
    // what follows it: it skips the blanks and stops at the unit, giving 204800 / 1024 = 200 MB.
    // Without a matching line the result is 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(std::strlen(key))) / 1024.0;
    return 0;
}

// The load as the program runs it (locate, read, inflate, parse, build), alone in this process:
// prints its wall time, the records, the resident set before, the peak and what the index keeps.
int loadOnly(const QString& path)
{
    // Set before the index exists, because startLoadingIfNeeded() takes no path.
    qputenv("VANTORELL_INDEX", path.toUtf8());
    // Taken before the index is constructed, as the parent subtracts it to separate the load's
    // memory from what the process already used.
    const double before = statusMB("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    SoundIndex index;
    index.startLoadingIfNeeded()->waitForFinished();
    const double millis = double(timer.nsecsElapsed()) / 1e6;
    // BM_Load reads this line through field(), so the keys here and there must match. A value must
    // contain no space, since that is where field() ends it.
    std::printf("load_ms=%.2f records=%lld before_MB=%.2f peak_MB=%.2f rss_MB=%.2f\n", millis,
                static_cast<long long>(index.count()), before, statusMB("VmHWM:"), statusMB("VmRSS:"));
    // An empty index counts as a failed load; BM_Load sees the exit code and skips with an error.
    return index.count() > 0 ? 0 : 1;
}

// CPU time of the calling thread, in milliseconds.
double threadCpuMillis()
{
    // Counts only the time this thread actually ran, so waiting for a processor is left out, and
    // so is work handed to other threads. Two readings can be subtracted only if both come from
    // the same thread.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The first two lists are the arguments of SoundIndex::search(); the text only labels the query in
// the report of slow ones.
struct Query {
    QStringList terms;
    QStringList primary;
    QString text;
};

std::vector<Query> plannedQueries();

// The first search of a process against the same search made again, alone in this process after a
// load: prints the wall and thread CPU time of the first and the median of the next 9.
int firstSearchOnly(const QString& path)
{
    qputenv("VANTORELL_INDEX", path.toUtf8());
    SoundIndex index;
    index.startLoadingIfNeeded()->waitForFinished();
    if (index.count() == 0)
        return 1;
    // Planned before the measuring starts, so that neither wall nor CPU time includes it. Only the
    // first entry is searched, which makes the head of the query list the one that BM_FirstSearch
    // measures.
    const auto planned = plannedQueries();
    std::vector<double> walls, cpus, faults;
    // Minor faults are page accesses resolved without reading from disk. Comparing the first run
    // with a later one shows how much of its extra cost comes from touching memory for the first
    // time.
    const auto minorFaults = [] {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return double(usage.ru_minflt);
    };
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer timer;
        const double cpu = threadCpuMillis();
        const double faulted = minorFaults();
        timer.start();
        benchmark::DoNotOptimize(index.search(planned[0].terms, planned[0].primary, std::nullopt, 300).size());
        walls.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpus.push_back(threadCpuMillis() - cpu);
        faults.push_back(minorFaults() - faulted);
    }
    // Sorting starts at the second element, so the first run stays at index 0. The nine others
    // then occupy 1 to 9 in order, and their median is at index 5.
    const double firstWall = walls[0], firstCpu = cpus[0];
    std::sort(walls.begin() + 1, walls.end());
    std::sort(cpus.begin() + 1, cpus.end());
    std::printf("first_ms=%.3f first_cpu_ms=%.3f warm_ms=%.3f warm_cpu_ms=%.3f first_faults=%.0f warm_faults=%.0f\n",
                firstWall, firstCpu, walls[5], cpus[5], faults[0], faults[5]);
    return 0;
}

double field(const QByteArray& line, const char* key)
{
    // Takes the first place where the key and "=" occur: in "load_ms=812.50 records=100000",
    // "records" is found at 15, and the text from 23 up to the next space is the number. A missing
    // key gives 0. A key that is the tail of an earlier one, such as "cpu_ms", would match inside
    // that one.
    const qsizetype at = line.indexOf(QByteArray(key) + '=');
    return at < 0 ? 0 : line.mid(at + qsizetype(std::strlen(key)) + 1).split(' ').first().toDouble();
}

// One fresh process per load: time is the load's wall time; peak_MB is the process's peak resident
// set (VmHWM) and above_MB that peak minus the resident set before the load.
void BM_Load(benchmark::State& state)
{
    std::vector<double> peaks, above, kept;
    double records = 0;
    for (auto _ : state) {
        QProcess child;
        // Starts this same executable; main() sees the option and returns from loadOnly() before
        // it reaches any benchmark. The wait below has no time limit, because a large index may
        // need longer than the default 30 seconds.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--load-only=") + indexPath(recordCount)});
        child.waitForFinished(-1);
        const QByteArray line = child.readAllStandardOutput();
        if (child.exitCode() != 0) {
            state.SkipWithError("the load failed");
            return;
        }
        // The child's own timing replaces the clock of the loop, which would include starting and
        // ending a process. It takes effect through UseManualTime() at the registration.
        state.SetIterationTime(field(line, "load_ms") / 1000.0);
        records = field(line, "records");
        peaks.push_back(field(line, "peak_MB"));
        // With 20 MB before, a peak of 180 and 90 at the end, the load rose 160 MB above its start
        // and the index keeps 70.
        above.push_back(field(line, "peak_MB") - field(line, "before_MB"));
        kept.push_back(field(line, "rss_MB") - field(line, "before_MB"));
    }
    state.counters["records"] = records;
    state.counters["peak_MB"] = *std::max_element(peaks.begin(), peaks.end());
    state.counters["above_MB"] = *std::max_element(above.begin(), above.end());
    state.counters["kept_MB"] = *std::max_element(kept.begin(), kept.end());
}

// One fresh process per run (--first-search=<file>): its first search against the same search
// made again (the median of 9), wall and thread CPU.
void BM_FirstSearch(benchmark::State& state)
{
    std::vector<double> ratios, cpuRatios, firstCpus, warmCpus, firstFaults;
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--first-search=") + indexPath(recordCount)});
        child.waitForFinished(-1);
        const QByteArray line = child.readAllStandardOutput();
        if (child.exitCode() != 0) {
            state.SkipWithError("the load failed");
            return;
        }
        state.SetIterationTime(field(line, "first_ms") / 1000.0);
        // Each ratio is formed within one process, so both sides saw the same index and machine
        // conditions. The counter below is the median of these ratios, which can differ from the
        // ratio of the two medians.
        ratios.push_back(field(line, "first_ms") / field(line, "warm_ms"));
        cpuRatios.push_back(field(line, "first_cpu_ms") / field(line, "warm_cpu_ms"));
        firstFaults.push_back(field(line, "first_faults"));
        firstCpus.push_back(field(line, "first_cpu_ms"));
        warmCpus.push_back(field(line, "warm_cpu_ms"));
    }
    // Takes a copy, so sorting leaves the caller's samples in their order. For the five iterations
    // it returns the third smallest.
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["first_over_warm"] = median(ratios);
    state.counters["first_over_warm_max"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["first_over_warm_cpu"] = median(cpuRatios);
    state.counters["first_over_warm_cpu_min"] = *std::min_element(cpuRatios.begin(), cpuRatios.end());
    state.counters["first_over_warm_cpu_max"] = *std::max_element(cpuRatios.begin(), cpuRatios.end());
    state.counters["first_faults"] = median(firstFaults);
    state.counters["first_cpu_ms"] = median(firstCpus);
    state.counters["warm_cpu_ms"] = median(warmCpus);
}

// Inflating, parsing and building the index from the file's bytes, in this process.
void BM_Install(benchmark::State& state)
{
    // Read once outside the loop, so the disk isn't part of the time. The index is local to the
    // loop body, so destroying it is.
    const QByteArray bytes = readIndexFile(recordCount);
    for (auto _ : state) {
        SoundIndex index;
        index.install(bytes);
        benchmark::DoNotOptimize(index.count());
    }
    state.counters["file_MB"] = double(bytes.size()) / 1e6;
}

// What people type in Discover: single words, two words, phrases, words cut short while typing,
// Arabic (translated as the Discover search does, and as typed), and words no record has.
const char* const queries[] = {
    "door slam", "explosion", "whoosh", "laugh", "fight", "punch hit", "rain and thunder", "car engine",
    "footsteps on wood", "glass break", "dog barking", "birds in the forest", "gun shot reload",
    "sword clang", "magic spell", "ui click", "phone notification", "crowd applause", "heavy impact",
    "scream", "heartbeat", "typing on keyboard", "clock tick", "camera shutter", "water splash",
    "robot servo", "monster growl", "coin game", "horror tension", "transition riser", "sound effect",
    "impact", "hit", "wind", "metal", "ambience", "field recording", "city traffic", "sfx",
    "expl", "foot", "thund", "doo", "whoo", "ca", "bir",
    "باب", "انفجار", "ضحك", "خناقة", "مطر", "رعد", "سيارة", "خطوات", "زجاج", "كلب", "عصافير",
    "رصاص", "سيف", "سحر", "جرس", "تصفيق", "صراخ", "ساعة", "مية", "رعب",
    "qwxyzzy", "flibbertigibbet", "zzqv kkxq",
};

std::vector<Query> plannedQueries()
{
    std::vector<Query> out;
    for (const char* text : queries) {
        const QString query = QString::fromUtf8(text);
        if (SearchTerms::containsArabic(query)) {
            // Through English, as Discover searches, and as typed (records may have Arabic names).
            const SearchPlanner::Plan english = SearchPlanner::plan(SearchTerms::onlineQuery(query).value_or(query));
            // A query without an English form is planned as it was typed. Each Arabic query adds
            // two entries, so positions in the result differ from those in the list above.
            out.push_back({english.terms, english.primary, query + " (English)"});
            // Skips the planner: the whole text is the single term and also the primary one.
            out.push_back({{query}, {query}, query});
            continue;
        }
        const SearchPlanner::Plan plan = SearchPlanner::plan(query);
        out.push_back({plan.terms, plan.primary, query});
    }
    return out;
}

// One search per query, as the Discover search makes it (limit 300, every other one for short
// sounds): the percentiles of single calls.
void BM_Search(benchmark::State& state)
{
    // Kept across calls, so repetitions of the benchmark reuse the installed index and the install
    // stays out of the measured loop.
    static SoundIndex index;
    if (index.count() == 0)
        index.install(readIndexFile(recordCount));
    const std::vector<Query> planned = plannedQueries();
    std::vector<double> millis;
    std::vector<std::vector<double>> perQuery(planned.size());
    std::vector<std::vector<double>> cpuPerQuery(planned.size());
    size_t results = 0;
    for (auto _ : state) {
        // One iteration is a pass over all queries, so the time the library reports is for the
        // whole set; the figures for single searches are in the counters.
        for (size_t i = 0; i < planned.size(); ++i) {
            // Goes by position in the plan. An Arabic query fills two neighbouring positions, so
            // one of its forms is searched without a limit and the other with 15 s. Inserting a
            // query shifts the limit for all that follow.
            const std::optional<double> maxSeconds = i % 2 ? std::optional<double>(15) : std::nullopt;
            QElapsedTimer timer;
            const double cpu = threadCpuMillis();
            timer.start();
            const QList<OnlineSound> found = index.search(planned[i].terms, planned[i].primary, maxSeconds, 300);
            millis.push_back(double(timer.nsecsElapsed()) / 1e6);
            cpuPerQuery[i].push_back(threadCpuMillis() - cpu);
            perQuery[i].push_back(millis.back());
            results += size_t(found.size());
        }
    }
    // The slowest queries by their p95 (the goal is on every query's), with their medians.
    std::vector<std::pair<double, size_t>> worst;
    double worstP95 = 0, worstCpuP95 = 0;
    int over5 = 0, cpuOver5 = 0;
    // Sorts the caller's vector in place, and the report below relies on that when it takes the
    // middle element as the median. With 40 samples the index is 0.95 * 40 = 38, the second
    // slowest; the min() keeps it inside the vector.
    const auto p95Of = [](std::vector<double>& times) {
        std::sort(times.begin(), times.end());
        return times[std::min(times.size() - 1, size_t(0.95 * double(times.size())))];
    };
    for (size_t i = 0; i < planned.size(); ++i) {
        const double p95 = p95Of(perQuery[i]);
        const double cpuP95 = p95Of(cpuPerQuery[i]);
        worst.emplace_back(p95, i);
        worstP95 = std::max(worstP95, p95);
        worstCpuP95 = std::max(worstCpuP95, cpuP95);
        // The comparison adds 1 or 0. A query counted here but not in the CPU figure spent its
        // extra time off this thread's processor.
        over5 += p95 > 5;
        cpuOver5 += cpuP95 > 5;
    }
    // Sorting through reverse iterators puts the largest p95 first.
    std::sort(worst.rbegin(), worst.rend());
    const bool all = qEnvironmentVariableIsSet("BENCH_ALL_QUERIES");
    for (size_t k = 0; k < worst.size() && (all || k < 6); ++k) {
        const std::vector<double>& times = perQuery[worst[k].second];
        std::fprintf(stderr, "slow: p95 %.2f ms  median %.2f ms  %s  [%s]\n", worst[k].first, times[times.size() / 2],
                     qPrintable(planned[worst[k].second].text),
                     qPrintable(planned[worst[k].second].terms.join(QLatin1Char(' '))));
    }
    state.counters["worst_query_p95_ms"] = worstP95;
    state.counters["worst_query_cpu_p95_ms"] = worstCpuP95;
    state.counters["queries_p95_over_5ms"] = over5;
    state.counters["queries_cpu_p95_over_5ms"] = cpuOver5;
    // Has to come before the percentiles and the maximum, which read positions in the sorted list.
    std::sort(millis.begin(), millis.end());
    const auto at = [&](double q) { return millis[std::min(millis.size() - 1, size_t(q * double(millis.size())))]; };
    state.counters["searches"] = double(planned.size());
    state.counters["p50_ms"] = at(0.50);
    state.counters["p95_ms"] = at(0.95);
    state.counters["max_ms"] = millis.back();
    state.counters["results_per_search"] = double(results) / double(millis.size());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<char*> args;
    // The two child modes return from inside the loop, before a file is written or a benchmark
    // registered; without that a child would start children of its own. Options handled here are
    // kept out of args, as the library would report them as unrecognized. The numbers passed to
    // substr() are the lengths of the option prefixes.
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--load-only=", 0) == 0)
            return loadOnly(QString::fromStdString(arg.substr(12)));
        if (arg.rfind("--first-search=", 0) == 0)
            return firstSearchOnly(QString::fromStdString(arg.substr(15)));
        if (arg.rfind("--records=", 0) == 0)
            recordCount = std::stoi(arg.substr(10));
        else
            args.push_back(argv[i]);
    }
    int count = int(args.size());
    // All four benchmarks read this file, two of them through child processes, so it has to exist
    // before they run.
    ensureIndexFile(recordCount);
    std::fprintf(stderr, "index file: %s\n", qPrintable(indexPath(recordCount)));
    const std::string size = "/" + std::to_string(recordCount);
    // Registered at run time because the name carries the record count, as in "BM_Load/1000000",
    // which keeps results for different sizes apart.
    benchmark::RegisterBenchmark(("BM_Load" + size).c_str(), BM_Load)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(5);
    benchmark::RegisterBenchmark(("BM_FirstSearch" + size).c_str(), BM_FirstSearch)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(5);
    benchmark::RegisterBenchmark(("BM_Install" + size).c_str(), BM_Install)->Unit(benchmark::kMillisecond)->Iterations(3);
    // The 40 passes give each query 40 samples, enough for its p95 to be something other than its
    // maximum.
    benchmark::RegisterBenchmark(("BM_Search" + size).c_str(), BM_Search)->Unit(benchmark::kMillisecond)->Iterations(40);
    // Removes the flags it knows and lowers count, so whatever is left after the program name is a
    // mistyped option and ends the run with 1.
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
