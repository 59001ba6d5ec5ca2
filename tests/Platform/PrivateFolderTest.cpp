// Which folder the program takes for its private temporary folder, and what it may remove from
// the folders it hands to the user.
#include "Platform/AppPaths.h"
#include "Platform/Text.h"
#include "support/OtherCopy.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString uuid()
{
    return Text::uuidString(QUuid::createUuid());
}

void writeFile(const QString& path, const QByteArray& bytes = "RIFF")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

void setMode(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

mode_t modeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Everything under a folder, hidden names too, one line each: its path, mode and bytes. What
// "left exactly as it is" compares.
std::string snapshot(const QString& folder)
{
    QStringList lines;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    for (QString path = folder; !path.isEmpty(); path = it.hasNext() ? it.next() : QString()) {
        QFile file(path);
        const bool isFile = QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly);
        lines << QStringLiteral("%1 %2 %3").arg(path.mid(folder.size()), QString::number(modeOf(path), 8),
                                                 QString::fromUtf8(isFile ? file.readAll() : QByteArray()));
    }
    lines.sort();
    return lines.join(u'\n').toStdString();
}

// The names directly in a folder, hidden ones too, as one line.
std::string namesIn(const QString& folder)
{
    return QDir(folder)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)
        .join(QStringLiteral(" | "))
        .toStdString();
}

// The program's own file patterns, as its sweeps pass them.
const QRegularExpression& temporaryName()
{
    static const QRegularExpression pattern(
        QStringLiteral("(render-)?[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}(\\.[A-Za-z0-9]{1,10})?"));
    return pattern;
}

// A run with its own runtime folder (mode 0700), as a session gives one; the private folder is
// "vantorell" in it.
class PrivateFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppPaths::removeFoldersLeftEmpty(); // what earlier tests used is no longer this run's
        saved_ = qgetenv("XDG_RUNTIME_DIR");
        setMode(runtime_.path(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
    }
    void TearDown() override
    {
        AppPaths::removeFoldersLeftEmpty();
        qputenv("XDG_RUNTIME_DIR", saved_);
    }
    QString at(const QString& name) const { return runtime_.filePath(name); }

    QTemporaryDir runtime_;
    QByteArray saved_;
};

struct OthersFolder {
    const char* name;
    mode_t mode;
    // Relative to the folder; a name ending in '/' is a folder, one ending in '@' a link (by the
    // name before it) to a file elsewhere.
    std::vector<QString> holds;
};

// Makes what the names say in folder (see OthersFolder).
void fill(const QString& folder, const std::vector<QString>& holds)
{
    for (const QString& name : holds) {
        const QString path = folder + u'/' + name;
        if (name.endsWith(u'/')) {
            ASSERT_TRUE(QDir().mkpath(path));
        } else if (name.endsWith(u'@')) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
            ASSERT_TRUE(QFile::link(QStringLiteral("/etc/hostname"), path.chopped(1)));
        } else {
            ASSERT_NO_FATAL_FAILURE(writeFile(path, name.toUtf8()));
        }
    }
}

