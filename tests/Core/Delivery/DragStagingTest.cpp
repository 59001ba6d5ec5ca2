#include "Core/App/AppFixture.h"
#include "Core/Delivery/DragStaging.h"

#include "Audio/EffectSettings.h"
#include "Platform/AppPaths.h"
#include "Platform/AudioFile.h"
#include "support/OtherUser.h"
#include "support/TestPaths.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QScopeGuard>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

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

struct stat statOf(const QString& path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info;
}

// Waits until the file system's clock reads later than the change time of path, so that a change
// made next is told from the write before it however fast it comes: the clock moves in ticks of a
// few milliseconds, and a change within the same tick keeps the change time.
void passTheClock(const QString& path)
{
    const struct timespec past = statOf(path).st_ctim;
    const QByteArray probe = QFile::encodeName(dataFolder() + QStringLiteral("/clock-probe"));
    QDir().mkpath(dataFolder());
    for (;;) {
        const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        struct stat now {};
        const bool read = fd >= 0 && ::write(fd, "x", 1) == 1 && ::fstat(fd, &now) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!read || now.st_ctim.tv_sec > past.tv_sec
            || (now.st_ctim.tv_sec == past.tv_sec && now.st_ctim.tv_nsec > past.tv_nsec))
            break;
    }
    ::unlink(probe.constData());
}

// Writes bytes over the file at path in place (same inode, from its start) and sets its
// modification time back to what it was, as an editor that keeps the time does.
void rewriteInPlace(const QString& path, const QByteArray& bytes)
{
    const struct stat before = statOf(path);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0), bytes.size());
    const struct timespec times[] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
}

// A file handed as a drag hands it: written at the free place for identity, then recorded.
QString handOne(const QByteArray& identity, const QByteArray& bytes = "RIFF handed")
{
    const auto place = DragStaging::place(identity, QStringLiteral("Door"), QStringLiteral("wav"));
    if (!place || place->ready)
        return {};
    writeFile(place->path, bytes);
    return DragStaging::recordWritten(place->path, identity) ? place->path : QString();
}

