// What an end could not keep, recorded for the next start and said by it once.
#include "Platform/UnsavedAtEnd.h"
#include "support/StartedAs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

const char* const recorderVariable = "VANTORELL_TEST_RECORD_UNSAVED";

// Where the test program is started as a run, it is that and nothing else, in the folder its
// environment names: its settings' record is replaced as more changes wait, its library's is
// cleared (the change written after all) and made again; it says "recorded" and ends only as its
// input closes, or as it is killed.
[[maybe_unused]] const bool startedAsRun = [] {
    if (!qEnvironmentVariableIsSet(recorderVariable))
        return false;
    UnsavedAtEnd::setFolderForTests(qEnvironmentVariable(recorderVariable));
    using UnsavedAtEnd::Subject;
    const bool kept = UnsavedAtEnd::keep(Subject::settings, QStringLiteral("Your theme choice was lost."))
                      && UnsavedAtEnd::keep(Subject::library, QStringLiteral("Your rename of \u201CA\u201D was lost."))
                      && UnsavedAtEnd::keep(Subject::settings, QStringLiteral("Your theme and appearance choices were lost."));
    UnsavedAtEnd::clear(Subject::library);
    if (!kept || !UnsavedAtEnd::keep(Subject::library, QStringLiteral("Your deletion of \u201CB\u201D was lost.")))
        std::_Exit(3);
    std::fputs("recorded\n", stdout);
    std::fflush(stdout);
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    std::_Exit(0);
}();

QStringList records(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".unsaved-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// A run recording into folder, running until it is killed or its input closes.
class RecordingRun {
public:
    bool start(const QString& folder) { return startedAs(process_, recorderVariable, folder, "recorded\n"); }
    bool kill()
    {
        process_.kill();
        return process_.waitForFinished(-1) && process_.exitStatus() == QProcess::CrashExit;
    }
    ~RecordingRun()
    {
        if (process_.state() != QProcess::NotRunning)
            kill();
    }

private:
    QProcess process_;
};

class UnsavedAtEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        UnsavedAtEnd::setFolderForTests(dir.path());
    }
    void TearDown() override
    {
        UnsavedAtEnd::clear(UnsavedAtEnd::Subject::settings);
        UnsavedAtEnd::clear(UnsavedAtEnd::Subject::library);
        UnsavedAtEnd::setFolderForTests({});
    }
    QTemporaryDir dir;
};

// Catches a loss said never, twice, or out of date, or said while its run still runs: each
// subject's record is on disk from the moment it is kept, one per subject however often it is kept
// again, and gone once cleared; a start beside the running copy says nothing and leaves its
// records; once that copy is killed (kill -9), the next start says each subject's last sentence
// once, and the start after it nothing.
TEST_F(UnsavedAtEndTest, WhatARunKeepsIsSaidOnceAfterItIsKilled)
{
    RecordingRun run;
    ASSERT_TRUE(run.start(dir.path()));
    EXPECT_EQ(records(dir.path()).size(), 2) << records(dir.path()).join(u' ').toStdString();
    EXPECT_TRUE(UnsavedAtEnd::takeRecorded().isEmpty());
    EXPECT_EQ(records(dir.path()).size(), 2);

    ASSERT_TRUE(run.kill());
    const QStringList said = UnsavedAtEnd::takeRecorded();
    EXPECT_EQ(said.size(), 2);
    EXPECT_TRUE(said.contains(QStringLiteral("Your theme and appearance choices were lost.")));
    EXPECT_TRUE(said.contains(QStringLiteral("Your deletion of \u201CB\u201D was lost.")));
    EXPECT_TRUE(records(dir.path()).isEmpty());
    EXPECT_TRUE(UnsavedAtEnd::takeRecorded().isEmpty());

    // In this run: kept, kept again, cleared.
    ASSERT_TRUE(UnsavedAtEnd::keep(UnsavedAtEnd::Subject::settings, QStringLiteral("One.")));
    ASSERT_TRUE(UnsavedAtEnd::keep(UnsavedAtEnd::Subject::settings, QStringLiteral("Two.")));
    ASSERT_EQ(records(dir.path()).size(), 1);
    QFile record(QDir(dir.path()).filePath(records(dir.path()).front()));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_EQ(record.readAll(), QByteArray("Two."));
    EXPECT_TRUE(UnsavedAtEnd::kept(UnsavedAtEnd::Subject::settings));
    UnsavedAtEnd::clear(UnsavedAtEnd::Subject::settings);
    EXPECT_FALSE(UnsavedAtEnd::kept(UnsavedAtEnd::Subject::settings));
    EXPECT_TRUE(records(dir.path()).isEmpty());
}

// Catches records written through a link but never read: with the data folder moved to another
// disk and a link of the user's own left in its place, a killed run's records are said through the
// link and removed; through a link another user made, they are neither said nor removed.
TEST_F(UnsavedAtEndTest, RecordsAreReadThroughALinkTheUserMade)
{
    const QString moved = dir.filePath(QStringLiteral("other disk/Vantorell"));
    const QString link = dir.filePath(QStringLiteral("Vantorell"));
    ASSERT_TRUE(QDir().mkpath(moved));
    ASSERT_TRUE(QFile::link(moved, link));
    UnsavedAtEnd::setFolderForTests(link);
    {
        RecordingRun run;
        ASSERT_TRUE(run.start(link));
        ASSERT_TRUE(run.kill());
    }
    EXPECT_EQ(records(moved).size(), 2);
    EXPECT_EQ(UnsavedAtEnd::takeRecorded().size(), 2);
    EXPECT_TRUE(records(moved).isEmpty());

    if (::geteuid() != 0)
        return;
    // A link another user made: left alone.
    {
        RecordingRun run;
        ASSERT_TRUE(run.start(link));
        ASSERT_TRUE(run.kill());
    }
    ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), 65534, 65534), 0);
    EXPECT_TRUE(UnsavedAtEnd::takeRecorded().isEmpty());
    EXPECT_EQ(records(moved).size(), 2);
}

// Catches a record trusted or removed that the user did not make: one others may write, a link,
// a folder, and a name outside the records' pattern are left as they are and say nothing.
TEST_F(UnsavedAtEndTest, WhatIsNotTheProgramsOwnIsLeftAlone)
{
    const QString folder = dir.path();
    const auto write = [&](const QString& name, const QByteArray& text, mode_t mode) {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(text), text.size());
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(file.fileName()).constData(), mode), 0);
    };
    write(QStringLiteral(".unsaved-settings-12-00000000000000aa"), "Others could write this.", 0666);
    write(QStringLiteral(".unsaved-library-12-00000000000000bb"), "Group could write this.", 0620);
    write(QStringLiteral(".unsaved-settings-12"), "Not the pattern.", 0600);
    write(QStringLiteral("target"), "Behind a link.", 0600);
    ASSERT_TRUE(QFile::link(QDir(folder).filePath(QStringLiteral("target")),
                            QDir(folder).filePath(QStringLiteral(".unsaved-settings-13-00000000000000cc"))));
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral(".unsaved-library-14-00000000000000dd")));
    const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);

    EXPECT_TRUE(UnsavedAtEnd::takeRecorded().isEmpty());
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), before);
}

} // namespace
