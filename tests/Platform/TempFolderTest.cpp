#include "Platform/AppPaths.h"
#include "support/OtherCopy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs with XDG_RUNTIME_DIR unset (the shared temporary folder is used then) and restores it.
class SharedTempFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime_ = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
        QDir(folder()).removeRecursively();
        QFile::remove(folder());
    }
    void TearDown() override
    {
        QFile::remove(folder());
        QDir(folder()).removeRecursively();
        qputenv("XDG_RUNTIME_DIR", runtime_);
    }
    static QString folder() { return QDir::tempPath() + QStringLiteral("/vantorell-") + QString::number(getuid()); }

    // A folder of someone else's holding a link to the user's documents, as another user could
    // leave it in the shared temporary folder before the program first runs.
    QString victimFile() const { return victim_.filePath(QStringLiteral("Documents/letter.txt")); }
    void makeVictim()
    {
        ASSERT_TRUE(QDir().mkpath(victim_.filePath(QStringLiteral("Documents"))));
        QFile file(victimFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }

    QTemporaryDir victim_;
    QByteArray runtime_;
};

// What can stand where the program expects a folder of its own; elsewhere is a folder of the
// user's with mode 0700.
void folderWithMode(const QString& path, mode_t mode)
{
    ASSERT_EQ(::mkdir(QFile::encodeName(path).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}
void anotherUsersFolder(const QString& path, const QString&)
{
    folderWithMode(path, 0700);
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
}
void linkToElsewhere(const QString& path, const QString& elsewhere)
{
    ASSERT_TRUE(QFile::link(elsewhere, path));
}
void plainFile(const QString& path, const QString&)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// Whether a case that only root can set up is skipped (and says so).
bool skippedUnlessRoot(bool needsRoot, const char* name)
{
    if (!needsRoot || geteuid() == 0)
        return false;
    std::cout << "skipped \"" << name << "\": only root can give a folder to another user\n";
    return true;
}

struct Plant {
    const char* name;
    std::function<void(const QString& folder, const QString& elsewhere)> make;
    bool needsRoot;
};

// What is at path, without following a link, and the names in it where it is a folder: what
// "left as it is" compares.
std::string stateOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return "(missing)";
    return QStringLiteral("%1 %2 %3 %4.%5 %6")
        .arg(QString::number(info.st_mode, 8), QString::number(info.st_uid), QString::number(info.st_ino),
             QString::number(info.st_mtim.tv_sec), QString::number(info.st_mtim.tv_nsec),
             QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).join(u' '))
        .toStdString();
}

// Catches a planted temporary folder being used as found, or making every later use of the
// temporary folder fail: one owned by another user (closed, or open to everyone with a link to
// the user's documents in it), one of the user's that others may put files in (marked as the
// program's, as anyone could have marked it), a link to a folder elsewhere and a file in its place
// are all left as they are, and the program works in a folder of its own beside them, which it
// makes 0700 and which goes at the end.
TEST_F(SharedTempFolder, WorksBesideWhatAnyoneCouldHavePlanted)
{
    const auto withVictim = [this](const QString& f, const QString&) {
        folderWithMode(f, 0777);
        ASSERT_TRUE(QFile::link(victim_.filePath(QStringLiteral("Documents")), f + QStringLiteral("/VantorellShare-x")));
        ASSERT_EQ(::chown(QFile::encodeName(f).constData(), 65534, 65534), 0);
    };
    const Plant plants[] = {
        {"another user's folder", anotherUsersFolder, true},
        {"another user's folder open to everyone, with a link to the user's documents", withVictim, true},
        {"open to everyone", [](const QString& f, const QString&) { folderWithMode(f, 0777); }, false},
        {"marked as the program's and open to the group for writing",
         [](const QString& f, const QString&) {
             folderWithMode(f, 0770);
             plainFile(f + QStringLiteral("/.vantorell-folder"), QString());
         },
         false},
        {"a link to another folder", linkToElsewhere, false},
        {"a file", plainFile, false},
    };
    ASSERT_NO_FATAL_FAILURE(makeVictim());
    const QString beside = folder() + QStringLiteral("-2");
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.name);
        if (skippedUnlessRoot(plant.needsRoot, plant.name))
            continue;
        QTemporaryDir elsewhere;
        ::chmod(QFile::encodeName(elsewhere.path()).constData(), 0700);
        ASSERT_NO_FATAL_FAILURE(plant.make(folder(), elsewhere.path()));
        const std::string planted = stateOf(folder());

        EXPECT_EQ(AppPaths::tempFolder(QStringLiteral("Studio")), beside + QStringLiteral("/Studio"));
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(beside).constData(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        AppPaths::removeFoldersLeftEmpty();
        EXPECT_FALSE(QFileInfo::exists(beside));
        EXPECT_EQ(stateOf(folder()), planted);
        EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
        EXPECT_TRUE(QFileInfo::exists(victimFile()));
        QFile::remove(folder());
        QDir(folder()).removeRecursively();
    }
}

