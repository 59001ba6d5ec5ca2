#include "Core/Library/LibraryStore.h"
#include "LibraryTestSupport.h"
#include "support/Coro.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace LibraryTest;

namespace {

class EditingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QJsonObject a = record(dir.path(), QStringLiteral("Alpha"));
        a.insert(QStringLiteral("nameIsAuto"), true);
        a.insert(QStringLiteral("sourceID"), QStringLiteral("fs-1"));
        writeIndex(dir.path(), {a, record(dir.path(), QStringLiteral("Beta"))});
        store = std::make_unique<LibraryStore>(dir.path());
        ASSERT_EQ(store->items().size(), 2);
    }
    QString indexPath() const { return dir.filePath(QStringLiteral("index.json")); }

    QTemporaryDir dir;
    std::unique_ptr<LibraryStore> store;
};

// Catches observers woken by a change that changes nothing, or not woken by a real one.
TEST_F(EditingTest, ItemsChangedOnlyForRealChanges)
{
    QSignalSpy spy(store.get(), &LibraryStore::itemsChanged);
    const SoundItem beta = store->items().at(1);
    ::await(store->update(beta, [](SoundItem&) {}));
    ::await(store->rename(beta, QStringLiteral("Beta")));
    EXPECT_EQ(spy.count(), 0);
    const SoundItem changed = ::await(store->update(beta, [](SoundItem& s) { s.duration = 9; }));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(changed.duration, 9);
    EXPECT_EQ(store->items().at(1), changed);
}

// Catches an update of an unknown record that writes or changes anything.
TEST_F(EditingTest, UpdateOfUnknownRecordReturnsItUnchangedAndWritesNothing)
{
    const QByteArray before = readFile(indexPath());
    SoundItem stranger;
    stranger.id = QUuid::createUuid();
    stranger.name = QStringLiteral("Stranger");
    const SoundItem result = ::await(store->update(stranger, [](SoundItem& s) { s.name = QStringLiteral("Changed"); }));
    EXPECT_EQ(result, stranger);
    EXPECT_EQ(readFile(indexPath()), before);
    EXPECT_EQ(store->items().size(), 2);
}

// Catches rename dropping or forcing the automatic-name mark, and a rename that is not saved.
TEST_F(EditingTest, RenameKeepsOrSetsTheAutomaticMark)
{
    const SoundItem alpha = store->items().at(0);
    SoundItem r = ::await(store->rename(alpha, QStringLiteral("Door slam")));
    EXPECT_EQ(r.name, QStringLiteral("Door slam"));
    EXPECT_EQ(r.nameIsAuto, true);
    r = ::await(store->rename(alpha, QStringLiteral("Door slam 2"), false));
    EXPECT_EQ(r.nameIsAuto, false);
    LibraryStore reopened(dir.path());
    EXPECT_EQ(reopened.items().at(0).name, QStringLiteral("Door slam 2"));
    EXPECT_EQ(reopened.items().at(0).nameIsAuto, false);
}

// Catches a delete that leaves the file, loses the order of the others, or skips the write.
TEST_F(EditingTest, RemoveDeletesRecordAndFileAndWritesIndex)
{
    const SoundItem alpha = store->items().at(0);
    const QString file = store->filePath(alpha);
    ASSERT_TRUE(QFileInfo::exists(file));
    ::await(store->remove(alpha));
    EXPECT_FALSE(QFileInfo::exists(file));
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_EQ(store->items().front().name, QStringLiteral("Beta"));
    EXPECT_EQ(readIndex(dir.path()).size(), 1);

    // Deleting again changes nothing but still writes the index.
    QFile::remove(indexPath());
    QSignalSpy spy(store.get(), &LibraryStore::itemsChanged);
    ::await(store->remove(alpha));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(readIndex(dir.path()).size(), 1);
}

// Catches a delete that follows a hostile fileName out of the library folder or onto its index.
TEST_F(EditingTest, RemoveNeverDeletesOutsideTheFolder)
{
    QTemporaryDir outside;
    const QString victim = outside.filePath(QStringLiteral("victim.wav"));
    writeFile(victim, "keep");
    SoundItem hostile = store->items().at(0);
    for (const QString& name : {victim, QStringLiteral("../") + QFileInfo(outside.path()).fileName() + QStringLiteral("/victim.wav"),
             QStringLiteral("index.json")}) {
        hostile.fileName = name;
        ::await(store->remove(hostile));
    }
    EXPECT_TRUE(QFileInfo::exists(victim));
    EXPECT_EQ(store->items().size(), 1);
    EXPECT_TRUE(QFileInfo(indexPath()).isFile());
}

// Catches a delete that takes the file name from the caller's copy: an unknown id, or a known id
// carrying another sound's file name, must delete only the stored record's own file.
TEST_F(EditingTest, RemoveDeletesTheStoredRecordsFileOnly)
{
    const SoundItem alpha = store->items().at(0);
    const SoundItem beta = store->items().at(1);
    SoundItem stranger = alpha;
    stranger.id = QUuid::createUuid();
    ::await(store->remove(stranger));
    EXPECT_TRUE(QFileInfo::exists(store->filePath(alpha)));
    EXPECT_EQ(store->items().size(), 2);

    SoundItem mislabelled = alpha;
    mislabelled.fileName = beta.fileName;
    const QString alphaFile = store->filePath(alpha);
    ::await(store->remove(mislabelled));
    EXPECT_FALSE(QFileInfo::exists(alphaFile));
    EXPECT_TRUE(QFileInfo::exists(store->filePath(beta)));
}

// Catches a lookup that matches records without a source id or compares loosely.
TEST_F(EditingTest, ContainsSourceIDMatchesExactly)
{
    EXPECT_TRUE(store->contains(QStringLiteral("fs-1")));
    EXPECT_FALSE(store->contains(QStringLiteral("FS-1")));
    EXPECT_FALSE(store->contains(QString()));
    QTemporaryDir empty;
    EXPECT_FALSE(LibraryStore(empty.path()).contains(QStringLiteral("fs-1")));
}

} // namespace
