#include "Audio/AudioExporterSpill.h"
#include "Platform/AudioFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdlib>

namespace {

using AudioExporter::Spill;

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A block of frames whose samples tell channel, block and frame apart.
AudioBuffer block(int channels, qint64 frames, int number)
{
    AudioBuffer buffer = AudioBuffer::unset(AudioFormat{48000, channels}, frames);
    for (int c = 0; c < channels; ++c) {
        for (qint64 i = 0; i < frames; ++i)
            buffer.channel(c)[i] = float(c + 1) * 0.1f + float(number) * 0.01f + float(i) * 1e-6f;
    }
    buffer.setFrameLength(frames);
    return buffer;
}

// Every spill made while this lives takes the named file, as on a file system without unnamed files.
struct ForcedNamedFile {
    explicit ForcedNamedFile(std::function<void(const QString&)> whileNamed = {})
    {
        Spill::forceNamedFile(true, std::move(whileNamed));
    }
    ~ForcedNamedFile() { Spill::forceNamedFile(false); }
};

// Catches the named fallback losing or mixing blocks, or keeping its name (or one no sweep knows)
// in the export's folder: while named it has the writers' temporary-file form, and from the
// moment the spill exists the folder holds nothing of it.
TEST(ExportSpill, NamedFallbackKeepsTheBlocksAndLeavesNoName)
{
    QTemporaryDir dir;
    QStringList named;
    const ForcedNamedFile forced([&](const QString& path) {
        named.append(QFileInfo(path).fileName());
        EXPECT_TRUE(QFileInfo(path).isFile());
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
    });
    const qint64 lengths[] = {4096, 1, 70000, 333};
    {
        Spill spill(dir.path(), 2);
        ASSERT_EQ(named.size(), 1);
        static const QRegularExpression pattern(QStringLiteral("^\\.export-spill\\.vantorell-\\d+-[0-9a-z]+\\.part$"));
        EXPECT_TRUE(pattern.match(named.first()).hasMatch()) << named.first().toStdString();
        EXPECT_EQ(entries(dir.path()), QStringList());
        for (int b = 0; b < 4; ++b)
            spill.append(block(2, lengths[b], b));
        EXPECT_EQ(spill.frames(), 4096 + 1 + 70000 + 333);
        EXPECT_EQ(spill.longestBlock(), 70000);
        AudioBuffer into = AudioBuffer::unset(AudioFormat{48000, 2}, spill.longestBlock());
        for (int b = 3; b >= 0; --b) {
            spill.read(b, into);
            const AudioBuffer expected = block(2, lengths[b], b);
            ASSERT_EQ(into.frameLength(), lengths[b]);
            for (int c = 0; c < 2; ++c)
                EXPECT_TRUE(std::equal(into.channel(c), into.channel(c) + lengths[b], expected.channel(c))) << b << c;
            EXPECT_EQ(spill.blockPeak(b), expected.peak());
        }
    }
    EXPECT_EQ(entries(dir.path()), QStringList());
}

// Makes a spill on the named fallback in folder and is killed: while the file still has its
// name, or once blocks are written.
[[noreturn]] void killedWhileSpilling(const QString& folder, bool whileNamed)
{
    const ForcedNamedFile forced([whileNamed](const QString&) {
        if (whileNamed)
            ::raise(SIGKILL);
    });
    Spill spill(folder, 2);
    spill.append(block(2, 48000, 0));
    ::raise(SIGKILL);
    std::_Exit(3);
}

// Catches a kill during an export on the named fallback leaving a file behind: whenever it comes,
// what is left is gone after the next start's sweep of the folder.
TEST(ExportSpillDeathTest, AKillLeavesNothingAfterTheNextStart)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test again from the start in a new process: it takes the parent's
    // folders from the environment.
    const char* const handed = "VANTORELL_TEST_SPILL_FOLDER";
    const bool child = qEnvironmentVariableIsSet(handed);
    QTemporaryDir dir;
    const QString root = child ? qEnvironmentVariable(handed) : dir.path();
    if (!child)
        qputenv(handed, QFile::encodeName(root));
    for (const bool whileNamed : {true, false}) {
        SCOPED_TRACE(whileNamed ? "killed while the file is named" : "killed once blocks are written");
        const QString folder = QDir(root).filePath(whileNamed ? QStringLiteral("named") : QStringLiteral("written"));
        QDir().mkpath(folder);
        EXPECT_EXIT(killedWhileSpilling(folder, whileNamed), ::testing::KilledBySignal(SIGKILL), "");
        EXPECT_EQ(entries(folder).size(), whileNamed ? 1 : 0) << entries(folder).join(u' ').toStdString();
        AudioFile::removeLeftovers(folder);
        EXPECT_EQ(entries(folder), QStringList());
    }
    qunsetenv(handed);
}

} // namespace
