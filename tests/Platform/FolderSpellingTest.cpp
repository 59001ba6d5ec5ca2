// A folder spelt with a "/" at its end, doubled, or as "/": what a run notes as its own there is
// found again by the sweeps and the end's clean-up, whatever spelling either was given.
#include "Platform/AppPaths.h"
#include "Platform/AudioFile.h"
#include "Platform/Text.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

// The spellings of a folder, from its clean path.
QStringList spellingsOf(const QString& folder)
{
    return {folder + u'/', folder + QStringLiteral("//"), folder + QStringLiteral("/./"),
            QFileInfo(folder).absolutePath() + QStringLiteral("//") + QFileInfo(folder).fileName()};
}

void writeFile(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write("RIFF"), 4);
}

// Catches a part name held as ".../Music//.<stem>…part" while the sweep looks up
// ".../Music/.<stem>…part" and so takes the run's own file: under every spelling of the save folder
// the held name is the one the sweep looks up, the file stays while it is held, whichever spelling
// the sweep is given, and goes once it is let go.
TEST(FolderSpelling, APartFileHeldInAFolderSpeltWithASlashIsTheOneTheSweepKeeps)
{
    QTemporaryDir music;
    const QString folder = QDir::cleanPath(music.path());
    for (const QString& spelling : spellingsOf(folder)) {
        SCOPED_TRACE(spelling.toStdString());
        const QString held = AudioFile::holdTemporaryName(spelling, QStringLiteral("Song.wav"));
        EXPECT_EQ(held, QDir(folder).absoluteFilePath(QFileInfo(held).fileName()));
        ASSERT_NO_FATAL_FAILURE(writeFile(held));
        QStringList swept = spellingsOf(folder);
        swept << folder;
        for (const QString& sweptAs : swept)
            EXPECT_EQ(AudioFile::removeLeftovers(sweptAs), 0) << sweptAs.toStdString();
        EXPECT_TRUE(QFileInfo::exists(held));
        AudioFile::releaseTemporaryName(held);
        EXPECT_EQ(AudioFile::removeLeftovers(spelling), 1);
    }
}

// The same for the root folder chosen as the save folder: "/" and a name make "/<name>", as the
// sweep spells it, never "//<name>". Nothing is written there.
TEST(FolderSpelling, APartNameHeldInTheRootFolderIsSpeltAsTheSweepSpellsIt)
{
    for (const QString& spelling : {QStringLiteral("/"), QStringLiteral("//"), QStringLiteral("/./")}) {
        const QString held = AudioFile::holdTemporaryName(spelling, QStringLiteral("Song.wav"));
        EXPECT_EQ(held, QDir(QStringLiteral("/")).absoluteFilePath(QFileInfo(held).fileName())) << spelling.toStdString();
        EXPECT_FALSE(held.startsWith(QStringLiteral("//"))) << held.toStdString();
        AudioFile::releaseTemporaryName(held);
    }
}

// Catches this run's own files and folders in its private folder noted under one spelling and
// looked up under another: a file of its own (ownFile) stays through the sweep and goes at the
// end, and a folder it made (makeOwnFolder) is known as made this run and goes at the end, under
// every spelling of the private folder, given to either side.
TEST(FolderSpelling, OwnFilesAndFoldersAreKnownUnderEverySpellingOfThePrivateFolder)
{
    AppPaths::removeFoldersLeftEmpty();
    const QString root = AppPaths::tempFolder();
    const QRegularExpression temporaryName(Text::uuidPattern() + QStringLiteral("\\.wav"));
    QStringList files;
    QStringList folders;
    for (const QString& spelling : spellingsOf(root)) {
        const QString name = Text::uuidString(QUuid::createUuid());
        const QString file = AppPaths::ownFile(spelling, name + QStringLiteral(".wav"));
        EXPECT_EQ(file, root + u'/' + name + QStringLiteral(".wav")) << spelling.toStdString();
        ASSERT_NO_FATAL_FAILURE(writeFile(file));
        files << file;
        const QString made = spelling + QStringLiteral("/Share-") + name + u'/';
        ASSERT_TRUE(AppPaths::makeOwnFolder(made)) << made.toStdString();
        folders << root + QStringLiteral("/Share-") + name;
        for (const QString& asked : {made, folders.back(), folders.back() + QStringLiteral("//")})
            EXPECT_TRUE(AppPaths::madeThisRun(asked)) << asked.toStdString();
    }
    QStringList swept = spellingsOf(root);
    swept << root;
    for (const QString& spelling : swept)
        EXPECT_EQ(AppPaths::removeFilesLeft(spelling, temporaryName), 0) << spelling.toStdString();
    for (const QString& file : files)
        EXPECT_TRUE(QFileInfo::exists(file)) << "swept: " << file.toStdString();

    AppPaths::removeFoldersLeftEmpty();
    for (const QString& path : files + folders)
        EXPECT_FALSE(QFileInfo::exists(path)) << "left at the end: " << path.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root));
}

} // namespace
