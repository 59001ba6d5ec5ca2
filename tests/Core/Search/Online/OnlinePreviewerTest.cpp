#include "Core/Search/OnlinePreviewer.h"
#include "Platform/AudioFile.h"
#include "Platform/Clock.h"
#include "support/Settle.h"
#include "support/AudioFixtures.h"
#include "support/FailingAudioOutput.h"
#include "support/FakeHttpServer.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

using OnlinePreviewerTest = NetworkTest;

using Response = FakeHttpServer::Response;

const QString offlineSentence = QStringLiteral("Couldn't download the preview. Check your internet connection.");
const QString badFileSentence = QStringLiteral("That clip is in a format this computer can't play.");
const QString wouldNotStartSentence =
    QStringLiteral("This computer wouldn't start the sound. Check your volume and output device.");

// A previewer with its own cache and library folders, playing silently by a manual clock, and a
// fake host serving a half-second WAV file.
struct Fixture {
    QTemporaryDir dir;
    ManualClock clock;
    FakeHttpServer server;
    QByteArray wav;
    QStringList failures;
    std::unique_ptr<OnlinePreviewer> previewer;

    explicit Fixture(AudioPlayer::OutputFactory factory = {})
    {
        QDir().mkpath(dir.filePath("library"));
        QFile file(AudioFixtures::tone(dir.path(), 8000, 1, 4000));
        file.open(QIODevice::ReadOnly);
        wav = file.readAll();
        server.on("GET", "/clip.wav", Response::bytes(wav, "audio/wav"));
        server.on("GET", "/slow.wav", Response::bytes(wav, "audio/wav").withDelay(3000));
        if (!factory)
            factory = [this] { return std::make_unique<ClockAudioOutput>(clock); };
        previewer = std::make_unique<OnlinePreviewer>(OnlinePreviewer::Options{
            dir.filePath("cache/Previews"), dir.filePath("library"), 2000, std::move(factory)});
        QObject::connect(previewer.get(), &OnlinePreviewer::failed, [this](const QString& sentence) { failures.append(sentence); });
    }

    QString cacheFile(const QString& name) const { return dir.filePath("cache/Previews/" + name); }

    // No download is under way: an aborted one removes its partial file as it ends, so a partial
    // file left behind means it has not ended (and may yet report a failure).
    bool downloadsEnded() const
    {
        return QDir(dir.filePath("cache/Previews")).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden).isEmpty();
    }

    // Waits (for the network) until the preview has settled: playing or idle.
    bool settle()
    {
        return QTest::qWaitFor([this] { return !previewer->loadingID(); }, 60000);
    }
};

// Catches a preview that never reaches playing, a cache miss on the second listen, or a second
// press that does not stop.
TEST_F(OnlinePreviewerTest, PlaysTogglesAndReusesTheCache)
{
    Fixture f;
    f.previewer->play("freesound/1", f.server.url("/clip.wav"));
    EXPECT_EQ(f.previewer->loadingID(), std::optional<QString>("freesound/1"));
    EXPECT_FALSE(f.previewer->playingID());
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.previewer->playingID(), std::optional<QString>("freesound/1"));
    EXPECT_TRUE(f.previewer->player() && f.previewer->player()->isPlaying());
    EXPECT_TRUE(QFile::exists(f.cacheFile("freesound_1.wav")));

    f.previewer->play("freesound/1", f.server.url("/clip.wav"));
    EXPECT_FALSE(f.previewer->playingID());
    EXPECT_FALSE(f.previewer->player());

    f.previewer->play("freesound/1", f.server.url("/clip.wav"));
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.previewer->playingID(), std::optional<QString>("freesound/1"));
    EXPECT_EQ(f.server.requestCount(), 1);
    EXPECT_EQ(f.server.requests().first().header("User-Agent"),
              QByteArray("Vantorell/0.6 CFNetwork/1568 Darwin/25.0"));
    EXPECT_TRUE(f.failures.isEmpty());
}