// Catches a folder of the user's own under the private folder's name being taken for the
// program's: made 0700, swept (its UUID-named files, its renders), and removed at the end. It
// stays exactly as it was through a run that uses it and sweeps, and the program works in one of
// its own beside it, which goes at the end, and which the next run finds again. Only the mark
// makes a folder the program's: a recording named by its UUID alone (as recorders and cameras
// name theirs), and even all that an earlier version left (which made no mark), are not enough.
TEST_F(PrivateFolder, LeavesAFolderItDidNotMakeAsItIsAndWorksBesideIt)
{
    const QString id = uuid();
    const QString studioRender = QStringLiteral("/Studio/render-") + uuid() + QStringLiteral(".wav");
    const QString share = QStringLiteral("VantorellShare-") + uuid();
    const QString render = QStringLiteral("render-") + uuid() + QStringLiteral(".wav");
    const OthersFolder cases[] = {
        {"private, holding only a recording named by its UUID", 0700,
         {QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301.wav")}},
        {"private, holding only what an earlier version left: its lock, renders, writes cut short, a download, a "
         "share's mix and the private folder inside the one that stood in for the runtime folder",
         0700,
         {id + QStringLiteral(".wav"), render, QStringLiteral("vantorell.lock"),
          QStringLiteral(".render-X.wav.vantorell-999999-abc.part"), share + QStringLiteral("/My Mix.wav"),
          share + QStringLiteral("/.My Mix.wav.vantorell-999999-abc.part"), studioRender.mid(1),
          QStringLiteral("Studio/.render-X.wav.vantorell-999999-abc.part"), uuid() + QStringLiteral("/.download"),
          uuid() + QStringLiteral("/Rain on a tin roof.mp3"), QStringLiteral("vantorell/vantorell.lock"),
          QStringLiteral("vantorell") + studioRender}},
        {"private, holding only a lock", 0700, {QStringLiteral("vantorell.lock")}},
        {"private, with the program's names at the top and a take of the user's in a Studio folder", 0700,
         {id + QStringLiteral(".wav"), id + QStringLiteral(".flac"), QStringLiteral("Studio/my take.wav")}},
        {"private, with a file of the user's beside a mix in a share folder", 0700,
         {id + QStringLiteral(".wav"), share + QStringLiteral("/My Mix.wav"), share + QStringLiteral("/My Mix (mastered).wav")}},
        {"private, with notes in a share folder", 0700, {share + QStringLiteral("/My Mix.wav"), share + QStringLiteral("/notes.txt")}},
        {"private, with a second sound in a download's folder", 0700,
         {id + QStringLiteral("/Rain.mp3"), id + QStringLiteral("/Thunder.mp3")}},
        {"private, with a folder in a download's folder", 0700, {id + QStringLiteral(".wav"), id + QStringLiteral("/takes/")}},
        {"private, with a folder of the user's in the Studio folder", 0700, {render, QStringLiteral("Studio/takes/")}},
        {"private, with a link among the Studio's renders", 0700,
         {QStringLiteral("Studio/") + render, QStringLiteral("Studio/render-") + id + QStringLiteral(".wav@")}},
        {"private, with a Studio folder inside a Studio folder", 0700, {QStringLiteral("Studio/Studio/")}},
        {"open to others for reading, with names like the program's", 0755,
         {id + QStringLiteral(".wav"), QStringLiteral("render-") + id + QStringLiteral(".wav"),
          QStringLiteral("VantorellShare-Old/take 1.wav")}},
        {"private, with a file of the user's among the program's names", 0700,
         {id + QStringLiteral(".wav"), QStringLiteral("notes.txt")}},
        {"private, with a share folder that is not the program's", 0700, {QStringLiteral("VantorellShare-Old/")}},
        {"private and empty", 0700, {}},
        {"closed even to its owner's writes", 0500, {id + QStringLiteral(".m4a")}},
    };
    for (const OthersFolder& others : cases) {
        SCOPED_TRACE(others.name);
        const QString theirs = at(QStringLiteral("vantorell"));
        ASSERT_TRUE(QDir().mkpath(theirs));
        ASSERT_NO_FATAL_FAILURE(fill(theirs, others.holds));
        ASSERT_NO_FATAL_FAILURE(setMode(theirs, others.mode));
        const auto before = snapshot(theirs);

        const QString own = AppPaths::tempFolder();
        EXPECT_EQ(own, at(QStringLiteral("vantorell-2")));
        EXPECT_EQ(AppPaths::tempFolder(QStringLiteral("Studio")), own + QStringLiteral("/Studio"));
        EXPECT_EQ(modeOf(own), 0700u);
        EXPECT_EQ(AppPaths::removeFilesLeft(theirs, temporaryName()), 0);
        AppPaths::removeFilesLeft(own, temporaryName());
        AppPaths::removeFoldersLeftEmpty();
        EXPECT_EQ(snapshot(theirs), before) << "the user's folder was changed";
        EXPECT_FALSE(QFileInfo::exists(own)) << "the program's own folder beside it stays";

        EXPECT_EQ(AppPaths::tempFolder(), own) << "the next run works elsewhere";
        AppPaths::removeFoldersLeftEmpty();
        EXPECT_EQ(snapshot(theirs), before);
        setMode(theirs, 0700);
        QDir(theirs).removeRecursively();
    }
}

// Catches a run that gives up when the user has folders under every name it could use, or that
// then uses one of them: it says why, and all of them stay as they were.
TEST_F(PrivateFolder, SaysWhyWhenEveryNameIsTaken)
{
    std::map<QString, std::string> before;
    for (const QString& suffix : {QString(), QStringLiteral("-2"), QStringLiteral("-5"), QStringLiteral("-9")}) {
        const QString folder = at(QStringLiteral("vantorell") + suffix);
        ASSERT_NO_FATAL_FAILURE(writeFile(folder + QStringLiteral("/mine.txt")));
        before[folder] = snapshot(folder);
    }
    for (int number : {3, 4, 6})
        ASSERT_NO_FATAL_FAILURE(writeFile(at(QStringLiteral("vantorell-%1/mine.txt").arg(number))));
    // A file and a link take a name as well.
    ASSERT_NO_FATAL_FAILURE(writeFile(at(QStringLiteral("vantorell-7")), "mine"));
    ASSERT_TRUE(QFile::link(at(QStringLiteral("vantorell")), at(QStringLiteral("vantorell-8"))));
    try {
        AppPaths::tempFolder();
        ADD_FAILURE() << "a folder of the user's was used";
    } catch (const AppPaths::TempFolderError& e) {
        EXPECT_EQ(e.sentence(), QStringLiteral("Vantorell won\u2019t use the temporary folder \u201C%1\u201D because "
                                               "something Vantorell didn\u2019t make is at that name, and at each name "
                                               "it could use instead.")
                                    .arg(at(QStringLiteral("vantorell"))));
    }
    for (const auto& [folder, contents] : before)
        EXPECT_EQ(snapshot(folder), contents) << folder.toStdString();
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("vantorell-8"))).isSymLink());
}

