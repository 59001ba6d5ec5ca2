#include "Core/App/AppFixture.h"
#include "Core/Delivery/DragStaging.h"

#include "Audio/EffectSettings.h"
#include "Platform/AppPaths.h"
#include "support/TestPaths.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUrl>

#include <sys/stat.h>

namespace {

QString writeFile(const QString& path, const QByteArray& bytes = "RIFF")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

using TestPaths::bytesOf;
using TestPaths::everything;

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString cacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
}

// A model over a library of its own whose start's sweep runs on a pool the test waits for; the
// handed-out folder starts empty.
class DragHandOut : public AppFixture {
protected:
    QThreadPool sweep;
    void SetUp() override
    {
        AppFixture::SetUp();
        AppPaths::removeFolder(DragStaging::root());
        AppPaths::removeFolder(DragStaging::earlierRoot());
        QFile::remove(DragStaging::earlierRoot());
    }
    AppModel::Services services() override
    {
        AppModel::Services s = AppFixture::services();
        s.sweepPool = &sweep;
        return s;
    }
    // The model made anew, as at the program's next start, with its start's sweep done.
    void restart()
    {
        model.reset();
        makeModel();
        sweep.waitForDone();
    }
    static ino_t inode(const QString& path)
    {
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
    }
};

} // namespace

// Catches handed files kept in the cache (which cleaners empty) or in the library's folder (which
// the library sweeps), and a look-up that makes folders.
TEST(DragStaging, HandedFilesLiveInADataFolderBesideTheLibrary)
{
    EXPECT_EQ(DragStaging::root(), dataFolder() + QStringLiteral("/Vantorell/Dragged"));
    EXPECT_EQ(DragStaging::earlierRoot(), cacheFolder() + QStringLiteral("/Vantorell/Drag"));
    const auto place = DragStaging::place("sound", QStringLiteral("Door"), QStringLiteral("wav"));
    ASSERT_TRUE(place);
    EXPECT_FALSE(place->ready);
    EXPECT_TRUE(place->path.startsWith(DragStaging::root() + u'/'));
    EXPECT_FALSE(place->path.startsWith(AppPaths::libraryFolder() + u'/'));
    EXPECT_FALSE(place->path.startsWith(cacheFolder() + u'/'));
    EXPECT_FALSE(QFileInfo::exists(DragStaging::root()));
    EXPECT_FALSE(QFileInfo::exists(DragStaging::earlierRoot()));
}

// Catches a name that changes between runs (the same drag would hand a new copy), two contents
// sharing a folder, an unsafe name reaching the file system, and an extension from outside
// leading the path out of its folder.
TEST(DragStaging, PlaceIsOneFolderPerIdentity)
{
    const auto door = DragStaging::place("sound A", QStringLiteral("Door"), QStringLiteral("wav"));
    ASSERT_TRUE(door);
    EXPECT_EQ(DragStaging::place("sound A", QStringLiteral("Door"), QStringLiteral("wav"))->path, door->path);
    const QFileInfo info(door->path);
    EXPECT_EQ(QFileInfo(info.absolutePath()).absolutePath(), DragStaging::root());
    EXPECT_EQ(info.dir().dirName().size(), 32);
    EXPECT_EQ(info.fileName(), QStringLiteral("Door.wav"));

    const auto other = DragStaging::place("sound B", QStringLiteral("Door"), QStringLiteral("wav"));
    ASSERT_TRUE(other);
    EXPECT_NE(QFileInfo(other->path).absolutePath(), info.absolutePath());
    const auto renamed = DragStaging::place("sound A", QStringLiteral("Rain/Thunder"), QStringLiteral("WAV"));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(QFileInfo(renamed->path).absolutePath(), info.absolutePath());
    EXPECT_EQ(QFileInfo(renamed->path).fileName(), QStringLiteral("Rain-Thunder.WAV"));

    for (const QString& ext : {QStringLiteral("../../../../x"), QStringLiteral("wav/../../y"), QStringLiteral("wav/x"),
             QStringLiteral("wavefm"), QStringLiteral("w v"), QStringLiteral("\u00E9")}) {
        QString error;
        EXPECT_FALSE(DragStaging::place("sound A", QStringLiteral("Name"), ext, &error)) << qPrintable(ext);
        EXPECT_EQ(error, QStringLiteral("Invalid argument")) << qPrintable(ext);
    }
    for (const QString& ext : {QStringLiteral("m4a"), QStringLiteral("AIFF"), QString()})
        EXPECT_TRUE(DragStaging::place("sound A", QStringLiteral("Name"), ext)) << qPrintable(ext);
}