// The one record in the folder of path.
QString recordBeside(const QString& path)
{
    const QStringList records = QDir(QFileInfo(path).path())
                                    .entryList({QStringLiteral(".vantorell-handed-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
    return records.size() == 1 ? QFileInfo(path).dir().filePath(records.first()) : QString();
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
    // The file a drag of item alone hands.
    QString handed(const SoundItem& item) { return dragged({item}).urls.value(0).toLocalFile(); }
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

// Catches a handed file that is handed again after it changed in any way (the next project would
// get the user's edit, an empty file or another sound in place of the library's), one handed anew
// while unchanged, a look-up that touches the changed file or follows a link at it or at its
// record, and a fresh copy that goes over the changed one: each change leaves the file as it is and
// gives the next free name, whose own copy is then handed again.
TEST(DragStaging, AHandedFileIsHandedAgainOnlyWhileItIsAsWritten)
{
    struct Change {
        const char* what;
        std::function<void(const QString& handed)> apply;
    };
    const QString elsewhere = writeFile(dataFolder() + QStringLiteral("/elsewhere/other.wav"), "RIFF handed");
    const Change changes[] = {
        {"rewritten in place, same size, time set back", [](const QString& handed) { rewriteInPlace(handed, "RIFF HANDED"); }},
        {"emptied", [](const QString& handed) { QFile(handed).resize(0); }},
        {"mode changed only", [](const QString& handed) { ::chmod(QFile::encodeName(handed).constData(), 0444); }},
        {"a second name made for it",
         [](const QString& handed) {
             ::link(QFile::encodeName(handed).constData(), QFile::encodeName(handed + QStringLiteral(".linked")).constData());
         }},
        {"replaced by a file of the same bytes and times",
         [](const QString& handed) {
             const struct stat before = statOf(handed);
             const QString copy = writeFile(handed + QStringLiteral(".new"), bytesOf(handed));
             const struct timespec times[] = {before.st_atim, before.st_mtim};
             ::utimensat(AT_FDCWD, QFile::encodeName(copy).constData(), times, 0);
             QFile::remove(handed);
             QFile::rename(copy, handed);
         }},
        {"replaced by a link to a file of the same bytes",
         [&elsewhere](const QString& handed) {
             QFile::remove(handed);
             QFile::link(elsewhere, handed);
         }},
        {"replaced by a folder",
         [](const QString& handed) {
             QFile::remove(handed);
             QDir().mkdir(handed);
         }},
        {"replaced by a pipe",
         [](const QString& handed) {
             QFile::remove(handed);
             ::mkfifo(QFile::encodeName(handed).constData(), 0600);
         }},
        {"removed", [](const QString& handed) { QFile::remove(handed); }},
        {"its record replaced by a link to a copy of it",
         [](const QString& handed) {
             const QString record = recordBeside(handed);
             const QString copy = writeFile(dataFolder() + QStringLiteral("/elsewhere/record"), bytesOf(record));
             QFile::remove(record);
             QFile::link(copy, record);
         }},
        {"its record emptied", [](const QString& handed) { QFile(recordBeside(handed)).resize(0); }},
        {"its record removed", [](const QString& handed) { QFile::remove(recordBeside(handed)); }},
    };
    for (const Change& change : changes) {
        const QByteArray identity = change.what;
        const QString handed = handOne(identity);
        ASSERT_FALSE(handed.isEmpty()) << change.what;
        EXPECT_EQ(QFileInfo(handed).fileName(), QStringLiteral("Door.wav"));
        for (int again = 0; again < 2; ++again) {
            const auto same = DragStaging::place(identity, QStringLiteral("Door"), QStringLiteral("wav"));
            ASSERT_TRUE(same) << change.what;
            EXPECT_TRUE(same->ready) << change.what;
            EXPECT_EQ(same->path, handed) << change.what;
        }

        passTheClock(handed);
        change.apply(handed);
        const QStringList before = everything(QFileInfo(handed).path());
        const struct stat changed = statOf(handed);
        const QByteArray changedBytes = QFileInfo(handed).isFile() ? bytesOf(handed) : QByteArray();
        const auto fresh = DragStaging::place(identity, QStringLiteral("Door"), QStringLiteral("wav"));
        ASSERT_TRUE(fresh) << change.what;
        EXPECT_FALSE(fresh->ready) << change.what;
        EXPECT_EQ(QFileInfo(fresh->path).fileName(), QStringLiteral("Door 2.wav")) << change.what;
        EXPECT_EQ(QFileInfo(fresh->path).path(), QFileInfo(handed).path()) << change.what;
        EXPECT_EQ(everything(QFileInfo(handed).path()), before) << change.what;
        const struct stat after = statOf(handed);
        EXPECT_EQ(after.st_ino, changed.st_ino) << change.what;
        EXPECT_EQ(after.st_ctim.tv_sec, changed.st_ctim.tv_sec) << change.what;
        EXPECT_EQ(after.st_ctim.tv_nsec, changed.st_ctim.tv_nsec) << change.what;
        if (QFileInfo(handed).isFile()) {
            EXPECT_EQ(bytesOf(handed), changedBytes) << change.what;
        }

        // The fresh copy beside it is the one handed from then on.
        writeFile(fresh->path, "RIFF handed");
        ASSERT_TRUE(DragStaging::recordWritten(fresh->path, identity)) << change.what;
        const auto next = DragStaging::place(identity, QStringLiteral("Door"), QStringLiteral("wav"));
        ASSERT_TRUE(next) << change.what;
        EXPECT_TRUE(next->ready) << change.what;
        EXPECT_EQ(next->path, fresh->path) << change.what;
    }
}

// Catches a file another running copy is still moving into place (not yet recorded) taken for a
// free name or handed before it is whole, a file of an earlier version's (never recorded) handed
// as the program's, and a lower-numbered file the user removed turning its name free again (the
// next file there would be taken for the one the project lost).
TEST(DragStaging, OnlyRecordedFilesAreHandedAndOnlyUntakenNamesAreFree)
{
    const auto first = DragStaging::place("two copies", QStringLiteral("Door"), QStringLiteral("wav"));
    ASSERT_TRUE(first && !first->ready);
    writeFile(first->path, "RIFF the other copy's");
    const auto meanwhile = DragStaging::place("two copies", QStringLiteral("Door"), QStringLiteral("wav"));
    ASSERT_TRUE(meanwhile);
    EXPECT_FALSE(meanwhile->ready);
    EXPECT_EQ(QFileInfo(meanwhile->path).fileName(), QStringLiteral("Door 2.wav"));
    ASSERT_TRUE(DragStaging::recordWritten(first->path, "two copies"));
    const auto recorded = DragStaging::place("two copies", QStringLiteral("Door"), QStringLiteral("wav"));
    ASSERT_TRUE(recorded);
    EXPECT_TRUE(recorded->ready);
    EXPECT_EQ(recorded->path, first->path);

    // Numbered files: the lowest one still as written is handed, wherever the gaps are.
    const QByteArray identity = "numbered";
    const QString one = handOne(identity);
    passTheClock(one);
    rewriteInPlace(one, "RIFF HANDED");
    const auto second = DragStaging::place(identity, QStringLiteral("Door"), QStringLiteral("wav"));
    ASSERT_TRUE(second && !second->ready);
    writeFile(second->path, "RIFF handed");
    ASSERT_TRUE(DragStaging::recordWritten(second->path, identity));
    const QString folder = QFileInfo(one).path();
    const QString seventh = writeFile(folder + QStringLiteral("/Door 7.wav"), "RIFF handed");
    ASSERT_TRUE(DragStaging::recordWritten(seventh, identity));
    QFile::remove(one);
    QFile::remove(second->path);
    const auto kept = DragStaging::place(identity, QStringLiteral("Door"), QStringLiteral("wav"));
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->ready);
    EXPECT_EQ(kept->path, seventh);
    QFile::remove(seventh);
    const auto free = DragStaging::place(identity, QStringLiteral("Door"), QStringLiteral("wav"));
    ASSERT_TRUE(free);
    EXPECT_FALSE(free->ready);
    EXPECT_EQ(QFileInfo(free->path).fileName(), QStringLiteral("Door 3.wav"));

    // A file an earlier version handed there, with no record.
    const auto earlier = DragStaging::place("earlier", QStringLiteral("Door"), QStringLiteral("wav"));
    ASSERT_TRUE(earlier);
    writeFile(earlier->path);
    const auto beside = DragStaging::place("earlier", QStringLiteral("Door"), QStringLiteral("wav"));
    ASSERT_TRUE(beside);
    EXPECT_FALSE(beside->ready);
    EXPECT_EQ(QFileInfo(beside->path).fileName(), QStringLiteral("Door 2.wav"));
    EXPECT_EQ(bytesOf(earlier->path), QByteArray("RIFF"));
}

// Catches a record written through a link (at the file, at its folder or at the record's own
// name), one that replaces what is at its name, a look-up that follows a link put at the handed
// folder (or fails for good there), and a temporary file left after a failure.
TEST(DragStaging, RecordsAndLookUpsNeverFollowLinksNorReplace)
{
    const QString outside = writeFile(dataFolder() + QStringLiteral("/elsewhere/Door.wav"));
    const auto place = DragStaging::place("linked", QStringLiteral("Door"), QStringLiteral("wav"));
    ASSERT_TRUE(place);
    QDir().mkpath(QFileInfo(place->path).path());
    ASSERT_TRUE(QFile::link(outside, place->path));
    QString error;
    EXPECT_FALSE(DragStaging::recordWritten(place->path, "linked", &error));
    EXPECT_EQ(error, QStringLiteral("Invalid argument"));
    EXPECT_FALSE(DragStaging::recordWritten(place->path + QStringLiteral(".missing"), "linked", &error));
    EXPECT_EQ(error, QStringLiteral("No such file or directory"));

    // Something of the user's at the record's name stays as it is.
    const QString handed = handOne("taken");
    const QString record = recordBeside(handed);
    QFile::remove(record);
    writeFile(record, "the user's");
    EXPECT_FALSE(DragStaging::recordWritten(handed, "taken", &error));
    EXPECT_EQ(error, QStringLiteral("File exists"));
    EXPECT_EQ(bytesOf(record), QByteArray("the user's"));
    EXPECT_FALSE(DragStaging::place("taken", QStringLiteral("Door"), QStringLiteral("wav"))->ready);

    // The handed folder itself a link to a folder of the user's: never looked into, a folder
    // beside it used instead.
    const auto folder = DragStaging::place("folder linked", QStringLiteral("Door"), QStringLiteral("wav"));
    ASSERT_TRUE(folder);
    const QString own = QFileInfo(outside).path();
    ASSERT_TRUE(QDir().mkpath(DragStaging::root()));
    ASSERT_TRUE(QFile::link(own, QFileInfo(folder->path).path()));
    const auto beside = DragStaging::place("folder linked", QStringLiteral("Door"), QStringLiteral("wav"), &error);
    ASSERT_TRUE(beside) << qPrintable(error);
    EXPECT_FALSE(beside->ready);
    EXPECT_EQ(beside->path, QFileInfo(folder->path).path() + QStringLiteral("-2/Door.wav"));
    EXPECT_FALSE(DragStaging::recordWritten(folder->path, "folder linked", &error));
    EXPECT_EQ(error, QStringLiteral("Not a directory"));
    EXPECT_EQ(QDir(DragStaging::root()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList())
        << "a temporary record left";
}

// Catches a copy of a library file handed again after the file was rewritten in place (an outside
// editor's save of the same size, its time set back): the drag would hand the earlier sound.
TEST(DragStaging, SourceIdentityChangesWithTheFileInPlace)
{
    const QString file = writeFile(dataFolder() + QStringLiteral("/Library/tone.wav"), "RIFF 330 Hz");
    const QJsonObject first = DragStaging::sourceIdentity(file);
    EXPECT_EQ(DragStaging::sourceIdentity(file), first);
    const QString link = dataFolder() + QStringLiteral("/Library/link.wav");
    ASSERT_TRUE(QFile::link(file, link));
    EXPECT_EQ(DragStaging::sourceIdentity(link), first) << "the identity of what a read gets";
    passTheClock(file);
    rewriteInPlace(file, "RIFF 880 Hz");
    const QJsonObject second = DragStaging::sourceIdentity(file);
    EXPECT_NE(second, first);
    EXPECT_EQ(second.value(QStringLiteral("size")), first.value(QStringLiteral("size")));
    EXPECT_EQ(second.value(QStringLiteral("modified")), first.value(QStringLiteral("modified")));
    try {
        DragStaging::sourceIdentity(file + QStringLiteral(".gone"));
        ADD_FAILURE() << "no error for a missing file";
    } catch (const AudioFileError& error) {
        EXPECT_EQ(error.kind(), AudioFileError::Kind::readFailed);
        EXPECT_TRUE(error.sentence().contains(QStringLiteral("No such file or directory"))) << error.sentence().toStdString();
    }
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
// hands again a handed file the user's editor changed (the next project would get the edit, not
// the sound), one that writes over or removes that file, and a start that forgets what was
// handed: the same sound dragged alone, among others, and after a restart hands the file it
// handed first while that is as written; once it changed, a fresh copy beside it, from then on.
TEST_F(DragHandOut, ASoundDraggedAgainHandsTheSameFileWhileItIsAsWritten)
{
    const SoundItem door = addSound(QStringLiteral("Door: front"));
    const SoundItem bell = addSound(QStringLiteral("Bell"));
    makeModel();
    const QString first = handed(door);
    ASSERT_TRUE(first.startsWith(DragStaging::root() + u'/')) << first.toStdString();
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("Door- front.wav"));
    const QByteArray sound = bytesOf(library->filePath(door));
    EXPECT_EQ(bytesOf(first), sound);
    EXPECT_EQ(handed(door), first);
    const auto both = dragged({bell, door});
    ASSERT_EQ(both.urls.size(), 2);
    EXPECT_EQ(both.urls[1].toLocalFile(), first);
    restart();
    EXPECT_EQ(handed(door), first);

    writeFile(first, "changed by the user's editor");
    const ino_t handedInode = inode(first);
    const QString fresh = handed(door);
    EXPECT_EQ(QFileInfo(fresh).fileName(), QStringLiteral("Door- front 2.wav"));
    EXPECT_EQ(QFileInfo(fresh).path(), QFileInfo(first).path());
    EXPECT_EQ(bytesOf(fresh), sound);
    restart();
    EXPECT_EQ(handed(door), fresh);
    EXPECT_EQ(dragged({bell, door}).urls, QList<QUrl>({both.urls[0], QUrl::fromLocalFile(fresh)}));
    EXPECT_EQ(bytesOf(first), QByteArray("changed by the user's editor"));
    EXPECT_EQ(inode(first), handedInode);
    QStringList expected;
    for (const QString& file : {both.urls[0].toLocalFile(), first, fresh}) {
        const QString relative = QDir(DragStaging::root()).relativeFilePath(file);
        expected << relative << QFileInfo(relative).path();
    }
    expected.removeDuplicates();
    expected.sort();
    const QStringList all = everything(DragStaging::root());
    EXPECT_EQ(all.filter(QStringLiteral("/.vantorell-handed-")).size(), 3) << "a record for each file written";
    QStringList handed = all;
    handed.removeIf([](const QString& name) { return name.contains(QStringLiteral("/.vantorell-handed-")); });
    EXPECT_EQ(handed, expected) << "a copy more, or a temporary file left";
}

// Catches a drag that hands the earlier copy of a library sound rewritten in place since (an
// outside editor's save of the same size with its time kept), as a sound or as parts: the project
// would get the earlier sound while the program plays the new one. The earlier copy stays.
TEST_F(DragHandOut, ASoundChangedInTheLibraryIsHandedAnew)
{
    const SoundItem tone = addSound(QStringLiteral("Long tone"), 1.0);
    makeModel();
    parts = {{0.1, 0.4, QStringLiteral("Hit")}};
    const QString first = handed(tone);
    const QList<QUrl> firstParts = draggedParts().urls;
    ASSERT_EQ(firstParts.size(), 1);
    const QByteArray earlier = bytesOf(first);
    const QByteArray earlierPart = bytesOf(firstParts[0].toLocalFile());

    const QString file = library->filePath(tone);
    QByteArray changed = bytesOf(file);
    ASSERT_EQ(changed, earlier);
    for (qsizetype i = 44; i < changed.size(); ++i)
        changed[i] = char(~changed[i]);
    passTheClock(file);
    rewriteInPlace(file, changed);
    restart();
    parts = {{0.1, 0.4, QStringLiteral("Hit")}};
    const QString second = handed(tone);
    EXPECT_NE(QFileInfo(second).path(), QFileInfo(first).path());
    EXPECT_EQ(QFileInfo(second).fileName(), QStringLiteral("Long tone.wav"));
    EXPECT_EQ(bytesOf(second), changed);
    const QList<QUrl> secondParts = draggedParts().urls;
    ASSERT_EQ(secondParts.size(), 1);
    EXPECT_NE(secondParts[0], firstParts[0]);
    EXPECT_EQ(bytesOf(first), earlier);
    EXPECT_EQ(bytesOf(firstParts[0].toLocalFile()), earlierPart);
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
    // Another user's file of the same pattern, in a drag folder the group may write, is hers.
    const QString hers =
        writeFile(DragStaging::root() + QStringLiteral("/.6F1D5B8C-A2E3-4F4A-9B7C-3D8EAF2B1C46.wav.vantorell-2147483647-1b.part"));
    const bool shared = ::geteuid() == 0;
    if (shared) {
        ASSERT_EQ(::chown(QFile::encodeName(hers).constData(), 65534, 65534), 0);
        ::chmod(QFile::encodeName(DragStaging::root()).constData(), 0775);
    } else {
        QFile::remove(hers);
    }
    makeModel();
    sweep.waitForDone();
    EXPECT_FALSE(QFileInfo::exists(partial));
    if (shared) {
        EXPECT_EQ(bytesOf(hers), QByteArray("RIFF")) << "another user's file was taken";
        QFile::remove(hers);
    }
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

namespace {

// What is at a path as the system keeps it, and its bytes where it is a file: it must stay so.
struct Kept {
    bool operator==(const Kept&) const = default;
    bool there = false;
    mode_t mode = 0;
    uid_t owner = 0;
    ino_t inode = 0;
    long changedSeconds = 0;
    long changedNanoseconds = 0;
    QByteArray bytes;
};

Kept keptOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return Kept{true, info.st_mode, info.st_uid, info.st_ino, long(info.st_ctim.tv_sec), long(info.st_ctim.tv_nsec),
                S_ISREG(info.st_mode) ? bytesOf(path) : QByteArray()};
}

// Everything under folder (not following links), as it is now.
QList<std::pair<QString, Kept>> keptUnder(const QString& folder)
{
    QList<std::pair<QString, Kept>> all{{QString(), keptOf(folder)}};
    if (QFileInfo(folder).isSymLink() || !QFileInfo(folder).isDir())
        return all;
    for (const QString& name : everything(folder))
        all.append({name, keptOf(QDir(folder).filePath(name))});
    return all;
}

constexpr uid_t anotherUser = 65534;

// The name of the record of the handed file named file.
QString recordNameOf(const QString& file)
{
    return QStringLiteral(".vantorell-handed-")
        + QString::fromLatin1(QCryptographicHash::hash(file.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

} // namespace

// Catches a drag that trusts what another user could have made or written (a member of the group,
// where the umask lets the group write, puts a file and a matching record in the sound's folder:
// the next drag handed the planted file), one that fails for good where a link, a file or a pipe
// stands at the sound's folder ("Not a directory." on every drag), and one that follows, changes
// or removes what it found there. Each planted thing stays exactly as it was; the drag hands a
// fresh copy beside it (the next folder name, or the next file name in a folder of the user's own),
// which the next drag hands again.
TEST_F(DragHandOut, WhatIsNotTheUsersOwnIsLeftAloneAndTheDragWorksBesideIt)
{
    const bool root = ::geteuid() == 0;
    enum class Beside { folder, file };
    struct Plant {
        const char* what;
        bool needsRoot;
        Beside beside;
        // Given the sound's folder and the file handed there, plants what is to be left alone.
        std::function<void(const QString& folder, const QString& file)> apply;
    };
    const auto chown = [](const QString& path) {
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), anotherUser, anotherUser), 0) << qPrintable(path);
    };
    const auto chmod = [](const QString& path, mode_t mode) {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << qPrintable(path);
    };
    // A new record for the file as it is now, as the one who planted it would write it.
    const auto recordAgain = [](const QString& file) {
        const QString record = recordBeside(file);
        const QJsonObject copyOf = QJsonDocument::fromJson(bytesOf(record)).object().value(QStringLiteral("copyOf")).toObject();
        ASSERT_FALSE(copyOf.isEmpty()) << "the record names what it is a copy of";
        QFile::remove(record);
        ASSERT_TRUE(DragStaging::recordWritten(file, QJsonDocument(copyOf).toJson(QJsonDocument::Compact)));
    };
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    const Plant plants[] = {
        {"a link to a folder holding a recorded copy", false, Beside::folder,
         [&](const QString& folder, const QString&) {
             ASSERT_TRUE(QDir().rename(folder, elsewhere));
             ASSERT_TRUE(QFile::link(elsewhere, folder));
         }},
        {"a link to nowhere", false, Beside::folder,
         [&](const QString& folder, const QString&) {
             AppPaths::removeFolder(folder);
             ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/gone"), folder));
         }},
        {"a file", false, Beside::folder,
         [](const QString& folder, const QString&) {
             AppPaths::removeFolder(folder);
             writeFile(folder, "a note");
         }},
        {"a pipe", false, Beside::folder,
         [](const QString& folder, const QString&) {
             AppPaths::removeFolder(folder);
             ASSERT_EQ(::mkfifo(QFile::encodeName(folder).constData(), 0600), 0);
         }},
        {"a folder the group may write", false, Beside::folder,
         [&](const QString& folder, const QString&) { chmod(folder, 0775); }},
        {"a folder others may write", false, Beside::folder,
         [&](const QString& folder, const QString&) { chmod(folder, 0757); }},
        {"a file the group may write", false, Beside::file,
         [&](const QString&, const QString& file) {
             chmod(file, 0664);
             recordAgain(file);
         }},
        {"a record the group may write", false, Beside::file,
         [&](const QString&, const QString& file) { chmod(recordBeside(file), 0664); }},
        {"a folder of another user", true, Beside::folder, [&](const QString& folder, const QString&) { chown(folder); }},
        {"a file of another user", true, Beside::file,
         [&](const QString&, const QString& file) {
             chown(file);
             recordAgain(file);
         }},
        {"a record of another user", true, Beside::file,
         [&](const QString&, const QString& file) { chown(recordBeside(file)); }},
    };
    const SoundItem door = addSound(QStringLiteral("Door"));
    makeModel();
    const QByteArray sound = bytesOf(library->filePath(door));
    int skipped = 0;
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.what);
        if (plant.needsRoot && !root) {
            ++skipped;
            continue;
        }
        AppPaths::removeFolder(DragStaging::root());
        AppPaths::removeFolder(elsewhere);
        const QString first = handed(door);
        ASSERT_FALSE(first.isEmpty());
        ASSERT_EQ(handed(door), first) << "the program's own copy is handed again";
        const QString folder = QFileInfo(first).path();
        plant.apply(folder, first);
        const auto planted = keptUnder(folder);
        const auto linked = keptUnder(elsewhere);

        const QString fresh = handed(door);
        const QString expected = plant.beside == Beside::folder ? folder + QStringLiteral("-2/Door.wav")
                                                                : folder + QStringLiteral("/Door 2.wav");
        EXPECT_EQ(fresh.toStdString(), expected.toStdString());
        EXPECT_EQ(bytesOf(fresh), sound);
        EXPECT_EQ(handed(door), fresh) << "the fresh copy is handed again";
        if (plant.beside == Beside::file) {
            // The planted file and record stay as they were; the fresh copy and its record are new.
            auto now = keptUnder(folder);
            now.removeIf([&](const auto& entry) {
                return entry.first == QStringLiteral("Door 2.wav") || entry.first == recordNameOf(QStringLiteral("Door 2.wav"));
            });
            now[0].second = planted[0].second; // the folder's own times moved with the new names
            EXPECT_EQ(now, planted);
        } else {
            EXPECT_EQ(keptUnder(folder), planted) << "what stood at the folder's name was touched";
        }
        EXPECT_EQ(keptUnder(elsewhere), linked) << "a link was followed";
    }
    if (skipped > 0)
        GTEST_SKIP() << skipped << " cases need root, to give what is planted to another user";
}

// Catches a drag that hands whatever folder bears the name of what is dragged: in a "Dragged" the
// group may write (as an earlier version made it under umask 002), another user moves the folder
// of what is dragged aside and renames one of the user's other handed folders to its name; the
// user's folder, file and record all look as written, but the copy is of something else: the
// sound as it was before its change (330 Hz handed while the library holds 880 Hz), another sound
// of the same name, or the part through other effects. The drag hands a fresh copy of what is
// dragged now, and what she renamed stays as it is. A record an earlier version wrote (naming no
// copied identity) is never handed either, and is no error.
TEST_F(DragHandOut, AFolderRenamedToWhatIsDraggedIsNeverHandedForIt)
{
    const QString other = OtherUser::unavailable();
    // She renames within "Dragged", as a member of its group.
    const auto rename = [&](const QString& from, const QString& to) {
        if (!other.isEmpty()) {
            ASSERT_TRUE(QDir().rename(from, to));
            return;
        }
        QString said;
        ASSERT_EQ(OtherUser::run(QStringLiteral("rename($ARGV[0], $ARGV[1]) or die \"$!\";"), {from, to}, &said), 0)
            << said.toStdString();
    };
    const SoundItem door = addSound(QStringLiteral("Door"), 0.5);
    const SoundItem bell = addSound(QStringLiteral("Bell"), 0.6);
    const SoundItem namesake = addSound(QStringLiteral("Bell"), 0.7);
    const SoundItem tone = addSound(QStringLiteral("Tone"), 1.0);
    makeModel();
    ASSERT_TRUE(QDir().mkpath(DragStaging::root()));
    if (other.isEmpty())
        ASSERT_TRUE(OtherUser::makeGroupFolder(DragStaging::root()));
    else
        ::chmod(QFile::encodeName(DragStaging::root()).constData(), 0775);

    struct Case {
        const char* what;
        // Drags the earlier thing, then what is dragged now (changing it first where it is the
        // same sound); each returns the file handed.
        std::function<QString()> before;
        std::function<QString()> now;
    };
    const QString file = library->filePath(door);
    bool changed = false;
    const auto partThrough = [&](bool reversed) {
        model->setSelection(tone.id);
        parts = {{0.1, 0.4, QStringLiteral("Hit")}};
        EffectSettings fx;
        fx.reverse = reversed;
        model->editor().setEffects(fx);
        return draggedParts().urls.value(0).toLocalFile();
    };
    const Case cases[] = {
        {"the sound as it was before its change", [&] { return handed(door); },
         [&] {
             if (!std::exchange(changed, true)) {
                 QByteArray bytes = bytesOf(file);
                 for (qsizetype i = 44; i < bytes.size(); ++i)
                     bytes[i] = char(~bytes[i]);
                 passTheClock(file);
                 rewriteInPlace(file, bytes);
             }
             return handed(door);
         }},
        {"another sound of the same name", [&] { return handed(bell); }, [&] { return handed(namesake); }},
        {"the part through other effects", [&] { return partThrough(true); }, [&] { return partThrough(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString earlier = c.before();
        ASSERT_FALSE(earlier.isEmpty());
        const QString current = c.now();
        ASSERT_FALSE(current.isEmpty());
        const QString folder = QFileInfo(current).path();
        ASSERT_NE(QFileInfo(earlier).path(), folder);
        const QByteArray wanted = bytesOf(current);
        ASSERT_NE(bytesOf(earlier), wanted);

        rename(folder, folder + QStringLiteral(".aside"));
        rename(QFileInfo(earlier).path(), folder);
        const QString renamed = QDir(folder).filePath(QFileInfo(earlier).fileName());
        const QString itsRecord = QDir(folder).filePath(recordNameOf(QFileInfo(earlier).fileName()));
        const Kept kept = keptOf(renamed);
        const Kept keptRecord = keptOf(itsRecord);
        ASSERT_TRUE(kept.there && keptRecord.there);
        const QString fresh = c.now();
        EXPECT_NE(fresh, renamed);
        EXPECT_EQ(bytesOf(fresh), wanted);
        EXPECT_EQ(keptOf(renamed), kept);
        EXPECT_EQ(keptOf(itsRecord), keptRecord);
        EXPECT_EQ(c.now(), fresh) << "the fresh copy is handed again";
    }

    // A record as an earlier version wrote it: the file's identity alone.
    const QString first = handed(bell);
    const QString record = recordBeside(first);
    QJsonObject earlier = QJsonDocument::fromJson(bytesOf(record)).object();
    ASSERT_TRUE(earlier.contains(QStringLiteral("copyOf")));
    earlier.remove(QStringLiteral("copyOf"));
    QFile::remove(record);
    writeFile(record, QJsonDocument(earlier).toJson(QJsonDocument::Compact));
    const QString beside = handed(bell);
    EXPECT_EQ(beside, QFileInfo(first).path() + QStringLiteral("/Bell 2.wav"));
    EXPECT_EQ(bytesOf(beside), bytesOf(first));
    EXPECT_EQ(handed(bell), beside);
}

// Catches a drag that, where every name the sound's folder may have is taken by what it cannot
// use, fails with a reason the user cannot act on: it says what is in the way and where.
TEST_F(DragHandOut, WhereNoFolderNameIsLeftTheDragSaysWhatIsInTheWay)
{
    const SoundItem door = addSound(QStringLiteral("Door"));
    makeModel();
    const QString folder = QFileInfo(handed(door)).path();
    AppPaths::removeFolder(folder);
    for (const QString& name : {QString(), QStringLiteral("-2"), QStringLiteral("-3"), QStringLiteral("-4"),
                                QStringLiteral("-5"), QStringLiteral("-6"), QStringLiteral("-7"), QStringLiteral("-8"),
                                QStringLiteral("-9")})
        writeFile(folder + name, "a note");
    const QStringList before = everything(DragStaging::root());
    EXPECT_TRUE(dragged({door}).urls.isEmpty());
    const QString hex = QFileInfo(folder).fileName();
    EXPECT_EQ(noticeText(), QStringLiteral("Couldn't prepare \u201CDoor\u201D for dragging: what is at \u201C%1\u201D and at "
                                           "each name beside it, up to \u201C%2-9\u201D, is not a folder of yours that only "
                                           "you can change (a link, a file, or another user\u2019s folder, say). Move those "
                                           "away and drag again.")
                                .arg(folder, hex));
    EXPECT_EQ(everything(DragStaging::root()), before);
}

// Catches the program's own folders, files and records made so that the group may write them
// where the umask lets it (002): a later drag would not trust them and hand a new copy each time.
TEST_F(DragHandOut, UnderAGroupUmaskTheProgramsOwnCopyIsHandedAgain)
{
    const SoundItem door = addSound(QStringLiteral("Door"));
    makeModel();
    const mode_t before = ::umask(002);
    const auto restored = qScopeGuard([before] { ::umask(before); });
    const QString first = handed(door);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(handed(door), first);
    for (const QString& path : {DragStaging::root(), QFileInfo(first).path(), first, recordBeside(first)})
        EXPECT_EQ(statOf(path).st_mode & (S_IWGRP | S_IWOTH), 0u) << qPrintable(path);
}
