// What an end could not keep, recorded for the next start and said by it once.
#include "Platform/UnsavedAtEnd.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const recorderVariable = "VANTORELL_TEST_RECORD_UNSAVED";

// Where the test program is started as a run that ends, it is that and nothing else, in the folder
// its environment names: with "failed", its settings' write failed and its library's was cut
// short; with "ending", it records a sentence, says "recorded" and ends only as its input closes
// (a copy still ending).
[[maybe_unused]] const bool startedAsRun = [] {
    if (!qEnvironmentVariableIsSet(recorderVariable))
        return false;
    const QStringList how = qEnvironmentVariable(recorderVariable).split(QLatin1Char('|'));
    UnsavedAtEnd::setFolderForTests(how.value(1));
    if (how.value(0) == QLatin1String("failed")) {
        UnsavedAtEnd::prepare(UnsavedAtEnd::Subject::library, QStringLiteral("Your rename of \u201CA\u201D was lost."));
        UnsavedAtEnd::clear(UnsavedAtEnd::Subject::library);
        if (!UnsavedAtEnd::record(UnsavedAtEnd::Subject::settings, QStringLiteral("Your theme choice was lost.")))
            std::_Exit(3);
        UnsavedAtEnd::prepare(UnsavedAtEnd::Subject::library, QStringLiteral("Your deletion of \u201CB\u201D was lost."));
        UnsavedAtEnd::writeCutShort();
        std::_Exit(0);
    }
    if (!UnsavedAtEnd::record(UnsavedAtEnd::Subject::settings, QStringLiteral("Still ending.")))
        std::_Exit(3);
    std::fputs("recorded\n", stdout);
    std::fflush(stdout);
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    std::_Exit(0);
}();

QProcessEnvironment runIn(const QString& how, const QString& folder)
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QString::fromLatin1(recorderVariable), how + QLatin1Char('|') + folder);
    return e;
}

QStringList records(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".unsaved-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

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

// Catches a loss said never or twice, or said while its run is still ending: what a run recorded
// (a failed write) and what it had prepared when it was cut short are said at the next start,
// each once, the oldest first; a preparation cleared (the write done) says nothing; a copy still
// ending keeps its record until it has ended.
TEST_F(UnsavedAtEndTest, EachLossIsSaidOnceAtTheNextStart)
{
    QProcess ended;
    ended.setProcessEnvironment(runIn(QStringLiteral("failed"), dir.path()));
    ended.start(QStringLiteral("/proc/self/exe"), {});
    ASSERT_TRUE(ended.waitForFinished(-1));
    ASSERT_EQ(ended.exitCode(), 0);

    QProcess ending;
    ending.setProcessEnvironment(runIn(QStringLiteral("ending"), dir.path()));
    ending.start(QStringLiteral("/proc/self/exe"), {});
    ASSERT_TRUE(ending.waitForStarted());
    while (!ending.canReadLine())
        ASSERT_TRUE(ending.waitForReadyRead(-1));
    ASSERT_EQ(ending.readLine(), QByteArray("recorded\n"));
    EXPECT_EQ(records(dir.path()).size(), 3);

    const QStringList said = UnsavedAtEnd::takeRecorded();
    EXPECT_EQ(said.size(), 2);
    EXPECT_TRUE(said.contains(QStringLiteral("Your theme choice was lost.")));
    EXPECT_TRUE(said.contains(QStringLiteral("Your deletion of \u201CB\u201D was lost.")));
    EXPECT_EQ(records(dir.path()).size(), 1);
    EXPECT_TRUE(UnsavedAtEnd::takeRecorded().isEmpty());

    // Once that copy has ended, its record is said, once.
    ending.closeWriteChannel();
    ASSERT_TRUE(ending.waitForFinished(-1));
    EXPECT_EQ(UnsavedAtEnd::takeRecorded(), QStringList{QStringLiteral("Still ending.")});
    EXPECT_TRUE(records(dir.path()).isEmpty());
    EXPECT_TRUE(UnsavedAtEnd::takeRecorded().isEmpty());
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