// Catches the mark going while the folder stays (the next run would take its own folder for
// someone else's), the folder staying once nothing but the mark is left, and a folder of the
// program's own that others may open being refused for good instead of made private again.
TEST_F(PrivateFolder, TheMarkGoesOnlyWithItsFolder)
{
    const QString folder = AppPaths::tempFolder();
    ASSERT_EQ(folder, at(QStringLiteral("vantorell")));
    ASSERT_NO_FATAL_FAILURE(writeFile(folder + QStringLiteral("/notes.txt")));
    AppPaths::removeFoldersLeftEmpty();
    ASSERT_TRUE(QFileInfo(folder).isDir());
    ASSERT_NO_FATAL_FAILURE(setMode(folder, 0755));

    EXPECT_EQ(AppPaths::tempFolder(), folder);
    EXPECT_EQ(modeOf(folder), 0700u);
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/notes.txt")));
    AppPaths::removeFoldersLeftEmpty();
    EXPECT_FALSE(QFileInfo::exists(folder));
}

const QString noteName = QStringLiteral("/.vantorell-handed-out");

QJsonObject noteOf(const QString& folder)
{
    QFile note(folder + noteName);
    return note.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(note.readAll()).object() : QJsonObject();
}

void writeNote(const QString& folder, const QJsonObject& note)
{
    ASSERT_TRUE(QFile::remove(folder + noteName));
    ASSERT_NO_FATAL_FAILURE(writeFile(folder + noteName, QJsonDocument(note).toJson(QJsonDocument::Compact)));
}

// Gives the mix (noted empty by a writer that has ended) bytes, as a real mix has: written and
// noted again by this process, under the ended writer's name.
void writtenWithBytes(const QString& mix)
{
    const QString folder = QFileInfo(mix).absolutePath();
    const QJsonValue writer = noteOf(folder).value(QStringLiteral("process"));
    ASSERT_NO_FATAL_FAILURE(writeFile(mix, "RIFF and a mix"));
    ASSERT_TRUE(QFile::remove(folder + noteName));
    ASSERT_TRUE(AppPaths::noteHandedOut(mix));
    QJsonObject note = noteOf(folder);
    note.insert(QStringLiteral("process"), writer);
    ASSERT_NO_FATAL_FAILURE(writeNote(folder, note));
}

bool isEarlier(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Waits until the system's clock for file times has passed the change time of the file at path
// (it moves in steps of a few milliseconds), so that a change made from now on shows there.
void afterChangeTimeOf(const QString& path)
{
    struct stat file {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &file), 0);
    const QString probe = path + QStringLiteral(".clock");
    ASSERT_NO_FATAL_FAILURE(writeFile(probe));
    struct stat now {};
    do {
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(probe).constData(), nullptr, 0), 0);
        ASSERT_EQ(::lstat(QFile::encodeName(probe).constData(), &now), 0);
    } while (!isEarlier(file.st_ctim, now.st_ctim));
    ASSERT_TRUE(QFile::remove(probe));
}

// Edits the mix in place at the same size and sets its times back, as a tag editor may.
void editedInPlaceTimesSetBack(const QString& mix)
{
    ASSERT_NO_FATAL_FAILURE(writtenWithBytes(mix));
    const QByteArray name = QFile::encodeName(mix);
    struct stat was {};
    ASSERT_EQ(::lstat(name.constData(), &was), 0);
    ASSERT_NO_FATAL_FAILURE(afterChangeTimeOf(mix));
    QFile file(mix);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(4));
    ASSERT_EQ(file.write(" AND A MIX"), 10);
    file.close();
    const timespec times[2] = {was.st_atim, was.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    struct stat is {};
    ASSERT_EQ(::lstat(name.constData(), &is), 0);
    ASSERT_EQ(is.st_size, was.st_size);
    ASSERT_FALSE(isEarlier(is.st_mtim, was.st_mtim) || isEarlier(was.st_mtim, is.st_mtim));
}

// The share folder of an earlier run: the mix noted by a process that has ended, with what the
// user saved beside it.
struct ShareCase {
    const char* name;
    // Changes the mix (at path) after it was noted, as another program could.
    std::function<void(const QString& mix)> change;
    bool mixGoes;
};

