#include "Platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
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

struct Plant {
    const char* name;
    std::function<void(const QString& folder, const QString& elsewhere)> make;
    const char* reason;
    bool needsRoot;
};

// Catches a planted temporary folder being used as found: one owned by another user, one that
// others may enter, a link to a folder elsewhere and a file in its place are all refused.
TEST_F(SharedTempFolder, RefusesAFolderThatIsNotTheUsersAlone)
{
    const Plant plants[] = {
        {"another user's folder",
         [](const QString& f, const QString&) {
             ASSERT_EQ(::mkdir(QFile::encodeName(f).constData(), 0700), 0);
             ASSERT_EQ(::chown(QFile::encodeName(f).constData(), 65534, 65534), 0);
         },
         "it belongs to another user", true},
        {"open to everyone",
         [](const QString& f, const QString&) {
             ASSERT_EQ(::mkdir(QFile::encodeName(f).constData(), 0700), 0);
             ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0777), 0);
         },
         "other users may open it", false},
        {"a link to another folder",
         [](const QString& f, const QString& elsewhere) { ASSERT_TRUE(QFile::link(elsewhere, f)); },
         "it is a link to somewhere else", false},
        {"a file",
         [](const QString& f, const QString&) {
             QFile file(f);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         "it isn't a folder", false},
    };
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.name);
        if (plant.needsRoot && geteuid() != 0) {
            std::cout << "skipped \"" << plant.name << "\": only root can give a folder to another user\n";
            continue;
        }
        QTemporaryDir elsewhere;
        ::chmod(QFile::encodeName(elsewhere.path()).constData(), 0700);
        plant.make(folder(), elsewhere.path());
        try {
            AppPaths::tempFolder(QStringLiteral("Studio"));
            ADD_FAILURE() << "the planted folder was used";
        } catch (const AppPaths::TempFolderError& e) {
            EXPECT_EQ(e.sentence(), QStringLiteral("Vantorell won\u2019t use the temporary folder \u201C%1\u201D because %2.")
                                        .arg(folder(), QString::fromUtf8(plant.reason)));
        }
        EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath(QStringLiteral("Studio"))));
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

} // namespace
