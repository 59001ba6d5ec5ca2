#include "AppFixture.h"

#include "Platform/AppPaths.h"
#include "Platform/Text.h"
#include "support/OtherCopy.h"

#include <QUuid>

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

// A new name of the program's own form: "<prefix><UUID><suffix>".
QString ownName(const char* prefix, const char* suffix)
{
    return QLatin1String(prefix) + Text::uuidString(QUuid::createUuid()) + QLatin1String(suffix);
}

void writeFile(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("RIFF");
}

// Catches renders and hand-over files that a quit cut short staying for good in the private
// temporary folder (a tmpfs in memory) or its Studio folder, a start taking them while another
// running copy may be using them, and a sweep that takes a name of another form, a folder, a link
// or what a link leads to.
TEST_F(StartCleanUp, TakesTheRendersEarlierRunsLeftInEveryFolderTheyGoTo)
{
    for (const bool anotherCopy : {true, false}) {
        SCOPED_TRACE(anotherCopy ? "beside another running copy" : "alone");
        AppPaths::removeFoldersLeftEmpty(); // this start's first use of the folder comes below
        const QString root = AppPaths::tempFolder();
        const QString studio = AppPaths::tempFolder(QStringLiteral("Studio"));
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.wav"));
        ASSERT_NO_FATAL_FAILURE(writeFile(elsewhere));
        const QStringList left = {
            root + u'/' + ownName("render-", ".wav"),
            root + u'/' + ownName("", ".wav"),
            root + u'/' + ownName("", ".m4a"),
            root + u'/' + ownName("", ""),
            studio + u'/' + ownName("render-", ".wav"),
        };
        const QStringList foreign = {
            root + QStringLiteral("/render-OLD.wav"),
            root + QStringLiteral("/notes.txt"),
            root + u'/' + ownName("render-", ".wav.txt"),
            root + u'/' + ownName("render-", ".wav").toLower(),
            studio + QStringLiteral("/Mix.wav"),
            studio + u'/' + ownName("x", ".wav"),
        };
        for (const QString& path : left + foreign)
            ASSERT_NO_FATAL_FAILURE(writeFile(path));
        const QString link = studio + u'/' + ownName("render-", ".wav");
        ASSERT_TRUE(QFile::link(elsewhere, link));
        const QString folder = root + u'/' + ownName("render-", ".wav");
        ASSERT_TRUE(QDir().mkdir(folder));

        OtherCopy other;
        if (anotherCopy) {
            AppPaths::removeFoldersLeftEmpty();
            ASSERT_NO_FATAL_FAILURE(other.start(QStringLiteral("Studio")));
        }
        makeModel();
        for (const QString& path : left)
            EXPECT_EQ(QFileInfo::exists(path), anotherCopy) << path.toStdString();
        for (const QString& path : foreign)
            EXPECT_TRUE(QFileInfo::exists(path)) << "gone: " << path.toStdString();
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_TRUE(QFileInfo(elsewhere).isFile());
        EXPECT_TRUE(QFileInfo(folder).isDir());
        model.reset();
        if (anotherCopy) {
            ASSERT_NO_FATAL_FAILURE(other.stop());
        }
        AppPaths::removeFoldersLeftEmpty();
        QDir(root).removeRecursively();
    }
}

// Catches a refused lock of the private temporary folder (a named pipe planted under its name)
// that the start does not say: the model's first notice is the refusal, with the folder and why.
TEST_F(StartCleanUp, SaysARefusedLockAtStart)
{
    AppPaths::removeFoldersLeftEmpty();
    const QString root = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR")) + QStringLiteral("/vantorell");
    QDir(root).removeRecursively();
    ASSERT_EQ(::mkdir(QFile::encodeName(root).constData(), 0700), 0);
    const QByteArray lock = QFile::encodeName(root + QStringLiteral("/vantorell.lock"));
    ASSERT_EQ(::mkfifo(lock.constData(), 0600), 0);

    makeModel();
    EXPECT_EQ(noticeText(), QStringLiteral("Vantorell won’t use the temporary folder “%1” because its lock "
                                           "“vantorell.lock” isn't a regular file.").arg(root));
    EXPECT_TRUE(noticeIsError());
    model.reset();
    ::unlink(lock.constData());
    QDir(root).removeRecursively();
}

} // namespace
