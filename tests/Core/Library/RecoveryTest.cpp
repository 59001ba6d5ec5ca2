#include "Core/Library/LibraryStore.h"
#include "LibraryTestSupport.h"
#include "Platform/Text.h"

#include "Platform/AtomicFile.h"
#include "Platform/AudioFile.h"
#include "support/Coro.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <cstdlib>
#include <unistd.h>

using namespace LibraryTest;

namespace {

QString uuidName(const QString& extension)
{
    const QString id = Text::uuidString(QUuid::createUuid());
    return extension.isEmpty() ? id : id + QLatin1Char('.') + extension;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// What killed runs leave in a library folder, and files of other names that must stay.
struct Leftovers {
    QStringList orphans;   // audio files named as imports name them, in no record
    QStringList temporary; // index writes of a writer that is gone
    QStringList others;    // anything else
};

Leftovers plant(const QString& folder)
{
    Leftovers planted;
    planted.orphans = {uuidName(QStringLiteral("wav")), uuidName(QStringLiteral("m4a")), uuidName(QString())};
    planted.temporary = {QStringLiteral(".index.json.vantorell-2147483646-k3x9.part")};
    planted.others = {
        QStringLiteral("notes.txt"),
        QStringLiteral("index.json.unreadable-20260101-120000"),
        // The user's own copies, whatever their names look like.
        QStringLiteral("index.json.backup"),
        QStringLiteral("index.json.2024v1"),
        QStringLiteral("index.json.a1B2c3"),
        QStringLiteral("index.json.bak"),
        QStringLiteral("index.json.1234567"),
        uuidName(QStringLiteral("wav")).toLower(),
        uuidName(QStringLiteral("toolongext")),
        QStringLiteral(".") + uuidName(QStringLiteral("m4a")) + QStringLiteral(".vantorell-1-abc.part"),
        QStringLiteral("Take 1.wav"),
    };
    for (const QStringList* names : {&planted.orphans, &planted.temporary, &planted.others}) {
        for (const QString& name : *names)
            writeFile(QDir(folder).filePath(name), "bytes of " + name.toUtf8());
    }
    return planted;
}

// Opens the library in folder as asked and waits until its index has been read.
std::unique_ptr<LibraryStore> openLoaded(const QString& folder, LibraryStore::Opening opening)
{
    auto store = std::make_unique<LibraryStore>(folder, opening);
    ::await(store->untilLoaded());
    return store;
}

class RecoveryOpening : public ::testing::TestWithParam<LibraryStore::Opening> {};
INSTANTIATE_TEST_SUITE_P(BothWays, RecoveryOpening,
                         ::testing::Values(LibraryStore::Opening::now, LibraryStore::Opening::inBackground));

// Catches leftovers of killed saves and imports that no run ever removed, and a user's own
// "index.json.backup" deleted as one, opened either way (the program's own library is tidied on
// the pool, from the listing its read takes): stale index writes must go, orphaned audio must move
// (never be deleted) into "Recovered", and nothing else of the folder may be touched.
TEST_P(RecoveryOpening, OpeningTheLibraryTidiesWhatKilledRunsLeft)
{
    QTemporaryDir dir;
    const QJsonObject kept = record(dir.path(), QStringLiteral("Kept"));
    // A record whose file has no extension is left out of the library, but still names its file.
    QJsonObject odd = record(dir.path(), QStringLiteral("Odd"));
    QFile::remove(dir.filePath(odd.value(QStringLiteral("fileName")).toString()));
    const QString oddFile = uuidName(QString());
    odd.insert(QStringLiteral("fileName"), oddFile);
    writeFile(dir.filePath(oddFile), "odd");
    writeIndex(dir.path(), {kept, odd});
    const Leftovers planted = plant(dir.path());

    auto store = openLoaded(dir.path(), GetParam());
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_EQ(store->recoveredCount(), planted.orphans.size());

    QStringList expected = planted.others + QStringList{QStringLiteral("index.json"),
                                                        kept.value(QStringLiteral("fileName")).toString(), oddFile};
    expected.sort();
    EXPECT_EQ(entries(dir.path()), expected);
    QStringList moved = planted.orphans;
    moved.sort();
    const QString recovered = dir.filePath(QStringLiteral("Recovered"));
    EXPECT_EQ(entries(recovered), moved);
    for (const QString& name : planted.orphans)
        EXPECT_EQ(readFile(QDir(recovered).filePath(name)), "bytes of " + name.toUtf8()) << name.toStdString();
    EXPECT_EQ(LibraryStore::recoveredNotice(3),
              QStringLiteral("3 sound files that no library entry named were moved to the \u201CRecovered\u201D folder in "
                             "the library folder."));

    // Nothing left to do the next time.
    store.reset();
    store = openLoaded(dir.path(), GetParam());
    EXPECT_EQ(store->recoveredCount(), 0);
    EXPECT_EQ(entries(dir.path()), expected);
}

// Catches a tidy-up that runs when the index is not known: a library whose index was set aside
// or cannot be read must leave every file where it is.
TEST(RecoveryTest, NothingMovesWhileTheIndexIsNotReadWhole)
{
    struct Case {
        const char* what;
        std::function<void(const QString&)> spoil;
    };
    const Case cases[] = {
        {"index cannot be decoded (set aside)", [](const QString& folder) {
             writeFile(QDir(folder).filePath(QStringLiteral("index.json")), "{ not json");
         }},
        {"index cannot be read (read-only)", [](const QString& folder) {
             QDir(folder).mkdir(QStringLiteral("index.json"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        c.spoil(dir.path());
        const Leftovers planted = plant(dir.path());
        QStringList before = entries(dir.path());
        LibraryStore store(dir.path());
        EXPECT_EQ(store.recoveredCount(), 0);
        for (const QString& name : planted.orphans + planted.others)
            EXPECT_TRUE(before.contains(name) && QFile::exists(dir.filePath(name))) << name.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("Recovered"))));
    }
}

// Catches every sound moved into "Recovered" at the start after an index that could not be read
// (5 of 5, and then the kept-aside index no longer helps): whatever spoiled the index, no file
// that a kept-aside index names is moved, at the next start or at any later one, even once the
// index itself is gone; a file that no index names still is.
TEST(RecoveryTest, NoFileThatAKeptAsideIndexNamesIsRecovered)
{
    struct Case {
        const char* what;
        // The index text from the compact texts of its five records.
        std::function<QByteArray(const QByteArrayList&)> spoil;
        // Whether the index is kept aside: a byte-order mark alone leaves it readable whole.
        bool keptAside;
    };
    const auto joined = [](const QByteArrayList& records) { return "[" + records.join(',') + "]"; };
    const Case cases[] = {
        {"byte-order mark", [joined](const QByteArrayList& r) { return "\xEF\xBB\xBF" + joined(r); }, false},
        {"id in braces", [joined](QByteArrayList r) {
             const qsizetype at = r[1].indexOf("\"id\":\"") + 6;
             r[1].insert(r[1].indexOf('"', at), '}').insert(at, '{');
             return joined(r);
         }, true},
        {"thumbnail beyond the float range", [joined](QByteArrayList r) {
             r[2].replace("\"thumbnail\":[0.5]", "\"thumbnail\":[3.5e38]");
             return joined(r);
         }, true},
        // Cut in the last record, after its file name.
        {"cut short", [joined](const QByteArrayList& r) {
             const QByteArray text = joined(r);
             return text.left(text.lastIndexOf("\"id\""));
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        QByteArrayList records;
        QStringList files;
        for (int i = 0; i < 5; ++i) {
            QJsonObject o = record(dir.path(), QStringLiteral("Sound %1").arg(i));
            o.insert(QStringLiteral("thumbnail"), QJsonArray{0.5});
            records << QJsonDocument(o).toJson(QJsonDocument::Compact);
            files << o.value(QStringLiteral("fileName")).toString();
        }
        const QByteArray spoiled = c.spoil(records);
        // A spoiling that found nothing to spoil would test a healthy index.
        ASSERT_NE(spoiled, joined(records));
        writeFile(dir.filePath(QStringLiteral("index.json")), spoiled);
        const auto allInPlace = [&] {
            for (const QString& name : files)
                EXPECT_EQ(readFile(dir.filePath(name)), "audio") << name.toStdString();
        };

        int shown = 0;
        {
            LibraryStore first(dir.path());
            shown = int(first.items().size());
            EXPECT_EQ(first.recoveredCount(), 0);
        }
        allInPlace();
        const QString orphan = uuidName(QStringLiteral("wav"));
        writeFile(dir.filePath(orphan), "orphan");
        {
            LibraryStore second(dir.path());
            EXPECT_EQ(second.items().size(), shown);
            EXPECT_EQ(second.recoveredCount(), 1);
        }
        allInPlace();
        EXPECT_EQ(entries(dir.filePath(QStringLiteral("Recovered"))), QStringList{orphan});

        // The index gone (as it was left by a program that moved it aside), its copy still there.
        const QStringList kept = QDir(dir.path()).entryList({QStringLiteral("index.json.unreadable-*")});
        ASSERT_EQ(kept.size(), c.keptAside ? 1 : 0);
        if (!c.keptAside)
            continue;
        QFile::remove(dir.filePath(QStringLiteral("index.json")));
        {
            LibraryStore third(dir.path());
            EXPECT_TRUE(third.items().isEmpty());
            EXPECT_EQ(third.recoveredCount(), 0);
        }
        allInPlace();
        EXPECT_EQ(entries(dir.filePath(QStringLiteral("Recovered"))), QStringList{orphan});
    }
}

// Catches a second store taking another one's import in progress for an orphan: while a store
// has the library open, no other store (in this or another process) tidies it.
TEST(RecoveryTest, ALibraryAlreadyOpenIsLeftAlone)
{
    QTemporaryDir dir;
    writeIndex(dir.path(), {record(dir.path(), QStringLiteral("Kept"))});
    auto first = std::make_unique<LibraryStore>(dir.path());
    const Leftovers planted = plant(dir.path());
    {
        LibraryStore second(dir.path());
        EXPECT_EQ(second.recoveredCount(), 0);
        for (const QString& name : planted.orphans)
            EXPECT_TRUE(QFile::exists(dir.filePath(name))) << name.toStdString();
    }
    first.reset();
    LibraryStore alone(dir.path());
    EXPECT_EQ(alone.recoveredCount(), planted.orphans.size());
    for (const QString& name : planted.temporary)
        EXPECT_FALSE(QFile::exists(dir.filePath(name))) << name.toStdString();
}

// Catches writers' temporary files that killed exports or imports left in the library folder
// surviving the start (the store sweeps them from its one listing, as the program no longer lists
// the folder again): a dead writer's part file goes, a running writer's and one this process
// holds stay, whichever way the library is opened and even while another store has it open.
TEST_P(RecoveryOpening, OpeningTheLibrarySweepsWritersLeftovers)
{
    QTemporaryDir dir;
    writeIndex(dir.path(), {record(dir.path(), QStringLiteral("Kept"))});
    const QString gone = QStringLiteral(".take.wav.vantorell-2147483646-k3x9.part");
    const QString running = QStringLiteral(".take.wav.vantorell-%1-k3x9.part").arg(getppid());
    const QString held = QFileInfo(AudioFile::holdTemporaryName(dir.path(), QStringLiteral("take.wav"))).fileName();
    for (const QString& name : {gone, running, held})
        writeFile(dir.filePath(name), "part");
    const LibraryStore other(dir.path());
    writeFile(dir.filePath(gone), "part");

    auto store = openLoaded(dir.path(), GetParam());
    EXPECT_EQ(store->items().size(), 1);
    EXPECT_FALSE(QFile::exists(dir.filePath(gone)));
    EXPECT_TRUE(QFile::exists(dir.filePath(running)));
    EXPECT_TRUE(QFile::exists(dir.filePath(held)));
    AudioFile::releaseTemporaryName(dir.filePath(held));
}

// Whether no open file of this process or another holds the library folder's lock.
bool folderLockIsFree(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// Catches a background opening that keeps the library locked after its store is gone: the
// next store to open alone must still tidy up.
TEST(RecoveryTest, AStoreClosedWhileReadingLetsTheNextOneTidy)
{
    QTemporaryDir dir;
    writeIndex(dir.path(), {record(dir.path(), QStringLiteral("Kept"))});
    auto reading = std::make_unique<LibraryStore>(dir.path(), LibraryStore::Opening::inBackground);
    reading.reset();
    // The reading ends, and lets go of the folder's lock, in its own time; the bounds only end a
    // test that would otherwise wait for good.
    ASSERT_TRUE(QTest::qWaitFor([] { return !LibraryStore::openingInBackground(); }, 120000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return folderLockIsFree(dir.path()); }, 120000));
    const Leftovers planted = plant(dir.path());
    LibraryStore alone(dir.path());
    EXPECT_EQ(alone.recoveredCount(), planted.orphans.size());
}

// Writes a new index into folder and is killed just before the write would replace the old one.
void killedWhileWritingTheIndex(const QString& folder)
{
    AtomicFile::setFaultHook([](const QString&, AtomicFile::Step step) -> std::optional<QString> {
        if (step == AtomicFile::Step::commit)
            ::raise(SIGKILL);
        return std::nullopt;
    });
    AtomicFile::write(QDir(folder).filePath(QStringLiteral("index.json")), "[]");
    std::_Exit(3);
}

// Catches an index write whose temporary file is named like a user's file (so a sweep of it takes
// "index.json.backup" too) or not swept at all: a write killed before its rename leaves a file of
// the writers' own pattern, and the next opening removes it and nothing else.
TEST(RecoveryDeathTest, AKilledIndexWriteLeavesNothingAfterTheNextOpening)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test again from the start in a new process: it takes the parent's
    // folder from the environment as it finds it.
    const char* const handed = "VANTORELL_TEST_INDEX_FOLDER";
    QTemporaryDir dir;
    const bool child = qEnvironmentVariableIsSet(handed);
    const QString folder = child ? qEnvironmentVariable(handed) : dir.path();
    QByteArray index;
    QStringList before;
    if (!child) {
        writeIndex(folder, {record(folder, QStringLiteral("Kept"))});
        index = readFile(QDir(folder).filePath(QStringLiteral("index.json")));
        writeFile(QDir(folder).filePath(QStringLiteral("index.json.backup")), "the user's copy");
        before = entries(folder);
        qputenv(handed, QFile::encodeName(folder));
    }

    EXPECT_EXIT(killedWhileWritingTheIndex(folder), ::testing::KilledBySignal(SIGKILL), "");
    qunsetenv(handed);
    const QStringList left = entries(folder).filter(QStringLiteral(".index.json.vantorell-"));
    EXPECT_EQ(left.size(), 1) << entries(folder).join(u' ').toStdString();

    auto store = openLoaded(folder, LibraryStore::Opening::now);
    EXPECT_EQ(store->items().size(), 1);
    EXPECT_EQ(entries(folder), before);
    EXPECT_EQ(readFile(QDir(folder).filePath(QStringLiteral("index.json"))), index);
}

struct Corner {
    const char* what;
    // Puts something at "Recovered" in the library folder; outside is a folder elsewhere.
    std::function<void(const QString& recovered, const QString& outside)> make;
    int moved;
    QString reason; // empty when every orphan moved
};

// Catches the corners of the "Recovered" folder: an orphan whose name is taken there stays in the
// library for ever, a file named "Recovered" blocks every move without a word, and a link named
// "Recovered" moves orphans out of the library. Each either works (a free name) or leaves the
// orphans where they are with one reason.
TEST(RecoveryTest, RecoveredFolderCorners)
{
    const QString orphan = uuidName(QStringLiteral("wav"));
    const QString link = QStringLiteral("it is a link, which Vantorell doesn\u2019t follow");
    const Corner corners[] = {
        {"the orphan's name is taken there",
         [&](const QString& recovered, const QString&) {
             QDir().mkpath(recovered);
             writeFile(QDir(recovered).filePath(orphan), "recovered before");
             writeFile(QDir(recovered).filePath(QFileInfo(orphan).completeBaseName() + QStringLiteral(" 2.wav")),
                       "recovered before, too");
         },
         1, {}},
        {"a file named Recovered",
         [](const QString& recovered, const QString&) { writeFile(recovered, "the user's notes"); },
         0, QStringLiteral("a file of that name is in the way")},
        {"a link to a folder outside",
         [](const QString& recovered, const QString& outside) { QFile::link(outside, recovered); }, 0, link},
        {"a link to nowhere",
         [](const QString& recovered, const QString& outside) {
             QFile::link(QDir(outside).filePath(QStringLiteral("gone")), recovered);
         },
         0, link},
    };
    for (const Corner& corner : corners) {
        SCOPED_TRACE(corner.what);
        QTemporaryDir dir;
        QTemporaryDir outside;
        writeIndex(dir.path(), {record(dir.path(), QStringLiteral("Kept"))});
        writeFile(dir.filePath(orphan), "orphan");
        const QString recovered = dir.filePath(QStringLiteral("Recovered"));
        corner.make(recovered, outside.path());
        const QStringList recoveredBefore = entries(recovered);
        const QByteArray recoveredFile = readFile(recovered);

        LibraryStore store(dir.path());
        EXPECT_EQ(store.recoveredCount(), corner.moved);
        EXPECT_EQ(store.notRecoveredCount(), 1 - corner.moved);
        EXPECT_EQ(store.notRecoveredReason(), corner.reason);
        EXPECT_TRUE(QDir(outside.path()).isEmpty());
        if (corner.moved) {
            EXPECT_FALSE(QFile::exists(dir.filePath(orphan)));
            const QString renamed = QFileInfo(orphan).completeBaseName() + QStringLiteral(" 3.wav");
            EXPECT_EQ(readFile(QDir(recovered).filePath(renamed)), "orphan");
            QStringList expected = recoveredBefore + QStringList{renamed};
            QStringList found = entries(recovered);
            expected.sort();
            found.sort();
            EXPECT_EQ(found, expected);
        } else {
            EXPECT_EQ(readFile(dir.filePath(orphan)), "orphan");
            EXPECT_EQ(readFile(recovered), recoveredFile);
        }
    }
    EXPECT_EQ(LibraryStore::notRecoveredNotice(2, QStringLiteral("a file of that name is in the way")),
              QStringLiteral("2 sound files that no library entry named couldn\u2019t be moved to the \u201CRecovered\u201D "
                             "folder in the library folder: a file of that name is in the way."));
}

} // namespace
