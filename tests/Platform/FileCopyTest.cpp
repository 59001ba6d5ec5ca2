#include "support/FileSizeLimit.h"
#include "support/TestPaths.h"
#include "Platform/AudioFile.h"
#include "Platform/FileCopy.h"
#include "Platform/LongWork.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <sys/stat.h>

namespace {

using TestPaths::bytesOf;
using TestPaths::everything;

// Bytes that differ from block to block, so that a block copied twice or left out shows.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = 12345;
    for (qsizetype i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = char(state >> 24);
    }
    return bytes;
}

QString writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// A temporary folder on another file system than the folder than (the memory one), where there is
// one; nothing otherwise.
std::unique_ptr<QTemporaryDir> otherFileSystem(const QString& than)
{
    struct stat own {}, shm {};
    if (::stat(QFile::encodeName(than).constData(), &own) != 0 || ::stat("/dev/shm", &shm) != 0 || own.st_dev == shm.st_dev)
        return nullptr;
    auto made = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/vantorell-copy-XXXXXX"));
    return made->isValid() ? std::move(made) : nullptr;
}

} // namespace

// Catches a copy that loses, repeats or cuts bytes where the system copies in large blocks (a file
// over one block, an empty one), where it refuses between two file systems (the copy through
// memory), and where it reports an end at once for a file whose size it does not know (a file of
// the system's own reports, which must still be copied whole); and one that replaces a file at the
// destination with anything but the whole copy.
TEST(FileCopy, CopiesEveryByteWhateverTheSystemCanCopyItself)
{
    QTemporaryDir dir;
    const auto other = otherFileSystem(dir.path());
    struct Case {
        const char* what;
        QString from;
        QByteArray bytes;
    };
    const QByteArray large = pattern((qsizetype(32) << 20) * 2 + 12345);
    QList<Case> cases = {
        {"more than one block", writeFile(dir.filePath(QStringLiteral("large.wav")), large), large},
        {"empty", writeFile(dir.filePath(QStringLiteral("empty.wav")), {}), {}},
        {"small", writeFile(dir.filePath(QStringLiteral("small.wav")), "RIFF"), "RIFF"},
        {"a size the system does not know", QStringLiteral("/proc/self/cmdline"), {}},
    };
    if (other)
        cases.append({"from another file system", writeFile(other->filePath(QStringLiteral("large.wav")), large), large});
    for (const Case& c : cases) {
        const QString to = dir.filePath(QStringLiteral("copies/copy.wav"));
        writeFile(to, "the copy before");
        FileCopy::copy(c.from, to);
        const QByteArray expected = c.from.startsWith(QStringLiteral("/proc/")) ? bytesOf(c.from) : c.bytes;
        if (c.from.startsWith(QStringLiteral("/proc/"))) {
            EXPECT_GT(expected.size(), 0);
        }
        EXPECT_EQ(bytesOf(to).size(), expected.size()) << c.what;
        EXPECT_TRUE(bytesOf(to) == expected) << c.what;
        EXPECT_EQ(everything(dir.filePath(QStringLiteral("copies"))), QStringList{QStringLiteral("copy.wav")})
            << c.what << ": a temporary file left";
    }
}

// Catches a copy from a pipe that waits for a writer for good, one from a folder that makes an
// empty file, a failure without the system's reason, and one that leaves anything at or beside
// the destination, or changes a file already there.
TEST(FileCopy, RefusesWhatIsNoRegularFileAndLeavesTheDestination)
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("pipe.wav"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    struct Case {
        QString from;
        QString reason;
    };
    const Case cases[] = {
        {pipe, QStringLiteral("Invalid argument")},
        {dir.path(), QStringLiteral("Is a directory")},
        {dir.filePath(QStringLiteral("gone.wav")), QStringLiteral("No such file or directory")},
    };
    for (const Case& c : cases) {
        const QString to = dir.filePath(QStringLiteral("copies/copy.wav"));
        writeFile(to, "the copy before");
        try {
            FileCopy::copy(c.from, to);
            ADD_FAILURE() << "no error for " << c.from.toStdString();
        } catch (const AudioFileError& error) {
            EXPECT_EQ(error.kind(), AudioFileError::Kind::readFailed) << c.from.toStdString();
            EXPECT_EQ(error.sentence(), c.reason) << c.from.toStdString();
        }
        EXPECT_EQ(bytesOf(to), QByteArray("the copy before"));
        EXPECT_EQ(everything(dir.filePath(QStringLiteral("copies"))), QStringList{QStringLiteral("copy.wav")});
    }
}

// Catches a copy that goes on once its own cancel is set, or that leaves a part of the copy when
// it stops; and one that stops with no cancel given.
TEST(FileCopy, StopsOnItsCancelAndLeavesNothing)
{
    QTemporaryDir dir;
    const QString from = writeFile(dir.filePath(QStringLiteral("sound.wav")), pattern(100000));
    const QString to = dir.filePath(QStringLiteral("copies/copy.wav"));
    writeFile(to, "the copy before");
    const std::atomic<bool> cancel{true};
    EXPECT_THROW(FileCopy::copy(from, to, &cancel), LongWork::Stopped);
    EXPECT_EQ(bytesOf(to), QByteArray("the copy before"));
    EXPECT_EQ(everything(dir.filePath(QStringLiteral("copies"))), QStringList{QStringLiteral("copy.wav")});
    const std::atomic<bool> going{false};
    FileCopy::copy(from, to, &going);
    EXPECT_EQ(bytesOf(to), bytesOf(from));
}

namespace {

// In a child process: a copy past the file-size limit, by the system's copy and through memory
// (from another file system), fails with the system's reason and leaves the destination as it was.
void copyPastTheFileSizeLimit(const QString& folder, const QString& otherFolder)
{
    const QString to = writeFile(QDir(folder).filePath(QStringLiteral("copies/copy.wav")), "the copy before");
    QStringList sources{writeFile(QDir(folder).filePath(QStringLiteral("sound.wav")), pattern(3 << 20))};
    if (!otherFolder.isEmpty())
        sources << writeFile(QDir(otherFolder).filePath(QStringLiteral("sound.wav")), pattern(3 << 20));
    if (!limitFileSize(1 << 20))
        std::_Exit(10);
    for (const QString& from : sources) {
        try {
            FileCopy::copy(from, to);
            std::_Exit(11);
        } catch (const AudioFileError& error) {
            if (error.kind() != AudioFileError::Kind::writeFailed || error.sentence() != QStringLiteral("File too large")) {
                std::fprintf(stderr, "the copy ended with: %s\n", qPrintable(error.sentence()));
                std::_Exit(12);
            }
        }
        if (bytesOf(to) != "the copy before"
            || everything(QDir(folder).filePath(QStringLiteral("copies"))) != QStringList{QStringLiteral("copy.wav")})
            std::_Exit(13);
    }
    std::_Exit(0);
}

} // namespace

// Catches a copy cut short by the file-size limit (a short write) that counts as done or leaves its
// part, by either way of copying. The limit is set in a child process, so it holds no other test.
TEST(FileCopyDeathTest, ACopyPastTheFileSizeLimitFailsWithTheReasonAndLeavesNothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    const auto other = otherFileSystem(dir.path());
    EXPECT_EXIT(copyPastTheFileSizeLimit(dir.path(), other ? other->path() : QString()), ::testing::ExitedWithCode(0), "");
}
