// A sweep of what earlier runs left in the private temporary folder, and another copy of the
// program that starts after this run took the folder, or while the sweep runs.
#include "Platform/AppPaths.h"
#include "Platform/Text.h"
#include "support/HeldStill.h"
#include "support/OtherCopy.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUuid>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

const QRegularExpression leftoverName(Text::uuidPattern() + QStringLiteral("\\.wav"));

QString leftover(const QString& folder)
{
    return folder + u'/' + Text::uuidString(QUuid::createUuid()) + QStringLiteral(".wav");
}

void writeFile(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write("RIFF"), 4);
}

qsizetype leftoversIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.wav")}, QDir::Files).size();
}

// Catches a run that decides once, as it takes the folder, that it is alone there: a copy started
// after that is seen by every later sweep and by sharedWithAnotherCopy(), under any spelling of the
// folder's path, and nothing of the form swept goes while it runs; once it has ended, the sweep
// takes what is left again.
TEST(SweepWhileAnotherStarts, ACopyStartedAfterThisRunTookTheFolderKeepsItsFiles)
{
    AppPaths::removeFoldersLeftEmpty(); // this run's first use of the folder comes below
    const QString root = AppPaths::tempFolder();
    const QStringList spellings{root, root + u'/', root + QStringLiteral("//"), root + QStringLiteral("/.")};
    for (const QString& spelling : spellings)
        EXPECT_FALSE(AppPaths::sharedWithAnotherCopy(spelling)) << spelling.toStdString();
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        files << leftover(root);
        ASSERT_NO_FATAL_FAILURE(writeFile(files.back()));
    }

    {
        OtherCopy other;
        ASSERT_NO_FATAL_FAILURE(other.start(QString()));
        // What the other copy writes there, named as what earlier runs leave.
        files << leftover(root);
        ASSERT_NO_FATAL_FAILURE(writeFile(files.back()));
        for (const QString& spelling : spellings)
            EXPECT_TRUE(AppPaths::sharedWithAnotherCopy(spelling)) << spelling.toStdString();
        EXPECT_EQ(AppPaths::removeFilesLeft(root, leftoverName), 0);
        for (const QString& file : files)
            EXPECT_TRUE(QFileInfo::exists(file)) << "gone: " << file.toStdString();
        ASSERT_NO_FATAL_FAILURE(other.stop());
    }

    EXPECT_FALSE(AppPaths::sharedWithAnotherCopy(root));
    EXPECT_EQ(AppPaths::removeFilesLeft(root, leftoverName), files.size());
    AppPaths::removeFoldersLeftEmpty();
}

// Catches a sweep that asks whether it is alone only before it lists: a copy sweeping 20,000
// leftovers is held still just after its first removal, another copy then starts, and from then on
// the sweep removes nothing more (at most the one removal it had already checked when it was held)
// and says so. Held by a signal at a state (a removal seen), never by a clock.
TEST(SweepWhileAnotherStarts, ASweepUnderWayStopsOnceAnotherCopyStarts)
{
    AppPaths::removeFoldersLeftEmpty();
    const QString root = AppPaths::tempFolder();
    // Held by no copy: the sweeping copy takes it alone. Made by system calls: tens of thousands
    // of file objects would hold the sanitizer's memory for freed blocks at its full size.
    constexpr int leftovers = 20000;
    for (int i = 0; i < leftovers; ++i) {
        const int fd = ::open(QFile::encodeName(leftover(root)).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    AppPaths::removeFoldersLeftEmpty();

    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    const auto closed = qScopeGuard([watch] { ::close(watch); });
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(root).constData(), IN_DELETE), 0);

    OtherCopy sweeping;
    ASSERT_NO_FATAL_FAILURE(sweeping.startSweeping());
    const pid_t sweeper = pid_t(sweeping.processId());
    ASSERT_GT(sweeper, 0) << "the sweeping copy ended at once";
    // Let go again whatever happens below, so that its end can be waited for.
    const auto resumed = qScopeGuard([sweeper] { ::kill(sweeper, SIGCONT); }); // sweeper > 0
    pollfd removal{watch, POLLIN, 0};
    ASSERT_EQ(::poll(&removal, 1, 300000), 1) << "the sweep removed nothing"; // the bound only ends a stuck test
    ASSERT_TRUE(heldStill(sweeper));
    const qsizetype before = leftoversIn(root);
    ASSERT_GT(before, 0) << "the sweep ended before it could be held";

    OtherCopy other;
    ASSERT_NO_FATAL_FAILURE(other.start(QString()));
    ASSERT_EQ(::kill(sweeper, SIGCONT), 0);
    const int swept = sweeping.swept();
    ASSERT_NO_FATAL_FAILURE(sweeping.stop());
    EXPECT_GE(leftoversIn(root), before - 1);
    EXPECT_LE(swept, leftovers - before + 1);
    EXPECT_GE(swept, 1);
    ASSERT_NO_FATAL_FAILURE(other.stop());

    // Alone again: what is left goes.
    AppPaths::tempFolder();
    AppPaths::removeFilesLeft(root, leftoverName);
    EXPECT_EQ(leftoversIn(root), 0);
    AppPaths::removeFoldersLeftEmpty();
}

} // namespace
