// The clearing of the web profile's storage at the next start after a sign-out, with real links,
// real locks and a temporary home.
#include "Views/WebEngine/WebEnginePageHost.h"
#include "Views/WebEngine/WebProfileFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Takes from the calling thread the powers that let root remove what the modes forbid, and gives
// them back at the end; a user other than root has none to take.
class WithoutOverride {
public:
    WithoutOverride()
    {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        ::syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct less[2];
        std::memcpy(less, saved_, sizeof less);
        for (const int power : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            less[power / 32].effective &= ~(1u << (power % 32));
        ::syscall(SYS_capset, &header_, less);
    }
    ~WithoutOverride() { ::syscall(SYS_capset, &header_, saved_); }
    WithoutOverride(const WithoutOverride&) = delete;
    WithoutOverride& operator=(const WithoutOverride&) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
};

class WebProfileFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        QDir().mkpath(documents());
        write(documents() + QStringLiteral("/letter.txt"), "Dear Ada");
        write(documents() + QStringLiteral("/Photos/sea.jpg"), "jpeg");
    }

    QString documents() const { return home.filePath(QStringLiteral("Documents")); }
    QString profile() const { return home.filePath(QStringLiteral(".local/share/Vantorell/WebProfile")); }
    QString marker() const { return profile() + u'/' + WebProfileFolder::markerName(); }

    static void write(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
    }
    static bool present(const QString& path)
    {
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
    }
    static void link(const QString& target, const QString& at)
    {
        QDir().mkpath(QFileInfo(at).absolutePath());
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
    }
    // What a visit leaves in every folder the engine keeps its site storage and cache in.
    void fillStorage() const
    {
        for (const QString& folder : WebProfileFolder::storageFolders())
            write(profile() + u'/' + folder + QStringLiteral("/000003.log"), "site data");
    }
    int storageLeft() const
    {
        int left = 0;
        for (const QString& folder : WebProfileFolder::storageFolders())
            left += present(profile() + u'/' + folder);
        return left;
    }
    void expectDocumentsWhole() const
    {
        QFile letter(documents() + QStringLiteral("/letter.txt"));
        ASSERT_TRUE(letter.open(QIODevice::ReadOnly)) << "the user's letter went";
        EXPECT_EQ(letter.readAll(), "Dear Ada");
        EXPECT_TRUE(QFile::exists(documents() + QStringLiteral("/Photos/sea.jpg"))) << "the user's photo went";
    }

    QTemporaryDir home;
};

// Catches the start after a sign-out emptying what a link at one of the engine's folder names
// points to (Documents was emptied), and quota records that outlive the clearing.
TEST_F(WebProfileFolderTest, LinksInTheProfileAreRemovedAsLinks)
{
    // What the engine left in each folder (it makes some of them again as it starts).
    const QStringList planted{QStringLiteral("/Local Storage/leveldb/planted.ldb"), QStringLiteral("/WebStorage/planted-quota"),
                              QStringLiteral("/IndexedDB/planted/000003.log")};
    for (const QString& file : planted)
        write(profile() + file, "site data");
    link(documents(), profile() + QStringLiteral("/Cache"));
    link(documents() + QStringLiteral("/Photos"), profile() + QStringLiteral("/databases"));
    link(documents() + QStringLiteral("/letter.txt"), profile() + QStringLiteral("/Local Storage/leveldb/LOG"));
    write(profile() + QStringLiteral("/kept.txt"), "kept");
    write(marker(), {});

    {
        // The program's own start, with its browser engine.
        WebEnginePageHost host(profile());
    }
    expectDocumentsWhole();
    for (const QString& file : planted)
        EXPECT_FALSE(present(profile() + file)) << file.toStdString();
    for (const char* name : {"/Cache", "/databases"})
        EXPECT_FALSE(QFileInfo(profile() + QLatin1String(name)).isSymLink()) << name;
    EXPECT_FALSE(present(marker()));
    EXPECT_TRUE(present(profile() + QStringLiteral("/kept.txt"))) << "only the storage folders go";
}

