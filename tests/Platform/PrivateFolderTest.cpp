// Which folder the program takes for its private temporary folder, and what it may remove from
// the folders it hands to the user.
#include "Platform/AppPaths.h"
#include "Platform/Text.h"
#include "support/OtherCopy.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <functional>
#include <map>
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
    // Relative to the folder; a name ending in '/' is a folder.
    std::vector<QString> holds;
};

// Catches a folder of the user's own under the private folder's name being taken for the
// program's: made 0700, swept (its UUID-named files, its renders), and removed at the end. It
// stays exactly as it was through a run that uses it and sweeps, and the program works in one of
// its own beside it, which goes at the end, and which the next run finds again.
TEST_F(PrivateFolder, LeavesAFolderItDidNotMakeAsItIsAndWorksBesideIt)
{
    const QString id = uuid();
    const OthersFolder cases[] = {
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
        for (const QString& name : others.holds) {
            if (name.endsWith(u'/')) {
                ASSERT_TRUE(QDir().mkpath(theirs + u'/' + name));
            } else {
                ASSERT_NO_FATAL_FAILURE(writeFile(theirs + u'/' + name, name.toUtf8()));
            }
        }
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
    for (int number : {3, 4, 6, 7, 8})
        ASSERT_NO_FATAL_FAILURE(writeFile(at(QStringLiteral("vantorell-%1/mine.txt").arg(number))));
    try {
        AppPaths::tempFolder();
        ADD_FAILURE() << "a folder of the user's was used";
    } catch (const AppPaths::TempFolderError& e) {
        EXPECT_EQ(e.sentence(), QStringLiteral("Vantorell won\u2019t use the temporary folder \u201C%1\u201D because a "
                                               "folder of that name that Vantorell didn\u2019t make is there, and so "
                                               "is one by each name it could use instead.")
                                    .arg(at(QStringLiteral("vantorell"))));
    }
    for (const auto& [folder, contents] : before)
        EXPECT_EQ(snapshot(folder), contents) << folder.toStdString();
}

// Catches a private folder an earlier version made (which left no mark) being taken for someone
// else's, so that what those runs left stays for good, and the mark being lost where the folder
// stays: the folder is used and swept, and keeps being the program's through later runs.
TEST_F(PrivateFolder, KeepsUsingAndSweepingTheFolderAnEarlierVersionMade)
{
    const QString folder = at(QStringLiteral("vantorell"));
    const QString left = folder + u'/' + uuid() + QStringLiteral(".wav");
    const QString render = folder + QStringLiteral("/render-") + uuid() + QStringLiteral(".wav");
    const QString share = folder + QStringLiteral("/VantorellShare-") + uuid();
    for (const QString& path : {left, render, folder + QStringLiteral("/vantorell.lock"),
                                folder + QStringLiteral("/.render-X.wav.vantorell-999999-abc.part"),
                                share + QStringLiteral("/My Mix.wav"), folder + QStringLiteral("/Studio/render-1.wav"),
                                folder + u'/' + uuid() + QStringLiteral("/.download")})
        ASSERT_NO_FATAL_FAILURE(writeFile(path));
    ASSERT_NO_FATAL_FAILURE(setMode(folder, 0700));

    EXPECT_EQ(AppPaths::tempFolder(), folder);
    EXPECT_EQ(AppPaths::removeFilesLeft(folder, temporaryName()), 2);
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_FALSE(QFileInfo::exists(render));
    EXPECT_TRUE(QFileInfo::exists(share + QStringLiteral("/My Mix.wav")));
    AppPaths::removeFoldersLeftEmpty();
    ASSERT_TRUE(QFileInfo(folder).isDir()) << "the share and the Studio are left in it";

    ASSERT_NO_FATAL_FAILURE(writeFile(folder + QStringLiteral("/notes.txt")));
    EXPECT_EQ(AppPaths::tempFolder(), folder) << "marked as the program's, it stays so";
    AppPaths::removeFoldersLeftEmpty();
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

// The share folder of an earlier run: the mix noted by a process that has ended, with what the
// user saved beside it.
struct ShareCase {
    const char* name;
    // Changes the mix (at path) after it was noted, as another program could.
    std::function<void(const QString& mix)> change;
    bool mixGoes;
};

// Catches the removal of a handed-out file taking what is not the program's: a mix the user saved
// over or replaced stays, and so does everything beside it; a mix just as written goes with its
// note. A note of a process still running, of this one, or one that cannot be trusted, keeps all.
TEST_F(PrivateFolder, RemovesAHandedOutFileOnlyAsItWasWritten)
{
    const ShareCase cases[] = {
        {"as written", [](const QString&) {}, true},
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