// Catches the drop target mistaking outside files (including sibling folders whose names start
// like the handed-out folders') for the program's own drag, or missing a file handed out by this
// version or by an earlier one.
TEST(DragStaging, DraggingFromAppRecognisesHandedFilesOfBothFolders)
{
    const auto place = DragStaging::place("mine", QStringLiteral("Mine"), QStringLiteral("wav"));
    ASSERT_TRUE(place);
    const QString* handed = &place->path;
    writeFile(*handed);
    const QString earlier = writeFile(DragStaging::earlierRoot() + QStringLiteral("/5E0C4A7B-91D2-4F3E-8A6B-2C7D9E1F0A35/Old.wav"));
    const QString siblings[] = {writeFile(DragStaging::root() + QStringLiteral("-other/x.wav")),
                                writeFile(DragStaging::earlierRoot() + QStringLiteral("-other/x.wav"))};
    const QString outside = writeFile(dataFolder() + QStringLiteral("/elsewhere/other.wav"));
    const QString viaDots = DragStaging::root() + QStringLiteral("/../Dragged/")
        + QFileInfo(QFileInfo(*handed).absolutePath()).fileName() + QStringLiteral("/Mine.wav");

    struct Case {
        const char* what;
        QList<QUrl> urls;
        bool expected;
    };
    const Case cases[] = {
        {"handed file", {QUrl::fromLocalFile(*handed)}, true},
        {"handed file after an outside one", {QUrl::fromLocalFile(outside), QUrl::fromLocalFile(*handed)}, true},
        {"handed file named through ..", {QUrl::fromLocalFile(viaDots)}, true},
        {"file an earlier version handed", {QUrl::fromLocalFile(earlier)}, true},
        {"file elsewhere", {QUrl::fromLocalFile(outside)}, false},
        {"sibling of the folder", {QUrl::fromLocalFile(siblings[0])}, false},
        {"sibling of the earlier folder", {QUrl::fromLocalFile(siblings[1])}, false},
        {"web URL", {QUrl(QStringLiteral("https://example.com") + *handed)}, false},
        {"no URLs", {}, false},
    };
    for (const Case& c : cases) {
        QMimeData data;
        data.setUrls(c.urls);
        EXPECT_EQ(DragStaging::draggingFromApp(&data), c.expected) << c.what;
    }
    QMimeData text;
    text.setText(*handed);
    EXPECT_FALSE(DragStaging::draggingFromApp(&text));
    EXPECT_FALSE(DragStaging::draggingFromApp(nullptr));
}

// Catches a drag that hands a new copy each time (the folder grows with every drag), one that
// writes over a handed file the user's editor may have changed, and a start that removes handed
// files: the same sound dragged alone, among others, and after a restart hands the one file it
// handed first, as it is now.
TEST_F(DragHandOut, ASoundDraggedAgainHandsTheSameFileAsItIs)
{
    const SoundItem door = addSound(QStringLiteral("Door: front"));
    const SoundItem bell = addSound(QStringLiteral("Bell"));
    makeModel();
    const auto handed = [&](const SoundItem& item) { return dragged({item}).urls.value(0).toLocalFile(); };
    const QString first = handed(door);
    ASSERT_TRUE(first.startsWith(DragStaging::root() + u'/')) << first.toStdString();
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("Door- front.wav"));
    EXPECT_EQ(bytesOf(first), bytesOf(library->filePath(door)));

    writeFile(first, "changed by the user's editor");
    const ino_t handedInode = inode(first);
    EXPECT_EQ(handed(door), first);
    const auto both = dragged({bell, door});
    ASSERT_EQ(both.urls.size(), 2);
    EXPECT_EQ(both.urls[1].toLocalFile(), first);
    restart();
    EXPECT_EQ(handed(door), first);
    EXPECT_EQ(bytesOf(first), QByteArray("changed by the user's editor"));
    EXPECT_EQ(inode(first), handedInode);
    QStringList expected;
    for (const QUrl& url : both.urls) {
        const QString relative = QDir(DragStaging::root()).relativeFilePath(url.toLocalFile());
        expected << relative << QFileInfo(relative).path();
    }
    expected.sort();
    EXPECT_EQ(everything(DragStaging::root()), expected) << "a copy more, or a temporary file left";
}

