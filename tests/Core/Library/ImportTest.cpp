#include "Audio/AudioAnalyzer.h"
#include "Core/Library/ImportError.h"
#include "Core/Library/LibraryStore.h"
#include "LibraryTestSupport.h"
#include "Platform/AppPaths.h"
#include "Platform/Text.h"
#include "support/AudioFixtures.h"
#include "support/Coro.h"
#include "support/FileSizeLimit.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>

using namespace LibraryTest;

namespace {

const QString unsupportedTail = QStringLiteral(" is not a format Vantorell can read. Try WAV, MP3, M4A, AIFF, MP4, MOV or M4V.");

// Generated once for the suite: each file copied under the name the case needs.
struct Sources {
    QTemporaryDir dir;
    QString wav;      // 1 s, 48 kHz stereo
    QString mp3Cover; // MP3 with a cover picture
    QString m4a;
    QString mp4;      // 1.5 s with an AAC track
    QString mp4Silent;
    QString emptyWav; // no frames
    QString text;
    QString error;

    Sources()
    {
        using namespace AudioFixtures;
        wav = tone(dir.path(), 48000, 2, 48000, Encoding::s16);
        text = dir.filePath(QStringLiteral("notes.txt"));
        writeFile(text, "these are not sounds\n");
        emptyWav = writeWav(dir.path(), QStringLiteral("empty.wav"), 48000, Channels{{}}, Encoding::s16);
        if (!haveFfmpeg()) {
            error = QStringLiteral("ffmpeg is not installed");
            return;
        }
        mp3Cover = mp3WithCover(wav, &error);
        m4a = encode(wav, QStringLiteral("m4a"), &error);
        mp4 = video(dir.path(), QStringLiteral("mp4"), 1.5, true, 44100, 2, QStringLiteral("aac"), &error);
        mp4Silent = video(dir.path(), QStringLiteral("mp4"), 1.0, false, 44100, 2, QStringLiteral("aac"), &error);
    }

    // A copy of source named name, so the record's name comes from it.
    QString as(const QString& source, const QString& name) const
    {
        const QString path = dir.filePath(QStringLiteral("named/") + name);
        QDir().mkpath(QFileInfo(path).path());
        QFile::remove(path);
        QFile::copy(source, path);
        return path;
    }
};

Sources& sources()
{
    static Sources s;
    return s;
}

QStringList folderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

class ImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = std::make_unique<LibraryStore>(dir.path());
    }

    // The sentence of the error the import ends with, or empty when it succeeds. (The error is
    // caught inside a coroutine: a task that throws never ends a plain wait.)
    static QCoro::Task<QString> sentenceOf(QCoro::Task<SoundItem> task)
    {
        try {
            co_await task;
        } catch (const UserFacingError& e) {
            co_return e.sentence();
        }
        co_return QString();
    }
    QString failureOf(QCoro::Task<SoundItem>&& task) { return ::await(sentenceOf(std::move(task))); }

    QTemporaryDir dir;
    std::unique_ptr<LibraryStore> store;
};

struct FormatCase {
    const char* what;
    QString Sources::*source;
    const char* fileName;
    const char* storedExtension;
    bool nameIsAuto;
    double duration;
    double tolerance;
};