// Catches the removal of a handed-out file taking what is not the program's: a mix the user saved
// over, edited in place at the same size with its times set back, or replaced stays, and so does
// everything beside it; a mix just as written goes with its note. A note that holds no change time
// (as earlier versions wrote it) cannot tell such an edit: its mix stays. A note of a process still
// running, of this one, or one that cannot be trusted, keeps all.
TEST_F(PrivateFolder, RemovesAHandedOutFileOnlyAsItWasWritten)
{
    const ShareCase cases[] = {
        {"as written", [](const QString&) {}, true},
        {"as written, with bytes", writtenWithBytes, true},
        {"edited in place at the same size, its times set back", editedInPlaceTimesSetBack, false},
        {"noted by an earlier version, without its change time",
         [](const QString& mix) {
             const QString folder = QFileInfo(mix).absolutePath();
             QJsonObject note = noteOf(folder);
             ASSERT_TRUE(note.contains(QStringLiteral("changed")));
             note.remove(QStringLiteral("changed"));
             writeNote(folder, note);
         },
         false},
        {"saved over in place", [](const QString& mix) { writeFile(mix, "RIFF and more"); }, false},
        {"replaced by a file of the same bytes",
         [](const QString& mix) {
             writeFile(mix + QStringLiteral(".new"), QByteArray());
             ASSERT_EQ(::rename(QFile::encodeName(mix + QStringLiteral(".new")).constData(),
                                QFile::encodeName(mix).constData()), 0);
         },
         false},
        {"replaced by a link", [](const QString& mix) { QFile::remove(mix); QFile::link(QStringLiteral("/etc/hostname"), mix); },
         false},
    };
    const QString root = AppPaths::tempFolder();
    for (const ShareCase& share : cases) {
        SCOPED_TRACE(share.name);
        const QString name = QStringLiteral("VantorellShare-") + uuid();
        {
            OtherCopy writer;
            ASSERT_NO_FATAL_FAILURE(writer.start(name, true));
        }
        const QString folder = root + u'/' + name;
        const QString mix = folder + QStringLiteral("/Mix.wav");
        ASSERT_NO_FATAL_FAILURE(share.change(mix));
        ASSERT_NO_FATAL_FAILURE(writeFile(folder + QStringLiteral("/Mix (mastered).wav")));
        ASSERT_NO_FATAL_FAILURE(writeFile(folder + QStringLiteral("/takes/take 1.wav")));

        EXPECT_TRUE(AppPaths::removeHandedOutLeft(folder));
        EXPECT_EQ(QFileInfo(mix).exists() || QFileInfo(mix).isSymLink(), !share.mixGoes);
        EXPECT_EQ(namesIn(folder), share.mixGoes ? "Mix (mastered).wav | takes" : "Mix (mastered).wav | Mix.wav | takes");
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/takes/take 1.wav")));
    }
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/etc/hostname")));

    // Notes that keep everything.
    const QString running = QStringLiteral("VantorellShare-") + uuid();
    OtherCopy writer;
    ASSERT_NO_FATAL_FAILURE(writer.start(running, true));
    EXPECT_FALSE(AppPaths::removeHandedOutLeft(root + u'/' + running)) << "its writer still runs";
    EXPECT_TRUE(QFileInfo::exists(root + u'/' + running + QStringLiteral("/Mix.wav")));
    writer.stop();

    const QString mine = root + u'/' + QStringLiteral("VantorellShare-") + uuid();
    ASSERT_TRUE(AppPaths::makeOwnFolder(mine));
    ASSERT_NO_FATAL_FAILURE(writeFile(mine + QStringLiteral("/Mix.wav")));
    ASSERT_TRUE(AppPaths::noteHandedOut(mine + QStringLiteral("/Mix.wav")));
    EXPECT_FALSE(AppPaths::removeHandedOutLeft(mine)) << "this run may still hand it on";
    EXPECT_TRUE(QFileInfo::exists(mine + QStringLiteral("/Mix.wav")));

    // A note pointing out of its folder, or naming nothing, is not acted on.
    const QString outside = root + QStringLiteral("/outside.wav");
    ASSERT_NO_FATAL_FAILURE(writeFile(outside));
    for (const QByteArray& note : {QByteArray("{\"file\":\"../outside.wav\",\"process\":\"999999999\"}"),
                                   QByteArray("{\"process\":\"999999999\"}"), QByteArray("not a note")}) {
        const QString folder = root + QStringLiteral("/VantorellShare-") + uuid();
        ASSERT_NO_FATAL_FAILURE(writeFile(folder + QStringLiteral("/.vantorell-handed-out"), note));
        EXPECT_FALSE(AppPaths::removeHandedOutLeft(folder)) << note.constData();
        EXPECT_TRUE(QFileInfo::exists(outside));
    }
}

} // namespace