// Catches a private folder made with the umask's mode or in the wrong place.
TEST_F(SharedTempFolder, MakesItPrivateAndPrefersTheRuntimeFolder)
{
    ::umask(0);
    const QString made = AppPaths::tempFolder(QStringLiteral("renders"));
    ::umask(022);
    EXPECT_EQ(made, folder() + QStringLiteral("/renders"));
    for (const QString& path : {folder(), made}) {
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0700u) << path.toStdString();
    }

    qputenv("XDG_RUNTIME_DIR", runtime_);
    EXPECT_EQ(AppPaths::tempFolder(), QString::fromUtf8(runtime_) + QStringLiteral("/vantorell"));
}

// Catches a private folder of the program's own that others may only read being refused for good
// instead of made 0700 again, and one of the user's that merely has the name being made 0700 and
// used: the program keeps to its own folder beside that one, which it made 0700. A subfolder of
// the program's own folder is used as it is found.
TEST_F(SharedTempFolder, MakesOnlyItsOwnReadableFolderPrivate)
{
    for (const mode_t mode : {mode_t(0755), mode_t(0711), mode_t(0500)}) {
        SCOPED_TRACE(mode);
        AppPaths::removeFoldersLeftEmpty();
        ASSERT_EQ(AppPaths::tempFolder(), folder());
        ASSERT_EQ(::mkdir(QFile::encodeName(folder() + QStringLiteral("/Studio")).constData(), 0755), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder() + QStringLiteral("/Studio")).constData(), 0755), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), mode), 0);
        EXPECT_EQ(AppPaths::tempFolder(QStringLiteral("Studio")), folder() + QStringLiteral("/Studio"));
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(folder()).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        ASSERT_EQ(::lstat(QFile::encodeName(folder() + QStringLiteral("/Studio")).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0755u);
        AppPaths::removeFoldersLeftEmpty();
        ASSERT_FALSE(QFileInfo::exists(folder()));

        const QString beside = folder() + QStringLiteral("-2");
        ASSERT_EQ(::mkdir(QFile::encodeName(folder()).constData(), 0700), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), mode), 0);
        EXPECT_EQ(AppPaths::tempFolder(), beside);
        ASSERT_EQ(::lstat(QFile::encodeName(folder()).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode);
        ASSERT_EQ(::lstat(QFile::encodeName(beside).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        AppPaths::removeFoldersLeftEmpty();
        EXPECT_FALSE(QFileInfo::exists(beside));
        ::rmdir(QFile::encodeName(folder()).constData());
    }
}

struct Runtime {
    const char* name;
    // Makes the runtime folder at path (which does not exist yet); elsewhere is a folder of the
    // user's own with mode 0700.
    std::function<void(const QString& path, const QString& elsewhere)> make;
    bool needsRoot;
};

// Catches an XDG_RUNTIME_DIR that is not the user's alone being used: another user's (kept by
// "su" without "-"), one others may open, a link and a file all give way to the shared temporary
// folder, and nothing is made inside them.
TEST_F(SharedTempFolder, UsesTheRuntimeFolderOnlyWhenItIsTheUsersAlone)
{
    const Runtime runtimes[] = {
        {"another user's folder", anotherUsersFolder, true},
        {"another user's folder open to everyone",
         [](const QString& path, const QString& elsewhere) {
             anotherUsersFolder(path, elsewhere);
             ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 01777), 0);
         },
         true},
        {"the user's own, open to others", [](const QString& path, const QString&) { folderWithMode(path, 0755); }, false},
        {"a link to the user's own folder", linkToElsewhere, false},
        {"a file", plainFile, false},
        {"missing", [](const QString&, const QString&) {}, false},
    };
    for (const Runtime& runtime : runtimes) {
        SCOPED_TRACE(runtime.name);
        if (skippedUnlessRoot(runtime.needsRoot, runtime.name))
            continue;
        QTemporaryDir parent;
        QTemporaryDir elsewhere;
        ::chmod(QFile::encodeName(elsewhere.path()).constData(), 0700);
        const QString path = parent.filePath(QStringLiteral("run"));
        runtime.make(path, elsewhere.path());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path));
        EXPECT_EQ(AppPaths::tempFolder(QStringLiteral("downloads")), folder() + QStringLiteral("/downloads"));
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("/vantorell")));
        EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath(QStringLiteral("vantorell"))));
    }
}

