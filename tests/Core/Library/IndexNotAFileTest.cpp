// Something other than a file at the index's name, or a file far too large to be an index.
#include "Core/Library/LibraryIndexFile.h"
#include "Core/Library/LibraryStore.h"
#include "LibraryTestSupport.h"
#include "Platform/Text.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace LibraryTest;

namespace {

// Catches an index that is a named pipe blocking the library's opening for good (it waits in open
// for a writer that never comes), and one far larger than any library's taking all the memory (or
// failing to) while the library stays "loading" for good: such an index is refused at once with
// what it is, the library is read-only for the run, and nothing in the folder moves or is written.
TEST(IndexNotAFileTest, IsRefusedAtOnceAndTheLibraryIsReadOnly)
{
    const auto notAFile = [](const char* is) {
        return QStringLiteral("Vantorell couldn't read your library: \u201Cindex.json\u201D in the library folder is %1, "
                              "not a file. Nothing in it can be changed until Vantorell is started again.")
            .arg(QLatin1String(is));
    };
    // Sparse: it takes no room on the disk.
    constexpr qint64 huge = qint64(20) * 1000 * 1000 * 1000;
    static_assert(huge > LibraryIndexFile::largestIndexSize);
    struct Case {
        const char* what;
        std::function<bool(const QString& index)> make;
        QString sentence;
    };
    const Case cases[] = {
        {"a named pipe", [](const QString& index) { return ::mkfifo(QFile::encodeName(index).constData(), 0600) == 0; },
         notAFile("a named pipe")},
        {"a link to a named pipe", [](const QString& index) {
             const QString pipe = index + QStringLiteral(".pipe");
             return ::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0 && QFile::link(pipe, index);
         }, notAFile("a named pipe")},
        {"a link to a device", [](const QString& index) { return QFile::link(QStringLiteral("/dev/null"), index); },
         notAFile("a device")},
        {"a folder", [](const QString& index) { return QDir().mkdir(index); }, notAFile("a folder")},
        {"a file of 20 GB", [](const QString& index) {
             QFile file(index);
             return file.open(QIODevice::WriteOnly) && file.write("[") == 1 && file.resize(huge);
         }, QStringLiteral("Vantorell couldn't open your library: \u201Cindex.json\u201D is 20 GB, far larger than any "
                           "library's index. Nothing in it can be changed until Vantorell is started again.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString index = dir.filePath(QStringLiteral("index.json"));
        ASSERT_TRUE(c.make(index));
        struct stat before {};
        ASSERT_EQ(::lstat(QFile::encodeName(index).constData(), &before), 0);
        const QString orphan = Text::uuidString(QUuid::createUuid()) + QStringLiteral(".wav");
        writeFile(dir.filePath(orphan), "orphan");

        // As the program opens its library. The bound only ends a test whose opening is stuck.
        LibraryStore store(dir.path(), LibraryStore::Opening::inBackground);
        QSignalSpy loaded(&store, &LibraryStore::loaded);
        ASSERT_TRUE(store.isLoaded() || loaded.wait(120000));
        EXPECT_TRUE(store.items().isEmpty());
        ASSERT_TRUE(store.isReadOnly());
        EXPECT_EQ(store.openProblem()->sentence(), c.sentence);
        struct stat after {};
        ASSERT_EQ(::lstat(QFile::encodeName(index).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(readFile(dir.filePath(orphan)), "orphan");
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("Recovered"))));
        EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("index.json.unreadable-*")}, QDir::AllEntries).isEmpty());
    }
}

} // namespace
