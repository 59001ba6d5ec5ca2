/*
 * Turns real folders in a temporary directory into bookmark bytes and back, then asks whether the
 * folder may be used. The bytes made by create go to resolve, which returns the path or throws; a
 * small helper turns the throw into a value, so that failures can be compared by kind.
 */
#include "Platform/FolderBookmark.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Gives nullopt when resolve returns normally, so a comparison with an expected kind also fails if
// nothing was thrown.
std::optional<FolderAccessError::Kind> resolveFailure(const QByteArray& data)
{
    try {
        FolderBookmark::resolve(data);
    } catch (const FolderAccessError& error) {
        return error.kind();
    }
    return std::nullopt;
}

} // namespace

// Catches a bookmark that does not lead back to its folder, or one made for something that is
// not a folder.
TEST(FolderBookmark, CreatesOnlyForFoldersAndResolvesBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("Sons d'été \"FX\""));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(dir.filePath(QStringLiteral("plain.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // The "/./" tail has to be gone after the round trip: the result must equal the plain folder
    // path.
    const auto data = FolderBookmark::create(folder + QStringLiteral("/./"));
    ASSERT_TRUE(data);
    EXPECT_EQ(FolderBookmark::resolve(*data), folder);
    EXPECT_TRUE(FolderBookmark::startAccessing(folder));
    FolderBookmark::stopAccessing(folder);

    EXPECT_FALSE(FolderBookmark::create(dir.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(FolderBookmark::create(file.fileName()));
    EXPECT_FALSE(FolderBookmark::create(QString()));
}

// Catches corrupt or hostile data taken as a folder, and a vanished folder resolving.
TEST(FolderBookmark, ResolveFailsForBadDataAndMissingFolders)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("Later gone"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Made while the folder exists, since create gives nothing for a missing path. The same bytes
    // are tried again once the folder is gone.
    const QByteArray data = *FolderBookmark::create(folder);

    using Kind = FolderAccessError::Kind;
    EXPECT_EQ(resolveFailure("not json"), Kind::unreadable);
    EXPECT_EQ(resolveFailure("{\"path\":3}"), Kind::unreadable);
    EXPECT_EQ(resolveFailure("{\"path\":\"relative/folder\"}"), Kind::unreadable);
    EXPECT_EQ(resolveFailure(QByteArray()), Kind::unreadable);

    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_EQ(resolveFailure(data), Kind::fileNotFound);
    // A plain file now sits at the same path, so a check for mere existence would wrongly pass.
    QFile replaced(folder);
    ASSERT_TRUE(replaced.open(QIODevice::WriteOnly));
    replaced.close();
    EXPECT_EQ(resolveFailure(data), Kind::fileNotFound);
}

// Catches access granted to a folder the program could not write into.
TEST(FolderBookmark, AccessNeedsReadAndWrite)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permission bits do not bind the superuser";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("Read only"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Listing and entering stay allowed; only writing is missing, so the refusal has to come from
    // that.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(FolderBookmark::startAccessing(folder));
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(FolderBookmark::startAccessing(folder));
}