// Catches a clean-up that follows links out of its folder: links inside are removed as links, a
// folder that is itself a link is left alone, and what they point to stays.
TEST_F(SharedTempFolder, RemovingAFolderNeverFollowsLinks)
{
    makeVictim();
    const QString documents = victim_.filePath(QStringLiteral("Documents"));
    const QString root = AppPaths::tempFolder();
    const QString share = root + QStringLiteral("/VantorellShare-1");
    ASSERT_TRUE(QDir().mkpath(share + QStringLiteral("/inner")));
    ASSERT_TRUE(QFile::link(documents, share + QStringLiteral("/inner/docs")));
    ASSERT_TRUE(QFile::link(victimFile(), share + QStringLiteral("/letter")));
    const QString linked = root + QStringLiteral("/VantorellShare-2");
    ASSERT_TRUE(QFile::link(documents, linked));

    EXPECT_TRUE(AppPaths::removeFolder(share));
    EXPECT_FALSE(QFileInfo::exists(share));
    EXPECT_FALSE(AppPaths::removeFolder(linked));
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(victimFile()));
}

enum class Copy { None, Running, EndedFirst };

struct ExitCase {
    const char* name = "";
    // Whether the run stands the private folder in for $XDG_RUNTIME_DIR, as the program does where
    // the session names none: its own private folder is then "vantorell" inside it.
    bool runtimeStandIn = false;
    // Another copy started after this run's first use, and the folder it makes.
    Copy other = Copy::None;
    const char* otherMakes = "VantorellShare-theirs";
    // This run's own folders: "Studio" through tempFolder(), the others through makeOwnFolder().
    std::vector<QString> mine = {};
    std::vector<QString> filesInMine = {};
    // Files this run wrote for itself (through ownFile), which go wherever other copies are.
    std::vector<QString> ownFiles = {};
    // Folders another process (not a copy of the program) made after this run's first use.
    std::vector<QString> anothersFolders = {};
    // All relative to the private folder (the stand-in's, where there is one); "" is the folder.
    std::vector<QString> gone = {};
    std::vector<QString> kept = {};
    // Once the other copy, still running at this run's clean-up, has ended too.
    std::vector<QString> goneAfterTheOtherCopy = {};
    std::vector<QString> keptAfterTheOtherCopy = {};
};