// Catches a preview cache that grows without end: past its size, the least recently used
// previews go (one just listened to again counts as new), never a download under way.
TEST_F(OnlinePreviewerTest, CacheKeepsTheMostRecentlyUsedUnderItsSize)
{
    Fixture f;
    const qint64 size = f.wav.size();
    f.previewer = std::make_unique<OnlinePreviewer>(OnlinePreviewer::Options{
        f.dir.filePath("cache/Previews"), f.dir.filePath("library"), 2000,
        [&f] { return std::make_unique<ClockAudioOutput>(f.clock); }, size * 5 / 2});
    QDir().mkpath(f.dir.filePath("cache/Previews"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const std::pair<const char*, int> seeded[] = {{"old1.wav", 3}, {"old2.wav", 2}, {"recent.wav", 1}, {".a.part", 4}};
    for (const auto& [name, hoursAgo] : seeded) {
        QFile file(f.cacheFile(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name[0] == '.' ? QByteArray("part") : f.wav);
        // The buffered write must reach the file before its time is set, or it lands at close
        // and makes the file new again.
        ASSERT_TRUE(file.flush());
        file.setFileTime(now.addSecs(-3600 * hoursAgo), QFileDevice::FileModificationTime);
    }

    f.previewer->play("old2", f.server.url("/clip.wav")); // from the cache
    ASSERT_TRUE(f.settle());
    f.previewer->play("new", f.server.url("/clip.wav"));
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.previewer->playingID(), std::optional<QString>("new"));
    EXPECT_EQ(f.server.requestCount(), 1);
    QStringList left = QDir(f.dir.filePath("cache/Previews")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    EXPECT_EQ(left, (QStringList{".a.part", "new.wav", "old2.wav"}));
}

// Catches partial downloads of killed runs kept for ever and left out of the cache's size: the
// next download's tidy-up removes those whose writer is gone (and the ".<UUID>.part" files of
// earlier versions), while a download still under way stays and counts toward the size.
TEST_F(OnlinePreviewerTest, PartialDownloadsOfKilledRunsAreRemovedAndCounted)
{
    Fixture f;
    const qint64 size = f.wav.size();
    const QString cache = f.dir.filePath("cache/Previews");
    f.previewer = std::make_unique<OnlinePreviewer>(OnlinePreviewer::Options{
        cache, f.dir.filePath("library"), 2000, [&f] { return std::make_unique<ClockAudioOutput>(f.clock); },
        size * 5 / 2});
    QDir().mkpath(cache);
    const QString running = QFileInfo(AudioFile::holdTemporaryName(cache, QStringLiteral("preview"))).fileName();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const std::tuple<QString, int, QByteArray> seeded[] = {
        {QStringLiteral(".preview.vantorell-2147483646-k3x9.part"), 5, f.wav},
        {QStringLiteral(".") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".part"), 5, f.wav},
        {running, 0, f.wav},
        {QStringLiteral(".notes.part"), 5, "not the cache's"},
        {QStringLiteral("old.wav"), 2, f.wav},
        {QStringLiteral("recent.wav"), 1, f.wav},
    };
    for (const auto& [name, hoursAgo, bytes] : seeded) {
        QFile file(QDir(cache).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.flush(); // else the write at close would make the file new again
        file.setFileTime(now.addSecs(-3600 * hoursAgo), QFileDevice::FileModificationTime);
    }

    f.previewer->play("new", f.server.url("/clip.wav"));
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.previewer->playingID(), std::optional<QString>("new"));
    QStringList left = QDir(cache).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    QStringList expected{QStringLiteral(".notes.part"), running, QStringLiteral("new.wav")};
    expected.sort();
    EXPECT_EQ(left, expected);
    AudioFile::releaseTemporaryName(QDir(cache).filePath(running));
}

// Catches a cancelled download reporting a failure, and a press on another result not stopping
// the one playing.
TEST_F(OnlinePreviewerTest, SecondPressCancelsAndAnotherPressSwitches)
{
    Fixture f;
    QSignalSpy loading(f.previewer.get(), &OnlinePreviewer::loadingIDChanged);
    f.previewer->play("a", f.server.url("/slow.wav"));
    ASSERT_TRUE(f.server.waitForRequests(1));
    f.previewer->play("a", f.server.url("/slow.wav"));
    EXPECT_FALSE(f.previewer->loadingID());
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.downloadsEnded(); }, 60000)); // the aborted download has ended
    EXPECT_TRUE(f.failures.isEmpty());
    EXPECT_FALSE(QFile::exists(f.cacheFile("a.wav")));
    EXPECT_EQ(loading.count(), 2);

    f.previewer->play("b", f.server.url("/clip.wav"));
    ASSERT_TRUE(f.settle());
    ASSERT_EQ(f.previewer->playingID(), std::optional<QString>("b"));
    f.previewer->play("c", f.server.url("/slow.wav"));
    EXPECT_FALSE(f.previewer->playingID());
    EXPECT_FALSE(f.previewer->player());
    EXPECT_EQ(f.previewer->loadingID(), std::optional<QString>("c"));
    f.previewer->stop();
    EXPECT_FALSE(f.previewer->loadingID());
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.downloadsEnded(); }, 60000)); // the aborted download has ended
    EXPECT_TRUE(f.failures.isEmpty());
}

