/*
 * Exercises the Openverse client against a local fake HTTP server: the requests it sends, how it
 * reads pages, the errors it reports and the files it downloads. A networked test registers canned
 * answers, aims an endpoint at the server, and runs the returned task through settle, whose
 * outcome holds either a value or an error that can be asked for by type. Failures of the service
 * or the connection are expected as SearchError, failures to write on this computer as
 * DownloadFileError. Parsing and title cleaning are also called directly, without a server. The
 * file-size test runs in a child process because its limit applies to the whole process.
 */
#include "Core/Search/Openverse.h"
#include "Platform/AppPaths.h"
#include "support/FileSizeLimit.h"
#include "support/Settle.h"
#include "support/FakeHttpServer.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

using OpenverseTest = NetworkTest;

using Response = FakeHttpServer::Response;
using Kind = Openverse::SearchError::Kind;

// An unreadable file gives an empty array instead of a failure, so the caller decides what absence
// means: the recorded search page skips its test, the recorded errors fall back to an inline copy.
QByteArray fixture(const QString& name)
{
    QFile file(TestPaths::testData(QStringLiteral("openverse/") + name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Limits are in milliseconds: 40 s for a page, 60 s for a download. The failure table replaces the
// page limit row by row.
Openverse::Endpoint endpointOf(const FakeHttpServer& server)
{
    return {.base = server.baseUrl(), .pageTimeoutMs = 40000, .downloadTimeoutMs = 60000};
}

// The least a result needs here to be kept: an id, a text title and a web address. Tests add,
// replace or remove one field at a time, so a changed outcome points at that field.
QJsonObject result(const QString& id, const QString& url = QStringLiteral("https://cdn.example/a.mp3"))
{
    return QJsonObject{{"id", id}, {"title", "T " + id}, {"url", url}};
}

// The results are inserted last, so they replace a "results" key in extra. Without extra the body
// carries no counts, which leaves the parser to its defaults.
QByteArray pageBody(const QJsonArray& results, const QJsonObject& extra = {})
{
    QJsonObject root = extra;
    root.insert("results", results);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// Catches a request whose path, parameter order, encoding or headers differ from what the
// service is sent, including a free-text query sneaking in beside tags.
TEST_F(OpenverseTest, PageRequestLineAndHeaders)
{
    FakeHttpServer server;
    server.on("GET", "/v1/audio/", Response::json(pageBody({})));

    // No query and an empty query are different cases: the former leaves "q" out, the latter sends
    // "q=".
    struct Row {
        std::optional<QString> query;
        QStringList tags;
        int page;
        QString expected;
    };
    // The expected text is the raw query, so order and encoding both count. In the second row "+"
    // must become %2B and "&" %26; left bare, the "&" would end the parameter and turn " co" into
    // another one. Commas between tags and licences stay unencoded. The first row has both tags
    // and a query, and the tags win.
    const Row rows[] = {
        {QStringLiteral("dog bark"), {"dog", "bark"}, 1, "tags=dog,bark&license=cc0,pdm&source=freesound&page_size=20&page=1"},
        {QStringLiteral("c++ & co"), {}, 3, "q=c%2B%2B%20%26%20co&license=cc0,pdm&source=freesound&page_size=20&page=3"},
        {QString(""), {}, 2, "q=&license=cc0,pdm&source=freesound&page_size=20&page=2"},
        {std::nullopt, {}, 12, "license=cc0,pdm&source=freesound&page_size=20&page=12"},
    };
    for (const Row& row : rows) {
        // One server serves the whole table, so the log is emptied first; otherwise the count of 1
        // and the first request below would belong to earlier rows.
        server.clearRequests();
        const auto outcome = settle(Openverse::page(row.query, row.tags, row.page, std::nullopt, endpointOf(server)));
        ASSERT_TRUE(outcome.value) << row.expected.toStdString();
        ASSERT_EQ(server.requestCount(), 1);
        const auto request = server.requests().first();
        EXPECT_EQ(request.method, QByteArray("GET"));
        EXPECT_EQ(request.path, QStringLiteral("/v1/audio/"));
        EXPECT_EQ(request.rawQuery, row.expected);
        EXPECT_EQ(request.header("User-Agent"), QByteArray("Vantorell/0.3"));
        EXPECT_TRUE(request.body.isEmpty());
        // Only the User-Agent and the connection-level lines Qt always adds: no body length on a
        // GET, no credentials.
        QSet<QByteArray> names;
        // Header names are case-insensitive, hence the lower-casing. Comparing whole sets fails on
        // a missing header as well as on an extra one.
        for (const auto& header : request.headers)
            names.insert(header.first.toLower());
        EXPECT_EQ(names, (QSet<QByteArray>{"host", "user-agent", "connection", "accept-encoding", "accept-language"}));
    }
}

// Catches the real response shape being misread: title cleaning, milliseconds, licence, creator,
// landing page, tags, and the page count cap.
TEST_F(OpenverseTest, ReadsTheServiceResponse)
{
    const QByteArray body = fixture(QStringLiteral("search-birds-page1.json"));
    if (body.isEmpty())
        GTEST_SKIP() << "the recorded response (shared test data) is not present";
    FakeHttpServer server;
    server.on("GET", "/v1/audio/", Response::json(body));

    const auto outcome = settle(Openverse::page(std::nullopt, {"birds"}, 1, std::nullopt, endpointOf(server)));
    ASSERT_TRUE(outcome.value);
    const SearchPage& page = *outcome.value;
    EXPECT_EQ(page.pageCount, 12); // the service says 20
    EXPECT_EQ(page.total, 240);
    ASSERT_EQ(page.sounds.size(), 2);
    const OnlineSound& first = page.sounds.first();
    EXPECT_EQ(first.id, QStringLiteral("6e5ca5af-dd96-4b61-aed7-04f58a203242"));
    EXPECT_EQ(first.title, QStringLiteral("birds-in-spring"));
    EXPECT_DOUBLE_EQ(first.duration, 35.862);
    EXPECT_EQ(first.license, QStringLiteral("by"));
    EXPECT_EQ(first.creator, std::optional<QString>(QStringLiteral("sverga")));
    EXPECT_EQ(first.pageURL, std::optional<QUrl>(QUrl(QStringLiteral("https://freesound.org/people/sverga/sounds/16726"))));
    EXPECT_EQ(first.tags, QStringList({"birds", "field", "nature", "recording"}));
    EXPECT_EQ(first.url, QUrl(QStringLiteral("https://cdn.freesound.org/previews/16/16726_22550-hq.mp3")));
    EXPECT_EQ(first.source, QStringLiteral("freesound"));
    EXPECT_EQ(first.popularity, 0.0);

    // The second runs 540 s: a longest duration of 60 s leaves it out.
    const auto short_ = settle(Openverse::page(std::nullopt, {"birds"}, 1, 60.0, endpointOf(server)));
    ASSERT_TRUE(short_.value);
    EXPECT_EQ(short_.value->sounds.size(), 1);
}

// Catches results being kept or dropped wrongly, defaults that are not the service's, and unsafe
// addresses from the service being passed on.
TEST_F(OpenverseTest, ResultFieldsAndDefaults)
{
    QJsonObject bare = result("bare");
    QJsonObject longOne = result("long");
    // Durations arrive in milliseconds: 185000 is 185 s, past the 10 s limit passed to the parser,
    // so this result goes. Parsed again without a limit it reads back as 185.0.
    longOne.insert("duration", 185000);
    QJsonObject zero = result("zero");
    zero.insert("duration", 0);
    // A missing id, a title that isn't text and an address that isn't on the web each drop the
    // whole result.
    QJsonObject noId = result("x");
    noId.remove("id");
    QJsonObject numericTitle = result("n");
    numericTitle.insert("title", 5);
    QJsonObject localAudio = result("local", "file:///etc/passwd");
    // Bad optional fields cost the field, not the sound: the script address and the numeric
    // creator come back unset, and the result stays.
    QJsonObject scriptPage = result("script");
    scriptPage.insert("foreign_landing_url", "javascript:alert(1)");
    scriptPage.insert("creator", 7);
    scriptPage.insert("license", "pdm");
    // A tag entry that isn't an object empties the whole list, so even the valid "a" is lost. In
    // the next result the entries are objects and one has a numeric name; there just that entry is
    // skipped, leaving "a" and "c".
    QJsonObject mixedTags = result("mixed");
    mixedTags.insert("tags", QJsonArray{QJsonObject{{"name", "a"}}, "b"});
    QJsonObject namedTags = result("named");
    namedTags.insert("tags", QJsonArray{QJsonObject{{"name", "a"}}, QJsonObject{{"name", 3}}, QJsonObject{{"name", "c"}}});

    const SearchPage page = Openverse::parsePage(
        pageBody({bare, longOne, zero, noId, numericTitle, localAudio, scriptPage, mixedTags, namedTags}), 10.0);
    QStringList ids;
    for (const auto& s : page.sounds)
        ids.append(s.id);
    // Nine results go in and five come out, in their original order; "long", "x", "n" and "local"
    // are gone. The positions used below rely on this order.
    EXPECT_EQ(ids, QStringList({"bare", "zero", "script", "mixed", "named"}));
    EXPECT_EQ(page.pageCount, 1);
    // With no result_count in the body, the total is the 5 sounds kept, not the 9 received.
    EXPECT_EQ(page.total, 5);

    const OnlineSound& b = page.sounds.at(0);
    EXPECT_EQ(b.license, QStringLiteral("cc0"));
    EXPECT_FALSE(b.creator);
    EXPECT_FALSE(b.pageURL);
    EXPECT_EQ(b.duration, 0.0);
    const OnlineSound& s = page.sounds.at(2);
    EXPECT_FALSE(s.pageURL);
    EXPECT_FALSE(s.creator);
    EXPECT_EQ(s.license, QStringLiteral("pdm"));
    EXPECT_TRUE(page.sounds.at(3).tags.isEmpty());
    EXPECT_EQ(page.sounds.at(4).tags, QStringList({"a", "c"}));

    // Without a longest duration nothing is dropped for length.
    EXPECT_EQ(Openverse::parsePage(pageBody({longOne}), std::nullopt).sounds.first().duration, 185.0);

    struct Counts {
        QJsonObject extra;
        int pageCount;
        int total;
    };
    // Page counts are held between 1 and 12: 40 becomes 12, 0 becomes 1, 7 stays. A fraction such
    // as 3.5 is not taken as a count and also gives 1. The total has no such cap, so 800 survives
    // beside 12 pages, while the text "many" falls back to 0.
    const Counts counts[] = {
        {QJsonObject{{"page_count", 40}, {"result_count", 800}}, 12, 800},
        {QJsonObject{{"page_count", 3.5}, {"result_count", "many"}}, 1, 0},
        {QJsonObject{{"page_count", 0}}, 1, 0},
        {QJsonObject{{"page_count", 7}}, 7, 0},
    };
    for (const Counts& c : counts) {
        const SearchPage empty = Openverse::parsePage(pageBody({}, c.extra), std::nullopt);
        EXPECT_TRUE(empty.sounds.isEmpty());
        EXPECT_EQ(empty.pageCount, c.pageCount);
        EXPECT_EQ(empty.total, c.total);
    }
}

// Catches a "\\ud83e" escape without its other half reaching titles (and then file names) as half
// a character.
TEST_F(OpenverseTest, LoneSurrogateEscapesAreDropped)
{
    const QByteArray body = R"({"result_count":1,"page_count":1,"results":[{"id":"a\udc00","title":"Bird \ud83e song",)"
                            R"("creator":"\ud83dAnn","url":"https://x.org/a.mp3","tags":[{"name":"b\udfffc"}]}]})";
    const SearchPage page = Openverse::parsePage(body, std::nullopt);
    ASSERT_EQ(page.sounds.size(), 1);
    const OnlineSound& sound = page.sounds.front();
    EXPECT_EQ(sound.id, QStringLiteral("a"));
    // Two spaces remain because just the half character is removed; the text around it is not
    // tidied.
    EXPECT_EQ(sound.title, QStringLiteral("Bird  song"));
    EXPECT_EQ(sound.creator, QStringLiteral("Ann"));
    EXPECT_EQ(sound.tags, QStringList{QStringLiteral("bc")});
}

// Catches failures mapped to the wrong sentence: the screens show exactly these.
TEST_F(OpenverseTest, FailuresBecomeTheirSentences)
{
    // The service's recorded error answers; the same shapes stand in when the shared data is absent.
    QJsonObject errors = QJsonDocument::fromJson(fixture(QStringLiteral("errors.json"))).object();
    // A missing file and one that doesn't parse both end as an empty object, so either leads to
    // the inline copy.
    if (errors.isEmpty()) {
        errors = QJsonDocument::fromJson(R"({
            "429": {"status": 429, "headers": {"Retry-After": "3600"},
                    "body": {"detail": "Request was throttled. Expected available in 3600 seconds."}},
            "500": {"status": 500, "body": {"detail": "Internal Server Error"}},
            "400-page": {"status": 400, "body": {"detail": {"page": ["Ensure this value is less than or equal to 20."]}}}
        })").object();
    }
    // Turns one recorded entry into a server answer. Entries without "headers" give an empty
    // object and skip the loop. An unknown key would give status 0 and an empty body, so the keys
    // must match those in the recorded data.
    auto canned = [&errors](const char* key) {
        const QJsonObject e = errors.value(key).toObject();
        Response r = Response::json(QJsonDocument(e.value("body").toObject()), e.value("status").toInt());
        const QJsonObject headers = e.value("headers").toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it)
            r = r.withHeader(it.key().toUtf8(), it.value().toString().toUtf8());
        return r;
    };

    // Port 0 lets the system pick a free port. It must be read before close, since a server that
    // isn't listening reports 0. After the close nothing listens there, so connecting is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 closedPort = probe.serverPort();
    probe.close();

    FakeHttpServer server;
    struct Row {
        const char* name;
        Response response;
        Kind expected;
    };
    // Status 429 and a time-out count as busy, a dropped connection as offline, and the rest as a
    // bad response, including valid JSON of the wrong shape. One entry that isn't an object fails
    // the whole page even beside a good one, unlike an object with missing fields, which is merely
    // left out.
    const Row rows[] = {
        {"429", canned("429"), Kind::busy},
        {"500", canned("500"), Kind::badResponse},
        {"400", canned("400-page"), Kind::badResponse},
        {"malformed", Response::json(QByteArray("{\"results\": [")), Kind::badResponse},
        {"array body", Response::json(QByteArray("[]")), Kind::badResponse},
        {"no results", Response::json(QByteArray("{\"result_count\": 3}")), Kind::badResponse},
        {"non-object result", Response::json(pageBody({result("a"), 5})), Kind::badResponse},
        {"closed connection", Response::closed(), Kind::offline},
        {"time-out", Response::json(pageBody({})).withDelay(2000), Kind::busy},
    };
    for (const Row& row : rows) {
        // The rows share one path, so the previous answer is removed before the next is
        // registered.
        server.clearRoutes();
        server.on("GET", "/v1/audio/", row.response);
        Openverse::Endpoint endpoint = endpointOf(server);
        // Only the row about the time-out may time out: on a loaded machine a short limit would
        // end the others before their answers arrive.
        endpoint.pageTimeoutMs = std::string_view(row.name) == "time-out" ? 100 : 60000;
        const auto outcome = settle(Openverse::page(std::nullopt, {"x"}, 1, std::nullopt, endpoint));
        const auto error = outcome.errorAs<Openverse::SearchError>();
        ASSERT_TRUE(error) << row.name;
        EXPECT_EQ(error->kind(), row.expected) << row.name;
    }

    // Just the base address is given here, so the time limits keep the endpoint's defaults.
    const auto refused = settle(Openverse::page(std::nullopt, {"x"}, 1, std::nullopt,
                                                {.base = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort))}));
    ASSERT_TRUE(refused.errorAs<Openverse::SearchError>());
    EXPECT_EQ(refused.errorAs<Openverse::SearchError>()->sentence(),
              QStringLiteral("You're offline. Your downloaded library still works."));

    EXPECT_EQ(Openverse::SearchError(Kind::busy).sentence(),
              QStringLiteral("The free sound search is busy right now. Wait a minute and try again."));
    EXPECT_EQ(Openverse::SearchError(Kind::badResponse).sentence(),
              QStringLiteral("The sound search sent back something unexpected. Try again in a moment."));
}