// Catches a start that waits for ever on its lock file (a named pipe planted there held the open
// until someone wrote to it) or locks what a link leads to: a lock that is not a regular file is
// refused at once with the sentence, and what was planted stays.
TEST_F(SharedTempFolder, RefusesALockThatIsNotARegularFile)
{
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("target"));
    const Plant plants[] = {
        {"a named pipe", [](const QString& lock, const QString&) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0);
         }, false},
        {"a link to a file elsewhere", [&target](const QString& lock, const QString& folderElsewhere) {
             plainFile(target, folderElsewhere);
             linkToElsewhere(lock, target);
         }, false},
        {"a folder", [](const QString& lock, const QString&) { folderWithMode(lock, 0700); }, false},
    };
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.name);
        // The program's own folder, as an earlier run left it.
        AppPaths::removeFoldersLeftEmpty();
        ASSERT_EQ(AppPaths::tempFolder(), folder());
        plainFile(folder() + QStringLiteral("/notes.txt"), QString());
        AppPaths::removeFoldersLeftEmpty();
        QFile::remove(folder() + QStringLiteral("/notes.txt"));
        const QString lock = folder() + QStringLiteral("/vantorell.lock");
        plant.make(lock, elsewhere.path());
        try {
            AppPaths::tempFolder();
            ADD_FAILURE() << "the folder was used";
        } catch (const AppPaths::TempFolderError& e) {
            EXPECT_EQ(e.sentence(), QStringLiteral("Vantorell won\u2019t use the temporary folder \u201C%1\u201D because its "
                                                   "lock \u201Cvantorell.lock\u201D isn't a regular file.")
                                        .arg(folder()));
        }
        struct stat info {};
        EXPECT_EQ(::lstat(QFile::encodeName(lock).constData(), &info), 0) << "what was planted is gone";
        EXPECT_FALSE(S_ISREG(info.st_mode));
        QFile::remove(lock);
        QDir(folder()).removeRecursively();
    }
    EXPECT_TRUE(QFileInfo(target).isFile());
}

