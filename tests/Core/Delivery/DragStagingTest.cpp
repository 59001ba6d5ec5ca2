#include "Core/Delivery/DragStaging.h"

#include "Platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

QString writeFile(const QString& path, const QByteArray& bytes = "RIFF")
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

QString stagingRoot()
{
    return QDir::homePath() + QStringLiteral("/cache/Vantorell/Drag");
}

// The staged file's folder must be a fresh UUID-named folder directly in the staging root.
void expectInOwnFolder(const QString& staged)
{
    const QFileInfo info(staged);
    EXPECT_EQ(QFileInfo(info.absolutePath()).absolutePath(), stagingRoot());
    EXPECT_FALSE(QUuid::fromString(info.dir().dirName()).isNull()) << info.dir().dirName().toStdString();
}

class DragStagingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DragStaging::clean();
        ASSERT_TRUE(source.isValid());
    }
    QTemporaryDir source;
};

} // namespace

// Catches a staging root outside the cache folder "Vantorell/Drag".
TEST_F(DragStagingTest, RootIsTheCacheDragFolder)
{
    EXPECT_EQ(DragStaging::root(), stagingRoot());
}

// Catches unsafe names reaching the file system, a changed extension, or a copy with other bytes.
TEST_F(DragStagingTest, StageCopiesUnderTheSafeNameKeepingTheExtension)
{
    const QString library = writeFile(source.filePath(QStringLiteral("8F0C.WAV")), "sound bytes");
    const auto staged = DragStaging::stage(library, QStringLiteral("Rain/Thunder"));
    ASSERT_TRUE(staged);
    EXPECT_EQ(QFileInfo(*staged).fileName(), QStringLiteral("Rain-Thunder.WAV"));
    expectInOwnFolder(*staged);
    QFile f(*staged);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("sound bytes"));
}

// Catches two staged sounds with one name overwriting each other.
TEST_F(DragStagingTest, SameNameTwiceGivesTwoFolders)
{
    const QString library = writeFile(source.filePath(QStringLiteral("a.wav")));
    const auto first = DragStaging::stage(library, QStringLiteral("Door"));
    const auto second = DragStaging::stage(library, QStringLiteral("Door"));
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(QFileInfo(*first).fileName(), QFileInfo(*second).fileName());
    EXPECT_TRUE(QFile::exists(*first) && QFile::exists(*second));
}

// Catches a missing source reported as staged.
TEST_F(DragStagingTest, StageOfAMissingFileGivesNothing)
{
    EXPECT_FALSE(DragStaging::stage(source.filePath(QStringLiteral("gone.wav")), QStringLiteral("Gone")));
    // The folder made before the copy stays behind, empty, until the next clean-up.
    const QStringList folders = QDir(stagingRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1);
    EXPECT_TRUE(QDir(stagingRoot() + u'/' + folders[0]).isEmpty());
}

// Catches reserve creating the file, reusing a folder, or dropping the extension.
TEST_F(DragStagingTest, ReserveGivesAFreeLocationInANewFolder)
{
    const auto a = DragStaging::reserve(QStringLiteral("Cut: 1"), QStringLiteral("wav"));
    const auto b = DragStaging::reserve(QStringLiteral("Cut: 1"), QStringLiteral("wav"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(QFileInfo(*a).fileName(), QStringLiteral("Cut- 1.wav"));
    EXPECT_FALSE(QFile::exists(*a));
    EXPECT_TRUE(QFileInfo(QFileInfo(*a).absolutePath()).isDir());
    EXPECT_NE(QFileInfo(*a).absolutePath(), QFileInfo(*b).absolutePath());
    expectInOwnFolder(*a);
}

// Catches an extension from outside leading the reserved path out of its staging folder.
TEST_F(DragStagingTest, ReserveRefusesExtensionsThatAreNotPlain)
{
    for (const QString& ext : {QStringLiteral("../../../../x"), QStringLiteral("wav/../../y"), QStringLiteral("wav/x"),
             QStringLiteral("wavefm"), QStringLiteral("w v"), QStringLiteral("\u00E9")}) {
        EXPECT_FALSE(DragStaging::reserve(QStringLiteral("Name"), ext)) << qPrintable(ext);
    }
    EXPECT_FALSE(QFileInfo::exists(stagingRoot()) && !QDir(stagingRoot()).isEmpty());
    for (const QString& ext : {QStringLiteral("m4a"), QStringLiteral("AIFF"), QStringLiteral("mp3"), QString()}) {
        const auto path = DragStaging::reserve(QStringLiteral("Name"), ext);
        ASSERT_TRUE(path) << qPrintable(ext);
        expectInOwnFolder(*path);
    }
}

// Catches clean-up leaving staged files behind or failing when there is nothing to clean.
TEST_F(DragStagingTest, CleanEmptiesTheAreaAndToleratesItsAbsence)
{
    ASSERT_TRUE(DragStaging::reserve(QStringLiteral("x"), QStringLiteral("wav")));
    DragStaging::clean();
    EXPECT_FALSE(QFileInfo::exists(stagingRoot()));
    DragStaging::clean();
    EXPECT_FALSE(QFileInfo::exists(stagingRoot()));
}

// Catches the drop target mistaking outside files (including a sibling folder whose name starts
// like the staging folder's) for the program's own drag, or missing a staged file.
TEST_F(DragStagingTest, DraggingFromAppRecognisesOnlyStagedFiles)
{
    const auto staged = DragStaging::reserve(QStringLiteral("Mine"), QStringLiteral("wav"));
    ASSERT_TRUE(staged);
    writeFile(*staged);
    const QString sibling = QDir::homePath() + QStringLiteral("/cache/Vantorell/Drag-other/x.wav");
    QDir().mkpath(QFileInfo(sibling).absolutePath());
    writeFile(sibling);
    const QString outside = writeFile(source.filePath(QStringLiteral("other.wav")));
    const QString viaDots = stagingRoot() + QStringLiteral("/../Drag/") + QFileInfo(QFileInfo(*staged).absolutePath()).fileName()
        + QStringLiteral("/Mine.wav");

    struct Case {
        const char* what;
        QList<QUrl> urls;
        bool expected;
    };
    const Case cases[] = {
        {"staged file", {QUrl::fromLocalFile(*staged)}, true},
        {"staged file after an outside one", {QUrl::fromLocalFile(outside), QUrl::fromLocalFile(*staged)}, true},
        {"staged file named through ..", {QUrl::fromLocalFile(viaDots)}, true},
        {"file elsewhere", {QUrl::fromLocalFile(outside)}, false},
        {"sibling folder with a longer name", {QUrl::fromLocalFile(sibling)}, false},
        {"web URL", {QUrl(QStringLiteral("https://example.com") + stagingRoot())}, false},
        {"no URLs", {}, false},
    };
    for (const Case& c : cases) {
        QMimeData data;
        data.setUrls(c.urls);
        EXPECT_EQ(DragStaging::draggingFromApp(&data), c.expected) << c.what;
    }
    QMimeData text;
    text.setText(*staged);
    EXPECT_FALSE(DragStaging::draggingFromApp(&text));
    EXPECT_FALSE(DragStaging::draggingFromApp(nullptr));
}