// Catches audio files not copied under the record's UUID, videos not extracted to a playable M4A
// of the right length, cover art taken for video, and wrong names, marks or analysis fields.
TEST_F(ImportTest, ImportsEachFormat)
{
    Sources& src = sources();
    const FormatCase cases[] = {
        {"wav", &Sources::wav, "Take 1.WAV", ".wav", false, 1.0, 0},
        // Lossy formats: the encoder's priming and padding may change the length by a frame or two.
        {"mp3 with cover", &Sources::mp3Cover, "Voice 001.mp3", ".mp3", true, 1.0, 0.06},
        {"m4a", &Sources::m4a, "Door slam.m4a", ".m4a", false, 1.0, 0.06},
        {"mp4 with audio", &Sources::mp4, "IMG_0042.MP4", ".m4a", true, 1.5, 0.06},
    };
    const QRegularExpression uuidName(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.[a-z0-9]+$"));
    for (const auto& c : cases) {
        if ((src.*c.source).isEmpty()) {
            ADD_FAILURE() << c.what << ": fixture missing: " << src.error.toStdString();
            continue;
        }
        const double before = SoundItem::referenceSeconds(QDateTime::currentDateTimeUtc());
        const SoundItem item = ::await(store->importFile(src.as(src.*c.source, QString::fromUtf8(c.fileName)),
            SoundOrigin::imported, {QStringLiteral("mine")}));
        EXPECT_EQ(item.name, QFileInfo(QString::fromUtf8(c.fileName)).completeBaseName()) << c.what;
        EXPECT_EQ(item.fileName, Text::uuidString(item.id) + QString::fromUtf8(c.storedExtension)) << c.what;
        EXPECT_TRUE(uuidName.match(item.fileName).hasMatch()) << c.what;
        EXPECT_EQ(item.nameIsAuto, c.nameIsAuto) << c.what;
        EXPECT_NEAR(item.duration, c.duration, c.tolerance) << c.what;
        EXPECT_EQ(item.tags, QStringList{QStringLiteral("mine")}) << c.what;
        EXPECT_FALSE(item.descriptors.isEmpty()) << c.what;
        ASSERT_TRUE(item.thumbnail) << c.what;
        EXPECT_EQ(item.thumbnail->size(), 48u) << c.what;
        EXPECT_GE(item.createdAt, before - 1) << c.what;
        EXPECT_FALSE(item.sourceID || item.license || item.credit || item.pageURL) << c.what;
        EXPECT_EQ(store->items().front(), item) << c.what;
        // The stored file is playable audio of the stated length.
        const AudioAnalysis stored = AudioAnalyzer::analyze(store->filePath(item));
        EXPECT_DOUBLE_EQ(stored.duration, item.duration) << c.what;
    }
    // Newest first, and all of them in the index.
    ASSERT_EQ(store->items().size(), 4);
    EXPECT_EQ(store->items().front().name, QStringLiteral("IMG_0042"));
    EXPECT_EQ(LibraryStore(dir.path()).items(), store->items());
}

// Catches failed imports leaving a record or a stray file, and wrong or missing sentences.
TEST_F(ImportTest, FailuresGiveTheirSentenceAndLeaveNothing)
{
    Sources& src = sources();
    const QString seed = ::await(store->importFile(src.wav, SoundOrigin::imported)).fileName;
    const QStringList entries = folderEntries(dir.path());
    const QList<SoundItem> items = store->items();

    struct Case {
        const char* what;
        std::function<QCoro::Task<SoundItem>()> run;
        QString sentence;
    };
    const Case cases[] = {
        {"text file", [&] { return store->importFile(src.as(src.text, QStringLiteral("notes.txt")), SoundOrigin::imported); },
            QStringLiteral("notes") + unsupportedTail},
        {"missing file", [&] { return store->importFile(dir.filePath(QStringLiteral("gone.wav")), SoundOrigin::imported); },
            QStringLiteral("gone") + unsupportedTail},
        {"folder", [&] { return store->importFile(src.dir.path(), SoundOrigin::imported); },
            QFileInfo(src.dir.path()).completeBaseName() + unsupportedTail},
        {"remote URL", [&] { return store->importFile(QUrl(QStringLiteral("https://example.org/boom.wav")), SoundOrigin::imported); },
            QStringLiteral("boom") + unsupportedTail},
        {"protocol URL", [&] { return store->importFile(QUrl(QStringLiteral("concat:/etc/passwd|x.wav")), SoundOrigin::imported); },
            QStringLiteral("passwd|x") + unsupportedTail},
        // Probes as audio, is copied in, then has nothing to analyse: the copy must go again.
        {"wav without frames", [&] { return store->importFile(src.as(src.emptyWav, QStringLiteral("Blank.wav")), SoundOrigin::imported); },
            QStringLiteral("Blank") + unsupportedTail},
        {"video without sound", [&] { return store->importFile(src.as(src.mp4Silent, QStringLiteral("Clip 7.mov.mp4")), SoundOrigin::imported); },
            QStringLiteral("Clip 7.mov has no audio track.")},
        {"info name is used", [&] {
             SoundInfo info;
             info.name = QStringLiteral("Forest birds");
             return store->importFile(src.as(src.text, QStringLiteral("x.txt")), SoundOrigin::imported, {}, info);
         },
            QStringLiteral("Forest birds") + unsupportedTail},
    };
    for (const auto& c : cases) {
        if (QString::fromUtf8(c.what) == QLatin1String("video without sound") && src.mp4Silent.isEmpty()) {
            ADD_FAILURE() << "fixture missing: " << src.error.toStdString();
            continue;
        }
        EXPECT_EQ(failureOf(c.run()), c.sentence) << c.what;
        EXPECT_EQ(folderEntries(dir.path()), entries) << c.what;
        EXPECT_EQ(store->items(), items) << c.what;
    }
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(seed)));
}

