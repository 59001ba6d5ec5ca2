#include "Core/Search/SoundIndex.h"
#include "IndexFixture.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QResource>
#include <QSemaphore>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <functional>

using IndexFixture::compress;
using IndexFixture::file;

namespace {

QJsonObject fullItem()
{
    return QJsonObject{{"i", "A1"},
                       {"t", "Door Slam"},
                       {"u", "https://cdn.example.org/a/door.mp3"},
                       {"g", QJsonArray{"Door", "wood"}},
                       {"d", 2.5},
                       {"l", "by"},
                       {"c", "someone"},
                       {"p", "https://example.org/sounds/1"},
                       {"s", "w"},
                       {"r", 0.75}};
}

OnlineSound fullSound()
{
    OnlineSound s;
    s.id = "A1";
    s.title = "Door Slam";
    s.url = QUrl("https://cdn.example.org/a/door.mp3");
    s.duration = 2.5;
    s.license = "by";
    s.creator = QString("someone");
    s.pageURL = QUrl("https://example.org/sounds/1");
    s.tags = {"Door", "wood"};
    s.source = "wikimedia_audio";
    s.popularity = 0.75;
    return s;
}

struct KeyCase {
    const char* what;
    std::function<void(QJsonObject&)> change;
    // Changes the expected record; nullptr when the item must be skipped.
    std::function<void(OnlineSound&)> expect;
};

const std::function<void(OnlineSound&)> skipped = nullptr;

// Loads one item on its own; nothing when it was skipped.
std::optional<OnlineSound> loadOne(const QJsonObject& item)
{
    SoundIndex index;
    index.install(file(QJsonArray{item}));
    const QList<OnlineSound> sounds = index.sounds();
    EXPECT_LE(sounds.size(), 1);
    EXPECT_EQ(index.isReady(), !sounds.isEmpty());
    if (sounds.isEmpty())
        return std::nullopt;
    return sounds.first();
}

// A temporary change of an environment variable or the current folder, undone at scope exit.
struct Restore {
    std::function<void()> undo;
    ~Restore() { undo(); }
};

Restore setEnv(const char* name, const QByteArray& value)
{
    const bool had = qEnvironmentVariableIsSet(name);
    const QByteArray old = qgetenv(name);
    qputenv(name, value);
    return {[=] { had ? qputenv(name, old) : qunsetenv(name); }};
}

Restore setCurrent(const QString& path)
{
    const QString old = QDir::currentPath();
    EXPECT_TRUE(QDir::setCurrent(path));
    return {[=] { QDir::setCurrent(old); }};
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// Catches a wrong skip rule, a wrong default or a value taken from a key of the wrong JSON type.
TEST(SoundIndexFile, EachKeyFollowsItsSkipRuleAndDefault)
{
    const std::vector<KeyCase> cases = {
        {"complete item", [](QJsonObject&) {}, [](OnlineSound&) {}},
        {"no id", [](QJsonObject& o) { o.remove("i"); }, skipped},
        {"numeric id", [](QJsonObject& o) { o["i"] = 7; }, skipped},
        {"no title", [](QJsonObject& o) { o.remove("t"); }, skipped},
        {"no audio URL", [](QJsonObject& o) { o.remove("u"); }, skipped},
        {"audio URL not a URL", [](QJsonObject& o) { o["u"] = "https://exa mple.org/%zz"; }, skipped},
        {"audio URL is a local file", [](QJsonObject& o) { o["u"] = "file:///etc/passwd"; }, skipped},
        {"audio URL is a bare path", [](QJsonObject& o) { o["u"] = "/home/user/a.mp3"; }, skipped},
        {"audio URL of another scheme", [](QJsonObject& o) { o["u"] = "ftp://example.org/a.mp3"; }, skipped},
        {"upper-case OGG", [](QJsonObject& o) { o["u"] = "https://example.org/a.OGG"; }, skipped},
        {"webm", [](QJsonObject& o) { o["u"] = "https://example.org/a.webm"; }, skipped},
        {"opus with a query", [](QJsonObject& o) { o["u"] = "https://example.org/a.opus?x=1"; }, skipped},
        {"oga", [](QJsonObject& o) { o["u"] = "https://example.org/a.oga"; }, skipped},
        {"ogg only in the folder name", [](QJsonObject& o) { o["u"] = "https://example.org/x.ogg/a.mp3"; },
         [](OnlineSound& s) { s.url = QUrl("https://example.org/x.ogg/a.mp3"); }},
        {"http audio URL", [](QJsonObject& o) { o["u"] = "http://example.org/a.wav"; },
         [](OnlineSound& s) { s.url = QUrl("http://example.org/a.wav"); }},
        {"a is 1", [](QJsonObject& o) { o["a"] = 1; }, skipped},
        {"a is 1.0", [](QJsonObject& o) { o["a"] = 1.0; }, skipped},
        {"a is 0", [](QJsonObject& o) { o["a"] = 0; }, [](OnlineSound&) {}},
        {"a is the string 1", [](QJsonObject& o) { o["a"] = "1"; }, [](OnlineSound&) {}},
        {"no duration", [](QJsonObject& o) { o.remove("d"); }, [](OnlineSound& s) { s.duration = 0; }},
        {"duration as text", [](QJsonObject& o) { o["d"] = "3"; }, [](OnlineSound& s) { s.duration = 0; }},
        {"integer duration", [](QJsonObject& o) { o["d"] = 4; }, [](OnlineSound& s) { s.duration = 4; }},
        {"no licence", [](QJsonObject& o) { o.remove("l"); }, [](OnlineSound& s) { s.license = "cc0"; }},
        {"numeric licence", [](QJsonObject& o) { o["l"] = 1; }, [](OnlineSound& s) { s.license = "cc0"; }},
        {"no creator", [](QJsonObject& o) { o.remove("c"); }, [](OnlineSound& s) { s.creator.reset(); }},
        {"no page", [](QJsonObject& o) { o.remove("p"); }, [](OnlineSound& s) { s.pageURL.reset(); }},
        {"page not a URL", [](QJsonObject& o) { o["p"] = "http://a b/%zz"; }, [](OnlineSound& s) { s.pageURL.reset(); }},
        {"page is a local file", [](QJsonObject& o) { o["p"] = "file:///home/user"; },
         [](OnlineSound& s) { s.pageURL.reset(); }},
        {"page of another scheme", [](QJsonObject& o) { o["p"] = "javascript:alert(1)"; },
         [](OnlineSound& s) { s.pageURL.reset(); }},
        {"no tags", [](QJsonObject& o) { o.remove("g"); }, [](OnlineSound& s) { s.tags.clear(); }},
        {"a number among the tags", [](QJsonObject& o) { o["g"] = QJsonArray{"door", 3, "wood"}; },
         [](OnlineSound& s) { s.tags.clear(); }},
        {"tags as text", [](QJsonObject& o) { o["g"] = "door"; }, [](OnlineSound& s) { s.tags.clear(); }},
        {"source upper-case W", [](QJsonObject& o) { o["s"] = "W"; }, [](OnlineSound& s) { s.source = "freesound"; }},
        {"source other text", [](QJsonObject& o) { o["s"] = "wikimedia"; }, [](OnlineSound& s) { s.source = "freesound"; }},
        {"no source", [](QJsonObject& o) { o.remove("s"); }, [](OnlineSound& s) { s.source = "freesound"; }},
        {"no popularity", [](QJsonObject& o) { o.remove("r"); }, [](OnlineSound& s) { s.popularity = 0; }},
        {"popularity as text", [](QJsonObject& o) { o["r"] = "2"; }, [](OnlineSound& s) { s.popularity = 0; }},
        {"unknown keys", [](QJsonObject& o) { o["z"] = "x"; o["isArabic"] = true; }, [](OnlineSound&) {}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        QJsonObject item = fullItem();
        c.change(item);
        const std::optional<OnlineSound> loaded = loadOne(item);
        if (!c.expect) {
            EXPECT_FALSE(loaded.has_value());
            continue;
        }
        OnlineSound expected = fullSound();
        c.expect(expected);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(*loaded, expected);
    }
}

// Catches addresses judged by the loader otherwise than by QUrl (valid, with a host, http or https,
// and a path whose extension is not skipped), or passed on otherwise than QUrl parses them:
// generated addresses near the plain form, with the characters and host shapes where a quick check
// could go wrong, audio and page addresses alike.
TEST(SoundIndexFile, AddressesAreJudgedAsQUrlJudgesThem)
{
    // Mostly plain pieces, and now and then an odd one.
    const QStringList plainHosts = {"a", "cdn", "example", "org", "a-b", "x1"};
    const QStringList oddHosts = {"0", "123", "xn--", "-", ".", "_", "A", "é", "%41", ":80", "[::1]", QString(64, 'x'), ""};
    const QStringList plainPaths = {"/", "a", "B", "0", ".", "-", "_", "~", ".mp3"};
    const QStringList oddPaths = {"//", "..", "%", "%2e", "%zz", " ", "?x=1", "#f", "(", ")", "'", "é", "\\", "^",
                                  "|", "{", "[", ":", "@", "+", ".ogg", ".OGG", ".webm"};
    std::mt19937 random(11);
    const auto pick = [&](const QStringList& plain, const QStringList& odd) {
        const QStringList& from = random() % 10 ? plain : odd;
        return from[qsizetype(random() % from.size())];
    };
    QJsonArray items;
    QStringList kept;
    QStringList addresses;
    for (int n = 0; n < 3000; ++n) {
        QString address = pick({"https://", "http://"}, {"HTTPS://", "https:/", "ftp://", "https://user@", ""});
        for (unsigned i = 1 + random() % 3; i > 0; --i)
            address += pick(plainHosts, oddHosts) + (i > 1 ? pick({"."}, {"-", "..", ""}) : "");
        address += pick({"/"}, {"", "?"});
        for (unsigned i = random() % 6; i > 0; --i)
            address += pick(plainPaths, oddPaths);
        const QUrl url(address, QUrl::StrictMode);
        QString path = url.path();
        while (path.endsWith('/'))
            path.chop(1);
        const QString extension = path.section('/', -1).contains('.') ? path.section('.', -1).toLower() : QString();
        const bool web = url.isValid() && !url.host().isEmpty() && (url.scheme() == "http" || url.scheme() == "https");
        const bool audio = web && !QStringList({"ogg", "oga", "opus", "webm"}).contains(extension);
        QJsonObject item = IndexFixture::item(QString::number(n), "x");
        item["u"] = address;
        item["p"] = address;
        items.append(item);
        addresses << address;
        if (audio)
            kept << QString::number(n) + (web ? " page" : "");
    }
    SoundIndex index;
    index.install(IndexFixture::file(items));
    QStringList loaded;
    int plain = 0;
    for (const OnlineSound& sound : index.sounds()) {
        loaded << sound.id + (sound.pageURL ? " page" : "");
        const QUrl parsed(addresses[sound.id.toInt()], QUrl::StrictMode);
        EXPECT_EQ(sound.url, parsed) << addresses[sound.id.toInt()].toStdString();
        EXPECT_EQ(sound.url.toString(QUrl::FullyEncoded), parsed.toString(QUrl::FullyEncoded));
        EXPECT_EQ(sound.pageURL, std::optional<QUrl>(parsed));
        plain += sound.url.toString().startsWith("https://") && !sound.url.toString().contains('%');
    }
    EXPECT_EQ(loaded, kept);
    EXPECT_GT(plain, 500);
    EXPECT_GT(kept.size(), 1000);
    EXPECT_LT(kept.size(), 2500);
}

// Catches records renumbered or reordered: kept records stay in file order around skipped ones.
TEST(SoundIndexFile, KeepsFileOrderAroundSkippedItems)
{
    QJsonObject bad = IndexFixture::item("B", "b");
    bad["a"] = 1;
    SoundIndex index;
    index.install(file({IndexFixture::item("A", "a"), bad, IndexFixture::item("C", "c")}));
    QStringList ids;
    for (const OnlineSound& s : index.sounds())
        ids << s.id;
    EXPECT_EQ(ids, QStringList({"A", "C"}));
}

// Catches an id changed by its compact form: lower-case UUIDs are held as 16 bytes and must come
// back exactly; anything near that form (upper case, no dashes, a wrong length or digit) is kept
// as text.
TEST(SoundIndexFile, IdsComeBackExactly)
{
    const QStringList given{"6e5ca5af-dd96-4b61-aed7-04f58a203242", "00000000-0000-0000-0000-000000000000",
                            "ffffffff-ffff-ffff-ffff-ffffffffffff", "6E5CA5AF-DD96-4B61-AED7-04F58A203242",
                            "6e5ca5afdd964b61aed704f58a203242", "6e5ca5af-dd96-4b61-aed7-04f58a20324",
                            "6e5ca5af-dd96-4b61-aed7-04f58a20324g", "6e5ca5af-dd96-4b61-aed7_04f58a203242", "fs-1234"};
    QJsonArray items;
    for (const QString& id : given)
        items.append(IndexFixture::item(id, "title " + id));
    SoundIndex index;
    index.install(file(items));
    QStringList ids;
    for (const OnlineSound& s : index.sounds())
        ids << s.id;
    EXPECT_EQ(ids, given);
}

// Catches a loader that accepts wrapped or damaged streams or documents of the wrong shape, or
// that throws away a loaded index when given such bytes.
TEST(SoundIndexFile, RejectsBadFilesWithoutChange)
{
    const QByteArray good = QJsonDocument(QJsonObject{{"items", QJsonArray{IndexFixture::item("A", "door")}}})
                                .toJson(QJsonDocument::Compact);
    const QByteArray raw = compress(good);
    const std::vector<std::pair<const char*, QByteArray>> bad = {
        {"zlib wrapper", compress(good, 15)},
        {"gzip wrapper", compress(good, 31)},
        {"uncompressed JSON", good},
        {"empty file", QByteArray()},
        {"cut short", raw.left(raw.size() / 2)},
        {"the stream's end missing after the whole document", raw.left(raw.size() - 1)},
        {"not JSON", compress("items: nothing")},
        {"top level an array", compress("[{\"items\":[]}]")},
        {"empty object", compress("{}")},
        {"no items", compress("{\"other\":[]}")},
        {"items not an array", compress("{\"items\":{\"i\":\"x\"}}")},
        {"an item that is not an object", compress("{\"items\":[{\"i\":\"B\",\"t\":\"b\",\"u\":\"https://x.org/b.mp3\"},5]}")},
        {"a trailing comma", compress("{\"items\":[{\"i\":\"B\",\"t\":\"b\",\"u\":\"https://x.org/b.mp3\"},]}")},
        {"text after the object", compress("{\"items\":[]} x")},
        {"an unterminated string", compress("{\"items\":[{\"i\":\"B}]}")},
        {"a number with a leading zero", compress("{\"items\":[],\"n\":01}")},
        {"a raw line break in a string", compress("{\"items\":[{\"i\":\"B\nC\"}]}")},
        {"a misspelt literal", compress("{\"items\":[],\"n\":tru}")},
        {"a bad escape", compress("{\"items\":[{\"t\":\"\\x\"}]}")},
        {"nesting without end", compress("{\"items\":[],\"n\":" + QByteArray(100000, '[') + "}")},
    };
    for (const auto& [what, bytes] : bad) {
        SCOPED_TRACE(what);
        SoundIndex index;
        index.install(raw);
        ASSERT_EQ(index.count(), 1);
        index.install(bytes);
        EXPECT_EQ(index.count(), 1);
        EXPECT_TRUE(index.isReady());
        EXPECT_EQ(index.sounds().first().id, "A");
    }
}

// Catches a reader that loses or mangles what lies across the pieces the file is inflated and read
// in: thousands of records in indented JSON, an item and a value of an unknown key each far larger
// than a piece, with quotes, backslashes and brackets inside their strings.
TEST(SoundIndexFile, ReadsFilesLargerThanItsReadingPieces)
{
    const QString noise = QString("{[\"\\ ]}, ").repeated(80000);
    QJsonArray items;
    for (int n = 0; n < 4000; ++n) {
        items.append(IndexFixture::item(QString::number(n), n == 2500 ? noise : QString("Door %1").arg(n),
                                        {"door", QString("t%1").arg(n % 97)}, 1 + n % 20, n % 7));
    }
    const QJsonObject document{{"a-note", noise}, {"items", items}, {"z-nested", QJsonArray{QJsonObject{{"x", noise}}}}};
    SoundIndex index;
    index.install(compress(QJsonDocument(document).toJson(QJsonDocument::Indented)));
    const QList<OnlineSound> sounds = index.sounds();
    ASSERT_EQ(sounds.size(), items.size());
    for (qsizetype n = 0; n < sounds.size(); ++n) {
        const QJsonObject item = items[n].toObject();
        ASSERT_EQ(sounds[n].id, item["i"].toString());
        ASSERT_EQ(sounds[n].title, item["t"].toString());
        ASSERT_EQ(sounds[n].tags, QStringList({"door", QString("t%1").arg(n % 97)}));
        ASSERT_EQ(sounds[n].duration, item["d"].toDouble());
        ASSERT_EQ(sounds[n].popularity, item["r"].toDouble());
        ASSERT_EQ(sounds[n].url, QUrl(item["u"].toString()));
    }
    EXPECT_EQ(index.search({"t5"}, {}, std::nullopt, 300).size(), 42);
}

// Catches posting lists that lose or misplace records where the numbers pending while the file is
// read pass from one block to the next (a block holds 262,144 of them): 24,000 records of 11 tags
// and a closing mark each fill the first block within record 21,845.
TEST(SoundIndexFile, PostingsHoldAcrossPendingBlocks)
{
    QJsonArray items;
    for (int n = 0; n < 24000; ++n) {
        QStringList tags{QString("u%1").arg(n)};
        for (int k = 0; k < 10; ++k)
            tags << QString("k%1").arg((n + k) % 13);
        items.append(IndexFixture::item(QString::number(n), QString("sound %1").arg(n), tags));
    }
    SoundIndex index;
    index.install(file(items));
    ASSERT_EQ(index.count(), 24000);
    for (const int n : {0, 1, 21843, 21844, 21845, 21846, 21847, 23998, 23999}) {
        const QList<OnlineSound> found = index.search({QString("u%1").arg(n)}, {}, std::nullopt, 300);
        ASSERT_EQ(found.size(), 1) << n;
        EXPECT_EQ(found[0].id, QString::number(n));
    }
    // A tag on 10 records of every 13, on both sides of the block's end.
    EXPECT_EQ(index.search({"k5"}, {}, std::nullopt, 30000).size(), 18462);
}

// Catches a JSON reader that mangles escapes or numbers, trips on white space or values it does not
// use, or keeps the first of two repeated keys.
TEST(SoundIndexFile, ReadsJsonTextExactly)
{
    const QByteArray text = R"( { "version" : [1, {"x": null}, true, false, -0.5e-3] ,
        "items" : [ { "i" : "A\u00e9\"1\"" , "t" : "T" , "t" : "Boom \ud83d\udca5 \/ x\ty" ,
                      "u" : "https://example.org/a.mp3" , "g" : [ "Door" , "caf\u00E9" ] ,
                      "d" : 2.5E+1 , "r" : -0 , "n" : { "deep" : [ [ [ ] ] ] } , "a" : 1e-400 } ] } )";
    SoundIndex index;
    index.install(compress(text));
    ASSERT_EQ(index.count(), 1);
    const OnlineSound s = index.sounds().first();
    EXPECT_EQ(s.id, QString::fromUtf8("Aé\"1\""));
    EXPECT_EQ(s.title, QString::fromUtf8("Boom 💥 / x\ty"));
    EXPECT_EQ(s.tags, QStringList({"Door", QString::fromUtf8("café")}));
    EXPECT_EQ(s.duration, 25);
    EXPECT_EQ(s.popularity, 0);
    EXPECT_EQ(index.search({QString::fromUtf8("café")}, {}, std::nullopt, 10).size(), 1);

    // "a" written as 1e0 or 1.0 is the number 1.
    index.install(compress(R"({"items":[{"i":"A","t":"t","u":"https://example.org/a.mp3","a":1e0}]})"));
    EXPECT_EQ(index.count(), 0);
}

// Catches isReady set by an index that holds no record.
TEST(SoundIndexFile, NoKeptRecordMeansNotReady)
{
    QJsonObject skippedItem = IndexFixture::item("A", "a");
    skippedItem["u"] = "https://example.org/a.ogg";
    for (const QJsonArray& items : {QJsonArray{}, QJsonArray{skippedItem}}) {
        SoundIndex index;
        index.install(file(items));
        EXPECT_FALSE(index.isReady());
        EXPECT_EQ(index.count(), 0);
        EXPECT_TRUE(index.search({"a"}, {"a"}, std::nullopt, 10).isEmpty());
    }
}

// Catches a title split by Unicode word rules instead of "anything but letters and numbers".
TEST(SoundIndexFile, TitleWordsSplitAtEveryNonLetterOrNumber)
{
    const std::vector<std::pair<QString, QStringList>> cases = {
        {"door slam 2", {"door", "slam", "2"}},
        {"don't-stop__now!!", {"don", "t", "stop", "now"}},
        {"  ", {}},
        {"café", {"café"}},
        {QString::fromUtf8("e\u0301clair"), {QString::fromUtf8("e\u0301clair")}}, // a combining mark stays
        {QString::fromUtf8("صوت بابٍ"), {QString::fromUtf8("صوت"), QString::fromUtf8("بابٍ")}},
        {QString::fromUtf8("boom💥bang"), {"boom", "bang"}},
    };
    for (const auto& [title, words] : cases)
        EXPECT_EQ(SoundIndex::titleWords(title), words) << title.toStdString();
}

// Catches the shipped index not being a loadable raw DEFLATE file.
TEST(SoundIndexFile, ShippedIndexLoads)
{
    // This file lies at tests/Core/Search/Index/ in the repository.
    const QString root = TestPaths::sourceDir().isEmpty() ? QFileInfo(__FILE__).absolutePath() + "/../../../.."
                                                          : TestPaths::sourceDir();
    QFile shipped(root + "/Tools/index/sound-index.bin");
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    SoundIndex index;
    index.install(shipped.readAll());
    EXPECT_GT(index.count(), 100);
    EXPECT_FALSE(index.search({"birds"}, {"birds"}, std::nullopt, 300).isEmpty());
    for (const OnlineSound& s : index.sounds()) {
        EXPECT_TRUE(s.url.scheme() == "https" || s.url.scheme() == "http") << s.id.toStdString();
        EXPECT_TRUE(QStringList({"cc0", "pdm", "by", "by-sa"}).contains(s.license)) << s.id.toStdString();
    }
}

// Catches a wrong search order for the index file: environment, resource, then the current folder
// and its four nearest ancestors (not five).
TEST(SoundIndexLocate, SearchOrder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString dev = root.filePath("repo/Tools/index/sound-index.bin");
    writeFile(dev, "dev");
    const QString deep4 = root.filePath("repo/a/b/c/d");
    const QString deep5 = root.filePath("repo/a/b/c/d/e");
    QDir().mkpath(deep5);
    const QString envFile = root.filePath("env.bin");
    writeFile(envFile, "env");

    {
        auto cwd = setCurrent(root.filePath("repo"));
        EXPECT_EQ(SoundIndex::locate(), QDir(root.filePath("repo")).absoluteFilePath("Tools/index/sound-index.bin"));
    }
    {
        auto cwd = setCurrent(deep4);
        EXPECT_EQ(QFileInfo(SoundIndex::locate().value_or("")).canonicalFilePath(), QFileInfo(dev).canonicalFilePath());
    }
    {
        auto cwd = setCurrent(deep5);
        EXPECT_EQ(SoundIndex::locate(), std::nullopt);
        auto env = setEnv("VANTORELL_INDEX", envFile.toUtf8());
        EXPECT_EQ(SoundIndex::locate(), envFile);
    }
    {
        auto cwd = setCurrent(deep4);
        auto env = setEnv("VANTORELL_INDEX", envFile.toUtf8());
        EXPECT_EQ(SoundIndex::locate(), envFile);
    }
    {
        auto cwd = setCurrent(deep4);
        auto env = setEnv("VANTORELL_INDEX", root.filePath("missing.bin").toUtf8());
        EXPECT_EQ(QFileInfo(SoundIndex::locate().value_or("")).canonicalFilePath(), QFileInfo(dev).canonicalFilePath());
    }

    // With the index compiled in as a resource: the environment still wins, and the resource comes
    // before the development path.
    const QString rcc = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + "/rcc";
    if (!QFileInfo(rcc).isExecutable())
        GTEST_SKIP() << "rcc is not installed";
    writeFile(root.filePath("res/sound-index.bin"), "res");
    writeFile(root.filePath("res/index.qrc"),
              "<RCC><qresource prefix=\"/\"><file>sound-index.bin</file></qresource></RCC>");
    ASSERT_EQ(QProcess::execute(rcc, {"--binary", root.filePath("res/index.qrc"), "-o", root.filePath("res/index.rcc")}), 0);
    ASSERT_TRUE(QResource::registerResource(root.filePath("res/index.rcc")));
    Restore unregister{[&] { QResource::unregisterResource(root.filePath("res/index.rcc")); }};
    {
        auto cwd = setCurrent(deep4);
        EXPECT_EQ(SoundIndex::locate(), SoundIndex::resourcePath);
        auto env = setEnv("VANTORELL_INDEX", envFile.toUtf8());
        EXPECT_EQ(SoundIndex::locate(), envFile);
    }
    {
        auto cwd = setCurrent(deep4);
        auto env = setEnv("VANTORELL_INDEX", root.filePath("missing.bin").toUtf8());
        EXPECT_EQ(SoundIndex::locate(), SoundIndex::resourcePath);
    }
}

// Catches a second load started by a second call, or a ready index that still hands out a task.
TEST(SoundIndexLoad, CallsShareOneLoad)
{
    QSemaphore release;
    std::atomic<int> reads{0};
    SoundIndex index([&]() -> std::optional<QByteArray> {
        ++reads;
        release.acquire();
        return file({IndexFixture::item("A", "door")});
    });
    std::optional<QFuture<void>> first = index.startLoadingIfNeeded();
    std::optional<QFuture<void>> second = index.startLoadingIfNeeded();
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(index.isReady());
    EXPECT_FALSE(second->isFinished());
    release.release();
    first->waitForFinished();
    EXPECT_TRUE(second->isFinished());
    EXPECT_EQ(reads.load(), 1);
    EXPECT_TRUE(index.isReady());
    EXPECT_EQ(index.startLoadingIfNeeded(), std::nullopt);
    EXPECT_EQ(reads.load(), 1);
}

// Catches a failed load retried, or its task never finishing.
TEST(SoundIndexLoad, FailedLoadIsNotRetried)
{
    std::atomic<int> reads{0};
    SoundIndex index([&]() -> std::optional<QByteArray> {
        ++reads;
        return compress("not json");
    });
    std::optional<QFuture<void>> load = index.startLoadingIfNeeded();
    ASSERT_TRUE(load);
    load->waitForFinished();
    std::optional<QFuture<void>> again = index.startLoadingIfNeeded();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isFinished());
    EXPECT_EQ(reads.load(), 1);
    EXPECT_FALSE(index.isReady());
}

// Catches the default load not reading the file that locate() finds.
TEST(SoundIndexLoad, DefaultLoadReadsTheLocatedFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("custom.bin");
    writeFile(path, file({IndexFixture::item("A", "door"), IndexFixture::item("B", "slam")}));
    auto env = setEnv("VANTORELL_INDEX", path.toUtf8());
    SoundIndex index;
    std::optional<QFuture<void>> load = index.startLoadingIfNeeded();
    ASSERT_TRUE(load);
    load->waitForFinished();
    EXPECT_EQ(index.count(), 2);
    EXPECT_TRUE(index.isReady());
}
