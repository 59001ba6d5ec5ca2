// A damaged index on a disk with no room left: the original can be kept aside (a second name needs
// no room) but the repaired index cannot be written.
#include "Core/Library/LibraryStore.h"
#include "LibraryTestSupport.h"
#include "Platform/AtomicFile.h"
#include "support/Settle.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace LibraryTest;

namespace {

const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));

// A small file system of its own (tmpfs) on a temporary folder while this lives; none where
// mounting is not allowed.
class SmallFileSystem {
public:
    SmallFileSystem()
    {
        mounted_ = ::mount("tmpfs", QFile::encodeName(base_.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                           "size=1m,mode=0700") == 0;
    }
    ~SmallFileSystem()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(base_.path()).constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    QString path() const { return base_.path(); }

    // Takes every block left with one file; true once a write found no room.
    bool fill()
    {
        const int fd = ::open(QFile::encodeName(filler()).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'x');
        int code = 0;
        while (code == 0) {
            if (::write(fd, block.constData(), size_t(block.size())) < 0)
                code = errno;
        }
        ::close(fd);
        return code == ENOSPC;
    }
    void makeRoom() { QFile::remove(filler()); }

private:
    QString filler() const { return base_.filePath(QStringLiteral("filler")); }
    QTemporaryDir base_;
    bool mounted_ = false;
};

// Catches a repaired index that could not be written on a full disk going unsaid, and every later
// start keeping the same original aside under one more name: the library is read-only for the run
// with the system's reason, the original stays the index, and however many starts find the disk
// full it is kept under one name, which the start that finds room again uses.
TEST(FullDiskTest, ARepairedIndexThatCannotBeSavedLeavesTheLibraryReadOnly)
{
    SmallFileSystem small;
    QTemporaryDir ordinary;
    struct Disk {
        const char* what;
        QString folder;
        // True once the disk is full.
        std::function<bool()> fill;
        std::function<void()> makeRoom;
    };
    const Disk disks[] = {
        {"a small file system, filled", small.path() + QStringLiteral("/Library"),
         [&small] { return small.fill(); }, [&small] { small.makeRoom(); }},
        // Where no file system can be mounted: every write of the index fails as on a full disk.
        {"writes failing for want of room", ordinary.filePath(QStringLiteral("Library")),
         [] {
             AtomicFile::setFaultHook([](const QString&, AtomicFile::Step step) -> std::optional<QString> {
                 return step == AtomicFile::Step::write ? std::optional(noSpace) : std::nullopt;
             });
             return true;
         },
         [] { AtomicFile::setFaultHook({}); }},
    };
    const auto noFault = qScopeGuard([] { AtomicFile::setFaultHook({}); });
    for (const Disk& disk : disks) {
        SCOPED_TRACE(disk.what);
        if (disk.folder.startsWith(small.path()) && !small.mounted()) {
            std::cerr << "no file system can be mounted here: " << disk.what << " is not tried\n";
            continue;
        }
        ASSERT_TRUE(QDir().mkpath(disk.folder));
        QByteArrayList records;
        for (const char* name : {"Alpha", "Beta", "Gamma"})
            records << QJsonDocument(record(disk.folder, QString::fromLatin1(name))).toJson(QJsonDocument::Compact);
        // Cut short in a fourth record.
        const QByteArray original = "[" + records.join(",") + ",{\"id\":\"4";
        const QString index = QDir(disk.folder).filePath(QStringLiteral("index.json"));
        writeFile(index, original);
        const auto kept = [&] {
            return QDir(disk.folder).entryList({QStringLiteral("index.json.unreadable-*")}, QDir::Files);
        };
        const QStringList expected{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")};

        ASSERT_TRUE(disk.fill());
        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE(start);
            LibraryStore store(disk.folder);
            EXPECT_EQ(names(store.items()), expected);
            ASSERT_TRUE(store.isReadOnly());
            ASSERT_EQ(kept().size(), 1);
            EXPECT_EQ(store.openProblem()->sentence(),
                      QStringLiteral("Vantorell couldn't read your library: part of its index is damaged, and the "
                                     "repaired index couldn't be saved (%1); the original is kept as \u201C%2\u201D in "
                                     "the library folder. Nothing in it can be changed until Vantorell is started again.")
                          .arg(noSpace, kept().front()));
            EXPECT_FALSE(store.damagedIndex());
            EXPECT_EQ(readFile(index), original);
            EXPECT_EQ(readFile(QDir(disk.folder).filePath(kept().front())), original);
            const auto renaming = settle(store.rename(store.items().front(), QStringLiteral("Renamed")));
            const auto error = renaming.errorAs<LibraryError>();
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->kind(), LibraryError::Kind::readOnly);
        }
        const QStringList keptWhileFull = kept();

        disk.makeRoom();
        {
            LibraryStore store(disk.folder);
            EXPECT_EQ(names(store.items()), expected);
            EXPECT_FALSE(store.isReadOnly());
            ASSERT_TRUE(store.damagedIndex());
            EXPECT_EQ(QFileInfo(store.damagedIndex()->keptAs).fileName(), keptWhileFull.value(0));
        }
        EXPECT_EQ(kept(), keptWhileFull);
        EXPECT_EQ(readFile(QDir(disk.folder).filePath(keptWhileFull.value(0))), original);
        LibraryStore repaired(disk.folder);
        EXPECT_EQ(names(repaired.items()), expected);
        EXPECT_FALSE(repaired.damagedIndex());
    }
}

} // namespace