// Catches the clean-up at exit removing what it did not make (another copy's folders while it
// runs, another process's empty folder, the private folder another copy holds) or leaving what
// this run made and left empty, or a file it wrote for itself (a render the end cut short).
TEST_F(SharedTempFolder, TheCleanUpAtExitTakesOnlyWhatThisRunMade)
{
    const ExitCase cases[] = {
        {.name = "alone, beside another process's folder", .mine = {"Studio", "VantorellShare-mine", "VantorellShare-full"},
         .filesInMine = {"VantorellShare-full/Mix.wav"}, .anothersFolders = {"theirs"},
         .gone = {"Studio", "VantorellShare-mine", "vantorell.lock"},
         .kept = {"", "theirs", "VantorellShare-full/Mix.wav"}},
        {.name = "alone", .mine = {"Studio", "VantorellShare-mine"},
         .ownFiles = {"render-1.wav", "Studio/render-2.wav", "VantorellShare-mine/3.wav"}, .gone = {""}},
        {.name = "alone, standing in for the runtime folder", .runtimeStandIn = true,
         .mine = {"Studio", "VantorellShare-mine"}, .gone = {""}},
        {.name = "beside another copy", .other = Copy::Running, .mine = {"Studio", "VantorellShare-mine"},
         .ownFiles = {"render-1.wav", "Studio/render-2.wav"}, .gone = {"render-1.wav", "Studio/render-2.wav"},
         .kept = {"", "vantorell.lock", "Studio", "VantorellShare-mine", "VantorellShare-theirs"},
         .goneAfterTheOtherCopy = {"VantorellShare-theirs"},
         .keptAfterTheOtherCopy = {"", "Studio", "VantorellShare-mine"}},
        {.name = "beside another copy, standing in for the runtime folder", .runtimeStandIn = true,
         .other = Copy::Running, .mine = {"Studio"}, .kept = {"", "vantorell", "vantorell/Studio"},
         .goneAfterTheOtherCopy = {}, .keptAfterTheOtherCopy = {"vantorell/Studio"}},
        {.name = "beside another copy that uses the Studio too", .other = Copy::Running, .otherMakes = "Studio",
         .mine = {"Studio"}, .kept = {"", "Studio"}, .goneAfterTheOtherCopy = {"Studio", ""}},
        {.name = "after another copy that made the Studio ended", .other = Copy::EndedFirst, .otherMakes = "Studio",
         .mine = {"Studio"}, .gone = {""}},
        {.name = "after another copy ended", .other = Copy::EndedFirst, .mine = {"Studio"},
         .gone = {"Studio"}, .kept = {"", "VantorellShare-theirs"}},
    };
    for (const ExitCase& run : cases) {
        SCOPED_TRACE(run.name);
        AppPaths::removeFoldersLeftEmpty(); // what earlier cases used is no longer this run's
        QDir(folder()).removeRecursively();
        if (run.runtimeStandIn) {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(AppPaths::tempFolder()));
            ASSERT_EQ(AppPaths::tempFolder(), folder() + QStringLiteral("/vantorell"));
        }
        const QString root = AppPaths::tempFolder();
        OtherCopy other;
        if (run.other != Copy::None) {
            ASSERT_NO_FATAL_FAILURE(other.start(QString::fromUtf8(run.otherMakes)));
        }
        if (run.other == Copy::EndedFirst) {
            ASSERT_NO_FATAL_FAILURE(other.stop());
        }
        for (const QString& name : run.mine) {
            if (name == QLatin1String("Studio"))
                AppPaths::tempFolder(name);
            else
                ASSERT_TRUE(AppPaths::makeOwnFolder(root + QLatin1Char('/') + name));
        }
        for (const QString& path : run.filesInMine) {
            QFile file(root + QLatin1Char('/') + path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        for (const QString& path : run.ownFiles) {
            const QFileInfo place(root + QLatin1Char('/') + path);
            QFile file(AppPaths::ownFile(place.absolutePath(), place.fileName()));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        for (const QString& path : run.anothersFolders)
            ASSERT_EQ(::mkdir(QFile::encodeName(root + QLatin1Char('/') + path).constData(), 0700), 0);

        AppPaths::removeFoldersLeftEmpty();
        const auto check = [&](const std::vector<QString>& gone, const std::vector<QString>& kept) {
            const QString base = run.runtimeStandIn ? folder() : root;
            for (const QString& path : gone)
                EXPECT_FALSE(QFileInfo::exists(base + QLatin1Char('/') + path)) << "still there: " << path.toStdString();
            for (const QString& path : kept)
                EXPECT_TRUE(QFileInfo::exists(base + QLatin1Char('/') + path)) << "gone: " << path.toStdString();
        };
        check(run.gone, run.kept);
        if (run.other == Copy::Running) {
            ASSERT_NO_FATAL_FAILURE(other.stop());
            check(run.goneAfterTheOtherCopy, run.keptAfterTheOtherCopy);
        }
        qunsetenv("XDG_RUNTIME_DIR");
    }
    QDir(folder()).removeRecursively();
}

// Catches a start that cannot tell another running copy's private folder from one left by earlier
// runs (whose leftovers it may sweep).
TEST_F(SharedTempFolder, TellsWhetherAnotherCopyHeldTheFolderAtFirstUse)
{
    AppPaths::removeFoldersLeftEmpty();
    EXPECT_FALSE(AppPaths::sharedWithAnotherCopy(AppPaths::tempFolder()));
    AppPaths::removeFoldersLeftEmpty();
    {
        OtherCopy other;
        ASSERT_NO_FATAL_FAILURE(other.start(QString()));
        EXPECT_TRUE(AppPaths::sharedWithAnotherCopy(AppPaths::tempFolder()));
    }
    EXPECT_TRUE(AppPaths::sharedWithAnotherCopy(QStringLiteral("/elsewhere")));
}

// Catches the clean-up following a link: a folder of this run's that was replaced by a link to an
// empty folder, and links in the private folder, stay with what they lead to.
TEST_F(SharedTempFolder, TheCleanUpAtExitNeverFollowsLinks)
{
    QTemporaryDir elsewhere;
    const QString empty = elsewhere.filePath(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(empty + QStringLiteral("/inner")));
    AppPaths::removeFoldersLeftEmpty();
    const QString root = AppPaths::tempFolder();
    const QString studio = AppPaths::tempFolder(QStringLiteral("Studio"));
    ASSERT_TRUE(QDir(studio).removeRecursively());
    ASSERT_TRUE(QFile::link(empty, studio));
    ASSERT_TRUE(QFile::link(empty, root + QStringLiteral("/link")));

    AppPaths::removeFoldersLeftEmpty();
    EXPECT_TRUE(QFileInfo(studio).isSymLink());
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/link")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(empty + QStringLiteral("/inner")));
}

} // namespace