// Catches extensions stripped too eagerly (twice, after trimming, or case-sensitively).
TEST_F(OpenverseTest, TitleCleaning)
{
    // Suffixes are tried once each in a fixed order, and spaces are trimmed afterwards. ".ogg"
    // comes before ".m4a", so "x.m4a.ogg" loses both, while "beat.ogg.m4a" loses only the last. In
    // "loop.mp3 " the trailing space hides the suffix until it is too late to strip it.
    const std::pair<const char*, const char*> rows[] = {
        {"Door Slam.MP3", "Door Slam"},
        {"pad.aiff", "pad"},
        {"take.wav.mp3", "take.wav"}, // ".wav" was tried before ".mp3" came off
        {"loop.mp3 ", "loop.mp3"},
        {"  rain  ", "rain"},
        {".flac", ""},
        {"beat.ogg.m4a", "beat.ogg"},
        {"x.m4a.ogg", "x"}, // each suffix in turn on what the previous left
        {"Äpfel.WAV", "Äpfel"},
    };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(Openverse::cleaned(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

// Catches downloads named unsafely, left half-written, or reported as success on a bad status.
TEST_F(OpenverseTest, DownloadNamesAndFailures)
{
    FakeHttpServer server;
    server.on("GET", "/a/clip.WAV", Response::bytes("RIFFdata"));
    server.on("GET", "/a/download/", Response::bytes("ID3data"));
    // %3F is an encoded question mark and so part of the path; a bare one would start the query
    // and miss this route.
    server.on("GET", "/a/odd.ph%3Fp", Response::bytes("odd"));
    server.on("GET", "/a/missing.mp3", Response::statusOnly(404));

    auto soundAt = [&server](const QString& path, const QString& title) {
        OnlineSound s;
        s.id = QStringLiteral("id");
        s.title = title;
        s.url = server.url(path);
        return s;
    };
    struct Row {
        QString path;
        QString title;
        QString fileName;
        QByteArray bytes;
    };
    // The title gives the base name and the address gives the extension. A slash in the title
    // becomes "-", and ".WAV" keeps its case. An address without an extension, or with an odd one
    // such as "ph?p", gets ".mp3". A title of ".." leaves nothing usable and becomes "Sound".
    const Row rows[] = {
        {"/a/clip.WAV", "Wind / gust", "Wind - gust.WAV", "RIFFdata"},
        {"/a/download/", "bell", "bell.mp3", "ID3data"},
        {"/a/odd.ph%3Fp", "..", "Sound.mp3", "odd"},
    };
    for (const Row& row : rows) {
        const auto outcome = settle(Openverse::download(soundAt(row.path, row.title), endpointOf(server)));
        ASSERT_TRUE(outcome.value) << row.path.toStdString();
        // The value is the path of the finished file. The folder listing below includes hidden
        // entries, so a leftover partial file, which is named ".download", would be counted too.
        const QFileInfo info(*outcome.value);
        EXPECT_EQ(info.fileName(), row.fileName);
        QFile file(info.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), row.bytes);
        // Nothing else in the folder made for it.
        EXPECT_EQ(QDir(info.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 1);
        // The folder outlives a successful download, and removing it is up to the caller.
        QDir(info.path()).removeRecursively();
    }

    const auto missing = settle(Openverse::download(soundAt("/a/missing.mp3", "x"), endpointOf(server)));
    ASSERT_TRUE(missing.errorAs<Openverse::SearchError>());
    EXPECT_EQ(missing.errorAs<Openverse::SearchError>()->kind(), Kind::badResponse);

    // The address is replaced at once, so "/x" needs no route. A file: address must end in an
    // error instead of copying a file from this computer.
    OnlineSound local = soundAt("/x", "x");
    local.url = QUrl(QStringLiteral("file:///etc/hostname"));
    EXPECT_TRUE(settle(Openverse::download(local, endpointOf(server))).errorAs<Openverse::SearchError>());
}

// A sound download that fails on this computer, run where the file-size limit stands in for a
// full disk: it must end with the file system's reason and leave no folder behind.
void downloadUnderFileSizeLimit()
{
    FakeHttpServer server;
    // 256 KiB against a limit of 64 KiB, so the write fails partway through the body.
    server.on("GET", "/big.wav", Response::bytes(QByteArray(256 * 1024, 'a'), "audio/wav"));
    OnlineSound sound;
    sound.id = QStringLiteral("id");
    sound.title = QStringLiteral("big");
    sound.url = server.url(QStringLiteral("/big.wav"));
    // Taken before the download starts, so that the comparison at the end shows a folder left
    // behind.
    const QStringList before = QDir(AppPaths::tempFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // Each exit code names the step that went wrong: 11 the limit couldn't be set, 12 no file
    // error came back, 13 the sentence differs, 14 the temporary folder changed. _Exit ends the
    // process at once, without running destructors.
    if (!limitFileSize(64 * 1024))
        std::_Exit(11);
    const auto outcome = settle(Openverse::download(sound, endpointOf(server)));
    const auto error = outcome.errorAs<Openverse::DownloadFileError>();
    if (!error) {
        const auto search = outcome.errorAs<Openverse::SearchError>();
        std::fprintf(stderr, "download ended with: %s\n", search ? qPrintable(search->sentence()) : "no file error");
        std::_Exit(12);
    }
    // "File too large" is the system's text for passing the size limit; a disk that is really full
    // would give another reason after the same opening.
    if (error->sentence() != QStringLiteral("The download couldn't be saved: File too large")) {
        std::fprintf(stderr, "download ended with: %s\n", qPrintable(error->sentence()));
        std::_Exit(13);
    }
    if (QDir(AppPaths::tempFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot) != before)
        std::_Exit(14);
    // The process has to exit here: a death test whose statement returns counts as failed, and 0
    // is the one code it accepts.
    std::_Exit(0);
}

// Catches a download that could not be written here (a full disk) blamed on the sound search.
TEST(OpenverseDeathTest, ADownloadThatCannotBeWrittenGivesTheSystemsReason)
{
    // In this style the child starts the test program afresh instead of forking on from the
    // current state, which matters when threads may be running. The file-size limit ends with the
    // child and doesn't touch later tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(downloadUnderFileSizeLimit(), ::testing::ExitedWithCode(0), "");
}

// Catches a download whose folder went away under it blamed on the sound search.
TEST_F(OpenverseTest, ADownloadWhoseFolderWentAwayGivesTheSystemsReason)
{
    FakeHttpServer server;
    const QString temporary = AppPaths::tempFolder();
    // The handler runs once the request has arrived and before any answer goes out. The test
    // depends on the partial file existing by then; otherwise no folder would match and the
    // download would simply succeed.
    server.on("GET", "/gone.wav", [temporary](const FakeHttpServer::Request&) {
        // The download's own folder is the one that holds its partial file.
        const QStringList folders = QDir(temporary).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // Folders without a partial file are left alone, since the temporary folder may hold
        // others.
        for (const QString& name : folders) {
            if (QFileInfo::exists(QDir(temporary).filePath(name + QStringLiteral("/.download"))))
                QDir(QDir(temporary).filePath(name)).removeRecursively();
        }
        return Response::bytes("RIFFdata", "audio/wav");
    });
    OnlineSound sound;
    sound.id = QStringLiteral("id");
    sound.title = QStringLiteral("gone");
    sound.url = server.url(QStringLiteral("/gone.wav"));
    const auto outcome = settle(Openverse::download(sound, endpointOf(server)));
    // One request shows that the handler ran and that the download wasn't tried again after the
    // local failure.
    ASSERT_EQ(server.requestCount(), 1);
    const auto error = outcome.errorAs<Openverse::DownloadFileError>();
    ASSERT_TRUE(error);
    // Only the opening is compared, because the rest is the system's own reason.
    EXPECT_TRUE(error->sentence().startsWith(QStringLiteral("The download couldn't be saved: "))) << error->sentence().toStdString();
}

} // namespace
