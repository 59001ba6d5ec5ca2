// Something other than a file at the index's name.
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
// for a writer that never comes): anything but a file there is refused at once with what it is,
// the library is read-only for the run, and nothing in the folder moves.
TEST(IndexNotAFileTest, IsRefusedAtOnceAndTheLibraryIsReadOnly)
{
    struct Case {
        const char* what;
        std::function<bool(const QString& index)> make;
        QString is;
    };
    const Case cases[] = {
        {"a named pipe", [](const QString& index) { return ::mkfifo(QFile::encodeName(index).constData(), 0600) == 0; },
         QStringLiteral("a named pipe")},
        {"a link to a named pipe", [](const QString& index) {
             const QString pipe = index + QStringLiteral(".pipe");
             return ::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0 && QFile::link(pipe, index);
         }, QStringLiteral("a named pipe")},
        {"a link to a device", [](const QString& index) { return QFile::link(QStringLiteral("/dev/null"), index); },
         QStringLiteral("a device")},
        {"a folder", [](const QString& index) { return QDir().mkdir(index); }, QStringLiteral("a folder")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString index = dir.filePath(QStringLiteral("index.json"));
        ASSERT_TRUE(c.make(index));
        const QString orphan = Text::uuidString(QUuid::createUuid()) + QStringLiteral(".wav");
        writeFile(dir.filePath(orphan), "orphan");

        // As the program opens its library. The bound only ends a test whose opening is stuck.
        LibraryStore store(dir.path(), LibraryStore::Opening::inBackground);
        QSignalSpy loaded(&store, &LibraryStore::loaded);
        ASSERT_TRUE(store.isLoaded() || loaded.wait(120000));
        EXPECT_TRUE(store.items().isEmpty());
        ASSERT_TRUE(store.isReadOnly());
        EXPECT_EQ(store.openProblem()->sentence(),
                  QStringLiteral("Vantorell couldn't read your library: \u201Cindex.json\u201D in the library folder is %1, "
                                 "not a file. Nothing in it can be changed until Vantorell is started again.")
                      .arg(c.is));
        EXPECT_EQ(readFile(dir.filePath(orphan)), "orphan");
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("Recovered"))));
        EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("index.json.unreadable-*")}, QDir::AllEntries).isEmpty());
    }
}

} // namespace