// Catches info not carried into the record, tags in the wrong order, or the name mark set for
// origins other than imported.
TEST_F(ImportTest, InfoAndOriginShapeTheRecord)
{
    Sources& src = sources();
    SoundInfo info;
    info.name = QStringLiteral("Forest birds");
    info.tags = {QStringLiteral("birds"), QStringLiteral("forest")};
    info.sourceID = QStringLiteral("fs-77");
    info.license = QStringLiteral("CC BY");
    info.credit = QStringLiteral("Ann");
    info.pageURL = QStringLiteral("https://freesound.org/s/77/");
    const SoundItem saved = ::await(store->importFile(src.wav, SoundOrigin::imported, {QStringLiteral("Saved")}, info));
    EXPECT_EQ(saved.name, QStringLiteral("Forest birds"));
    EXPECT_EQ(saved.tags, (QStringList{QStringLiteral("Saved"), QStringLiteral("birds"), QStringLiteral("forest")}));
    EXPECT_EQ(saved.sourceID, QStringLiteral("fs-77"));
    EXPECT_EQ(saved.license, QStringLiteral("CC BY"));
    EXPECT_EQ(saved.credit, QStringLiteral("Ann"));
    EXPECT_EQ(saved.pageURL, QStringLiteral("https://freesound.org/s/77/"));
    EXPECT_TRUE(store->contains(QStringLiteral("fs-77")));

    for (auto origin : {SoundOrigin::cut, SoundOrigin::generated}) {
        const SoundItem item = ::await(store->importFile(src.as(src.wav, QStringLiteral("IMG_0001.wav")), origin));
        EXPECT_EQ(item.nameIsAuto, false);
        EXPECT_EQ(item.origin, origin);
    }
}

// Catches importData leaving its temporary file, losing the given name, or writing outside its folder.
TEST_F(ImportTest, ImportDataNamesTheRecordAndCleansUp)
{
    const QByteArray bytes = readFile(sources().wav);
    const QStringList tempBefore = folderEntries(AppPaths::tempFolder());
    const SoundItem item = ::await(store->importData(bytes, QStringLiteral("Rain"), QStringLiteral("wav"),
        SoundOrigin::generated, {QStringLiteral("ai"), QStringLiteral("sfx")}));
    EXPECT_EQ(item.name, QStringLiteral("Rain"));
    EXPECT_EQ(item.nameIsAuto, false);
    EXPECT_TRUE(item.fileName.endsWith(QStringLiteral(".wav")));
    EXPECT_EQ(item.tags, (QStringList{QStringLiteral("ai"), QStringLiteral("sfx")}));
    EXPECT_EQ(store->items().front(), item);
    EXPECT_EQ(folderEntries(AppPaths::tempFolder()), tempBefore);

    // A hostile extension never becomes part of a path; bad bytes fail and are cleaned up too.
    const SoundItem odd = ::await(store->importData(bytes, QStringLiteral("Odd"), QStringLiteral("/../../x"), SoundOrigin::generated));
    EXPECT_EQ(QFileInfo(store->filePath(odd)).path(), QFileInfo(store->filePath(item)).path());
    EXPECT_EQ(failureOf(store->importData("not audio", QStringLiteral("Noise"), QStringLiteral("wav"), SoundOrigin::generated)),
        QStringLiteral("Noise") + unsupportedTail);
    EXPECT_EQ(folderEntries(AppPaths::tempFolder()), tempBefore);
}

// Catches a delete of an imported sound that leaves its audio file behind.
TEST_F(ImportTest, RemovingAnImportedSoundDeletesItsFile)
{
    const SoundItem item = ::await(store->importFile(sources().wav, SoundOrigin::imported));
    const QString file = store->filePath(item);
    ASSERT_TRUE(QFileInfo::exists(file));
    ::await(store->remove(item));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(folderEntries(dir.path()), QStringList{QStringLiteral("index.json")});
}

// Imports a 1 s stereo WAV (about 190 KB) under a 64 KB file-size limit and exits with 0 when the
// import fails with the system's reason and leaves nothing in the library folder.
void importUnderFileSizeLimit()
{
    QTemporaryDir local;
    QTemporaryDir source;
    const QString wav = AudioFixtures::tone(source.path(), 48000, 2, 48000, AudioFixtures::Encoding::s16);
    LibraryStore store(local.path());
    const QStringList before = folderEntries(local.path());
    if (!limitFileSize(64 * 1024))
        std::_Exit(11);
    QString sentence;
    try {
        ::await(store.importFile(wav, SoundOrigin::imported));
    } catch (const UserFacingError& e) {
        sentence = e.sentence();
    }
    const QString expected = QStringLiteral("\u201C%1\u201D could not be copied into the library: File too large")
                                 .arg(QFileInfo(wav).completeBaseName());
    if (sentence != expected) {
        fprintf(stderr, "import ended with: %s\n", qPrintable(sentence));
        std::_Exit(12);
    }
    if (folderEntries(local.path()) != before || !store.items().isEmpty())
        std::_Exit(13);
    std::_Exit(0);
}

// Catches an import onto a full disk (here: past the file-size limit) saying "Unknown error"
// instead of the system's reason.
TEST(ImportDeathTest, CopyThatCannotBeWrittenGivesTheSystemsReason)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(importUnderFileSizeLimit(), ::testing::ExitedWithCode(0), "");
}

} // namespace
