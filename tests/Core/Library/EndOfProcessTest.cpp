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
        writeIndex(dir.path(), {record(dir.path(), QStringLiteral("Alpha")), record(dir.path(), QStringLiteral("Beta")),
                                record(dir.path(), QStringLiteral("Gamma"))});
    }
    QString indexPath() const { return dir.filePath(QStringLiteral("index.json")); }
    QTemporaryDir dir;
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
    EXPECT_TRUE(UnsavedAtEnd::takeRecorded().isEmpty());
}

// Catches a change the end could not write lost without a word: a rename whose index write fails
// as the program ends (the disk full) is recorded, with the system's reason, for the next start
// to say; the index stays as it was.
TEST_F(EndOfProcessTest, AChangeTheEndCouldNotWriteIsRecordedForTheNextStart)
{
    QTemporaryDir records;
    UnsavedAtEnd::setFolderForTests(records.path());
    const QByteArray before = readFile(indexPath());
    auto store = std::make_unique<LibraryStore>(dir.path());
    const SoundItem alpha = store->items().at(0);
    AtomicFile::setFaultHook([](const QString&, AtomicFile::Step step) -> std::optional<QString> {
        if (step == AtomicFile::Step::write)
            return QStringLiteral("No space left on device");
        return std::nullopt;
    });
    auto renaming = store->rename(alpha, QStringLiteral("Door slam"));
    store->endWithProcess();
    store.reset();
    AtomicFile::setFaultHook({});

    EXPECT_EQ(readFile(indexPath()), before);
    // This process's record is held by it as a run still ending; the next start is another run.
    const QStringList names = QDir(records.path()).entryList({QStringLiteral(".unsaved-library-*")},
                                                              QDir::Files | QDir::Hidden | QDir::System);
    ASSERT_EQ(names.size(), 1);
    EXPECT_EQ(readFile(QDir(records.path()).filePath(names.front())),
              QStringLiteral("Your rename of \u201CAlpha\u201D to \u201CDoor slam\u201D from the last session "
                             "wasn't saved: No space left on device.").toUtf8());
    UnsavedAtEnd::setFolderForTests({});
}

} // namespace
