#include "AppFixture.h"

#include "Platform/AppPaths.h"
#include "Platform/Text.h"
#include "support/OtherCopy.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

using StartCleanUp = AppFixture;

// Catches the start-up clean-up deleting the user's files through a shared temporary folder that
// another user made first, with a link in it to the user's documents.
TEST_F(StartCleanUp, LeavesAPlantedTemporaryFolderAlone)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give the planted folder to another user";
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    const QString planted = QDir::tempPath() + QStringLiteral("/vantorell-") + QString::number(getuid());
    const QString documents = dir.filePath(QStringLiteral("Documents"));
    QDir().mkpath(documents);
    QFile letter(QDir(documents).filePath(QStringLiteral("letter.txt")));
    ASSERT_TRUE(letter.open(QIODevice::WriteOnly));
    letter.close();
    ASSERT_EQ(::mkdir(QFile::encodeName(planted).constData(), 0777), 0);
    ::chmod(QFile::encodeName(planted).constData(), 0777);
    ASSERT_TRUE(QFile::link(documents, planted + QStringLiteral("/VantorellShare-x")));
    ASSERT_EQ(::chown(QFile::encodeName(planted).constData(), 65534, 65534), 0);

    makeModel();
    EXPECT_TRUE(letter.exists());
    EXPECT_EQ(noticeText(), QStringLiteral("Vantorell won\u2019t use the temporary folder \u201C%1\u201D because it "
                                           "belongs to another user.").arg(planted));
    EXPECT_TRUE(noticeIsError());

    model.reset();
    QFile::remove(planted + QStringLiteral("/VantorellShare-x"));
    QDir().rmdir(planted);
    qputenv("XDG_RUNTIME_DIR", runtime);
}

// Catches the program's sweeps taking the user's own files for its temporary ones: a sound named
// ".vantorell-take 1" keeps its library file across a start, and its auto-folder copy stays.
TEST_F(StartCleanUp, KeepsFilesNamedLikeTheProgram)
{
    const SoundItem take = addSound(QStringLiteral(".vantorell-take 1"));
    const QString libraryFile = library->filePath(take);
    const QString saved = dir.filePath(QStringLiteral("Library/FinalCut/.vantorell-take 2.wav"));
    QDir().mkpath(QFileInfo(saved).absolutePath());
    ASSERT_TRUE(QFile::copy(libraryFile, saved));
    makeModel();
    model.reset();
    makeModel();
    EXPECT_TRUE(QFileInfo::exists(libraryFile)) << libraryFile.toStdString();
    EXPECT_TRUE(QFileInfo::exists(saved));
}

// Catches a start sweeping away the share of another copy that is running: its folder and the mix
// in it stay, and the next start after that copy ended takes them.
TEST_F(StartCleanUp, LeavesTheSharesOfAnotherRunningCopy)
{
    AppPaths::removeFoldersLeftEmpty(); // this start's first use of the folder comes below
    const QString share = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR")) + QStringLiteral("/vantorell/VantorellShare-theirs");
    OtherCopy other;
    ASSERT_NO_FATAL_FAILURE(other.start(QStringLiteral("VantorellShare-theirs"), true));
    makeModel();
    EXPECT_TRUE(QFileInfo::exists(share + QStringLiteral("/Mix.wav")));
    model.reset();
    ASSERT_NO_FATAL_FAILURE(other.stop());

    AppPaths::removeFoldersLeftEmpty();
    makeModel();
    EXPECT_FALSE(QFileInfo::exists(share));
}

} // namespace
