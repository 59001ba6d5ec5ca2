#include "Core/Library/LibraryStore.h"
#include "Platform/AtomicFile.h"
#include "Platform/UnsavedAtEnd.h"
#include "LibraryTestSupport.h"
#include "support/Coro.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace LibraryTest;

namespace {

ino_t inode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The store of a program that quits: destroyed once it was told it ends with the process.
class EndOfProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UnsavedAtEnd::setFolderForTests(records.path());
        writeIndex(dir.path(), {record(dir.path(), QStringLiteral("Alpha")), record(dir.path(), QStringLiteral("Beta")),
                                record(dir.path(), QStringLiteral("Gamma"))});
    }
    void TearDown() override
    {
        AtomicFile::setFaultHook({});
        UnsavedAtEnd::clear(UnsavedAtEnd::Subject::library);
        UnsavedAtEnd::setFolderForTests({});
    }
    QString indexPath() const { return dir.filePath(QStringLiteral("index.json")); }
    // This run's records (held by it as a run still running: the next start is another run).
    QStringList recorded() const
    {
        QStringList texts;
        for (const QString& name : QDir(records.path()).entryList({QStringLiteral(".unsaved-library-*")},
                                                                  QDir::Files | QDir::Hidden | QDir::System))
            texts << QString::fromUtf8(readFile(QDir(records.path()).filePath(name)));
        return texts;
    }
    static void failWrites()
    {
        AtomicFile::setFaultHook([](const QString&, AtomicFile::Step step) -> std::optional<QString> {
            if (step == AtomicFile::Step::write)
                return QStringLiteral("No space left on device");
            return std::nullopt;
        });
    }
    QTemporaryDir dir;
    QTemporaryDir records;
};

// Catches a quit that writes an index nothing changed (each write of a large library costs the
// quit its whole length).
TEST_F(EndOfProcessTest, UnchangedIndexIsNotRewritten)
{
    const QByteArray before = readFile(indexPath());
    const ino_t file = inode(indexPath());
    for (const auto opening : {LibraryStore::Opening::now, LibraryStore::Opening::inBackground}) {
        auto store = std::make_unique<LibraryStore>(dir.path(), opening);
        ::await(store->untilLoaded());
        ASSERT_EQ(store->items().size(), 3);
        store->endWithProcess();
        store.reset();
        EXPECT_EQ(inode(indexPath()), file);
        EXPECT_EQ(readFile(indexPath()), before);
    }
}

// Catches changes lost when the program ends while their index is still being written: the store
// that ends with the process waits for them.
TEST_F(EndOfProcessTest, ChangesStillBeingWrittenAreOnDisk)
{
    auto store = std::make_unique<LibraryStore>(dir.path());
    const SoundItem alpha = store->items().at(0);
    const SoundItem beta = store->items().at(1);
    auto renaming = store->rename(alpha, QStringLiteral("Renamed"));
    auto removing = store->remove(beta);
    auto tagging = store->update(store->items().at(1), [](SoundItem& s) { s.tags = {QStringLiteral("late")}; });
    store->endWithProcess();
    store.reset();

    LibraryStore reopened(dir.path());
    ASSERT_EQ(reopened.items().size(), 2);
    EXPECT_EQ(reopened.items().at(0).name, QStringLiteral("Renamed"));
    EXPECT_EQ(reopened.items().at(1).name, QStringLiteral("Gamma"));
    EXPECT_EQ(reopened.items().at(1).tags, QStringList{QStringLiteral("late")});
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(beta.fileName)));
    // Nothing was lost, so nothing is said at the next start.
    EXPECT_TRUE(recorded().isEmpty());
}

// Catches a change the end could not write lost without a word: a rename whose index write fails
// as the program ends (the disk full) is recorded, with the system's reason, for the next start
// to say; the index stays as it was.
TEST_F(EndOfProcessTest, AChangeTheEndCouldNotWriteIsRecordedForTheNextStart)
{
    const QByteArray before = readFile(indexPath());
    auto store = std::make_unique<LibraryStore>(dir.path());
    const SoundItem alpha = store->items().at(0);
    failWrites();
    auto renaming = store->rename(alpha, QStringLiteral("Door slam"));
    store->endWithProcess();
    store.reset();

    EXPECT_EQ(readFile(indexPath()), before);
    EXPECT_EQ(recorded(), QStringList{QStringLiteral("Your rename of \u201CAlpha\u201D to \u201CDoor slam\u201D from the last "
                                                     "session wasn't saved: No space left on device.")});
}

// Catches a change whose index write failed recorded only as the program ends, so that kill -9 or
// an end cut short loses it without a word: the record is on disk as the failed change's task ends,
// names every change lost in the run with the last reason, stays through a later write that
// succeeds (the lost change is not in it), and is what the end leaves.
TEST_F(EndOfProcessTest, AChangeWhoseWriteFailedIsRecordedAtOnce)
{
    auto store = std::make_unique<LibraryStore>(dir.path());
    const SoundItem alpha = store->items().at(0);
    const SoundItem beta = store->items().at(1);
    failWrites();
    EXPECT_THROW(::await(store->rename(alpha, QStringLiteral("Door slam"))), LibraryError);
    const QString one = QStringLiteral("Your rename of \u201CAlpha\u201D to \u201CDoor slam\u201D from the last session "
                                       "wasn't saved: No space left on device.");
    EXPECT_EQ(recorded(), QStringList{one});
    EXPECT_THROW(::await(store->remove(beta)), LibraryError);
    const QString both = QStringLiteral("Your rename of \u201CAlpha\u201D to \u201CDoor slam\u201D and deletion of "
                                        "\u201CBeta\u201D from the last session weren't saved: No space left on device.");
    EXPECT_EQ(recorded(), QStringList{both});

    AtomicFile::setFaultHook({});
    ::await(store->rename(store->items().at(2), QStringLiteral("Gamma 2")));
    EXPECT_EQ(recorded(), QStringList{both});
    store->endWithProcess();
    store.reset();
    EXPECT_EQ(recorded(), QStringList{both});
    EXPECT_EQ(LibraryStore(dir.path()).items().at(2).name, QStringLiteral("Gamma 2"));
}

} // namespace