// Catches parts handed anew on every drag, or handed as the same file though their range or
// effects changed, and a temporary file left beside them.
TEST_F(DragHandOut, PartsAreHandedOncePerRangeAndEffects)
{
    addSound(QStringLiteral("Long tone"), 1.0);
    makeModel();
    parts = {{0.1, 0.4, QStringLiteral("Hit")}, {0.5, 0.9, QStringLiteral("Whoosh")}};
    EffectSettings reversed;
    reversed.reverse = true;
    model->editor().setEffects(reversed);
    const auto first = draggedParts();
    ASSERT_EQ(first.urls.size(), 2);
    EXPECT_EQ(first.urls[0].fileName(), QStringLiteral("Long tone \u2013 Hit.wav"));
    EXPECT_NE(QFileInfo(first.urls[0].toLocalFile()).path(), QFileInfo(first.urls[1].toLocalFile()).path());
    const QByteArray hit = bytesOf(first.urls[0].toLocalFile());
    EXPECT_GT(hit.size(), 44);
    restart();
    parts = {{0.1, 0.4, QStringLiteral("Hit")}, {0.5, 0.9, QStringLiteral("Whoosh")}};
    model->editor().setEffects(reversed);
    EXPECT_EQ(draggedParts().urls, first.urls);
    EXPECT_EQ(bytesOf(first.urls[0].toLocalFile()), hit);

    struct Case {
        const char* what;
        double end;
        bool reverse;
    };
    for (const Case& c : {Case{"another range", 0.45, true}, Case{"other effects", 0.4, false}}) {
        parts = {{0.1, c.end, QStringLiteral("Hit")}, {0.5, 0.9, QStringLiteral("Whoosh")}};
        EffectSettings fx;
        fx.reverse = c.reverse;
        model->editor().setEffects(fx);
        const auto other = draggedParts();
        ASSERT_EQ(other.urls.size(), 2) << c.what;
        EXPECT_NE(other.urls[0], first.urls[0]) << c.what;
        EXPECT_EQ(other.urls[0].fileName(), first.urls[0].fileName()) << c.what;
        EXPECT_EQ(other.urls[1] == first.urls[1], c.reverse) << c.what;
    }
    EXPECT_TRUE(QDir(DragStaging::root()).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "a temporary file left";
    EXPECT_EQ(bytesOf(first.urls[0].toLocalFile()), hit);
}

// Catches a start that empties the drag folders (a video editor's project links their files) or
// follows a link there to the user's own folder, and one that leaves a partial file a killed run
// was writing: the start removes that and nothing else.
TEST_F(DragHandOut, AStartRemovesOnlyWhatAKilledRunWasWriting)
{
    const QString handed = writeFile(DragStaging::root() + QStringLiteral("/0123456789abcdef0123456789abcdef/Door.wav"));
    const QString partial =
        writeFile(DragStaging::root() + QStringLiteral("/.5E0C4A7B-91D2-4F3E-8A6B-2C7D9E1F0A35.wav.vantorell-2147483647-1a.part"));
    const QString earlier = writeFile(DragStaging::earlierRoot() + QStringLiteral("/5E0C4A7B-91D2-4F3E-8A6B-2C7D9E1F0A35/Old.wav"));
    makeModel();
    sweep.waitForDone();
    EXPECT_FALSE(QFileInfo::exists(partial));
    EXPECT_EQ(everything(DragStaging::root()), QStringList({QStringLiteral("0123456789abcdef0123456789abcdef"),
                                                            QStringLiteral("0123456789abcdef0123456789abcdef/Door.wav")}));
    EXPECT_EQ(bytesOf(handed), QByteArray("RIFF"));
    EXPECT_EQ(bytesOf(earlier), QByteArray("RIFF"));

    // The earlier folder a link to a folder of the user's.
    model.reset();
    AppPaths::removeFolder(DragStaging::earlierRoot());
    const QString own = dir.filePath(QStringLiteral("Projects"));
    writeFile(own + QStringLiteral("/score.wav"));
    writeFile(own + QStringLiteral("/Takes/take 1.wav"));
    ASSERT_TRUE(QFile::link(own, DragStaging::earlierRoot()));
    restart();
    EXPECT_TRUE(QFileInfo(DragStaging::earlierRoot()).isSymLink());
    EXPECT_EQ(everything(own), QStringList({QStringLiteral("Takes"), QStringLiteral("Takes/take 1.wav"),
                                            QStringLiteral("score.wav")}));
}