// Catches a profile folder that is a link to a folder of the user's having its "databases" emptied.
TEST_F(WebProfileFolderTest, ALinkedProfileIsNotTrusted)
{
    const QString mine = home.filePath(QStringLiteral("Mine"));
    write(mine + QStringLiteral("/databases/accounts.db"), "ledger");
    write(mine + u'/' + WebProfileFolder::markerName(), {});
    link(mine, profile());

    WebProfileFolder folder(profile());
    EXPECT_TRUE(QFile::exists(mine + QStringLiteral("/databases/accounts.db")));
    EXPECT_TRUE(folder.problem().contains(QStringLiteral("is a link to somewhere else"))) << folder.problem().toStdString();
    EXPECT_FALSE(folder.requestClearing());
}

// Catches a marker removed after a clearing that failed part-way (what stayed, stayed for good).
TEST_F(WebProfileFolderTest, AClearingCutShortIsTriedAgain)
{
    fillStorage();
    const QString locked = profile() + QStringLiteral("/IndexedDB/https_gemini.google.com_0.indexeddb.leveldb");
    write(locked + QStringLiteral("/000005.ldb"), "records");
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0500), 0);
    write(marker(), {});
    {
        const WithoutOverride plainUser;
        WebProfileFolder folder(profile());
        EXPECT_TRUE(folder.problem().contains(QStringLiteral("(IndexedDB stayed)"))) << folder.problem().toStdString();
    }
    EXPECT_TRUE(present(locked + QStringLiteral("/000005.ldb")));
    EXPECT_EQ(storageLeft(), 1);
    ASSERT_TRUE(present(marker())) << "what stayed is never tried again";

    ::chmod(QFile::encodeName(locked).constData(), 0700);
    WebProfileFolder next(profile());
    EXPECT_EQ(next.problem(), QString());
    EXPECT_EQ(storageLeft(), 0);
    EXPECT_FALSE(present(marker()));
}

// Catches a marker that is not a plain file making every start clear the storage, or being followed.
TEST_F(WebProfileFolderTest, AMarkerThatIsNotAFileIsTakenOnce)
{
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"a folder", [this] { write(marker() + QStringLiteral("/inside"), "x"); }},
        {"a link to the user's letter", [this] { link(documents() + QStringLiteral("/letter.txt"), marker()); }},
        {"a link to the user's folder", [this] { link(documents(), marker()); }},
        {"a broken link", [this] { link(home.filePath(QStringLiteral("nowhere")), marker()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fillStorage();
        c.make();
        {
            WebProfileFolder folder(profile());
            EXPECT_EQ(folder.problem(), QString());
        }
        EXPECT_EQ(storageLeft(), 0);
        EXPECT_FALSE(present(marker()));
        expectDocumentsWhole();
        fillStorage();
        WebProfileFolder again(profile());
        EXPECT_EQ(storageLeft(), int(WebProfileFolder::storageFolders().size())) << "the next start cleared again";
    }

    // One that cannot be removed is refused with a reason, at this start and the next.
    write(marker() + QStringLiteral("/inside"), "x");
    ASSERT_EQ(::chmod(QFile::encodeName(marker()).constData(), 0500), 0);
    for (int start = 0; start < 2; ++start) {
        const WithoutOverride plainUser;
        WebProfileFolder folder(profile());
        EXPECT_EQ(folder.problem(), QStringLiteral("Vantorell didn\u2019t clear the web storage because \u201C%1\u201D "
                                                   "isn\u2019t a file and couldn\u2019t be removed.")
                                        .arg(marker()));
        EXPECT_EQ(storageLeft(), int(WebProfileFolder::storageFolders().size()));
    }
    ::chmod(QFile::encodeName(marker()).constData(), 0700);
}

// Catches a second copy of the program clearing the storage that the running copy has open.
TEST_F(WebProfileFolderTest, AnotherCopyLeavesTheProfileItHasOpen)
{
    fillStorage();
    auto running = std::make_unique<WebProfileFolder>(profile());
    ASSERT_TRUE(running->requestClearing());
    {
        WebProfileFolder second(profile());
        EXPECT_EQ(storageLeft(), int(WebProfileFolder::storageFolders().size())) << "cleared under the running copy";
        EXPECT_TRUE(present(marker()));
    }
    running.reset();
    WebProfileFolder next(profile());
    EXPECT_EQ(storageLeft(), 0);
    EXPECT_FALSE(present(marker()));
}

} // namespace