// Catches failures reported with the wrong sentence, or leaving the previewer loading.
TEST_F(OnlinePreviewerTest, FailuresReportTheirSentence)
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const QUrl closed(QStringLiteral("http://127.0.0.1:%1/x.mp3").arg(probe.serverPort()));
    probe.close();

    Fixture f;
    f.server.on("GET", "/missing.mp3", Response::statusOnly(404));
    f.server.on("GET", "/junk.mp3", Response::bytes(QByteArray(2048, 'j')));
    QFile outside(f.dir.filePath("outside.wav"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write(f.wav);
    outside.close();

    struct Row {
        const char* name;
        QUrl source;
        QString sentence;
    };
    const Row rows[] = {
        {"404", f.server.url("/missing.mp3"), offlineSentence},
        {"closed port", closed, offlineSentence},
        {"not a web address", QUrl("ftp://127.0.0.1/x.mp3"), offlineSentence},
        {"junk", f.server.url("/junk.mp3"), badFileSentence},
        {"local file outside the library", QUrl::fromLocalFile(outside.fileName()), badFileSentence},
    };
    int n = 0;
    for (const Row& row : rows) {
        f.failures.clear();
        f.previewer->play(QStringLiteral("id%1").arg(n++), row.source);
        ASSERT_TRUE(f.settle()) << row.name;
        EXPECT_EQ(f.failures, QStringList{row.sentence}) << row.name;
        EXPECT_FALSE(f.previewer->playingID()) << row.name;
    }
    EXPECT_FALSE(QFile::exists(f.cacheFile("id0.mp3")));

    Fixture silent([] { return std::make_unique<FailingAudioOutput>(); });
    silent.previewer->play("s", silent.server.url("/clip.wav"));
    ASSERT_TRUE(silent.settle());
    EXPECT_EQ(silent.failures, QStringList{wouldNotStartSentence});
    EXPECT_FALSE(silent.previewer->playingID());
}

// Catches library files being copied or fetched, and the end of playback not clearing playingID.
TEST_F(OnlinePreviewerTest, LibraryFilesPlayInPlaceAndEndOnTheirOwn)
{
    Fixture f;
    QFile file(f.dir.filePath("library/ABC.wav"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(f.wav);
    file.close();

    f.previewer->play("ABC", QUrl::fromLocalFile(file.fileName()));
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.previewer->playingID(), std::optional<QString>("ABC"));
    EXPECT_EQ(f.server.requestCount(), 0);
    EXPECT_FALSE(QDir(f.dir.filePath("cache/Previews")).exists());

    f.clock.advance(600); // past the half second
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.previewer->playingID(); }, 60000));
    EXPECT_TRUE(f.failures.isEmpty());
}

// Catches the end of one preview stopping the next one started before the scheduled stop ran.
TEST_F(OnlinePreviewerTest, AFinishedPreviewDoesNotStopTheNext)
{
    Fixture f;
    f.previewer->play("first", f.server.url("/clip.wav"));
    ASSERT_TRUE(f.settle());
    f.previewer->play("second", f.server.url("/clip.wav"));
    ASSERT_TRUE(f.settle());
    ASSERT_EQ(f.previewer->playingID(), std::optional<QString>("second"));
    f.previewer->stop();

    f.previewer->play("first", f.server.url("/clip.wav"));
    ASSERT_TRUE(f.settle());
    f.clock.advance(600); // "first" ends; its stop is now scheduled, not yet run
    f.previewer->play("second", f.server.url("/clip.wav"));
    // From the cache the preview may already be playing; either way it is "second" now.
    const std::optional<QString> second("second");
    ASSERT_TRUE(f.previewer->loadingID() == second || f.previewer->playingID() == second);
    QCoreApplication::processEvents(); // the scheduled stop runs here
    EXPECT_TRUE(f.previewer->loadingID() == second || f.previewer->playingID() == second);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.previewer->playingID(), std::optional<QString>("second"));
}

// Catches cache names that escape the folder or keep unsafe characters and extensions.
TEST_F(OnlinePreviewerTest, CacheFileNames)
{
    const std::tuple<const char*, const char*, const char*> rows[] = {
        {"freesound/123", "https://h/a/b.WAV", "freesound_123.wav"},
        {"abc", "https://h/download/", "abc.mp3"},
        {"../../etc", "https://h/x.mp3", "_.._etc.mp3"},
        // Never hidden (the pruning leaves hidden files alone), never a temporary file's name.
        {".preview.vantorell-1-x", "https://h/x.part", "preview.vantorell-1-x.mp3"},
        {"a b;c$d", "https://h/x.ph%3Fp", "abcd.mp3"},
        {"id", "https://h/x.flac2", "id.flac2"},
        {"id", "https://h/x.toolong", "id.mp3"},
    };
    for (const auto& [id, url, name] : rows)
        EXPECT_EQ(OnlinePreviewer::cacheFileName(id, QUrl(url)), QString(name)) << id << " " << url;
}

} // namespace
