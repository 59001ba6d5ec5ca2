#include "Platform/SecretStore.h"
#include "support/Coro.h"

#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const QString account = QStringLiteral("cloudSessionToken");

// Every operation of a store: write, read back, replace, delete, read nothing, delete again.
void roundTrip(SecretStore& store)
{
    ASSERT_EQ(await(store.write(account, "first-token")), std::nullopt);
    EXPECT_EQ(await(store.read(account)).secret, QByteArray("first-token"));
    ASSERT_EQ(await(store.write(account, "second-token")), std::nullopt);
    const SecretStore::ReadResult replaced = await(store.read(account));
    EXPECT_EQ(replaced.secret, QByteArray("second-token"));
    EXPECT_EQ(replaced.error, std::nullopt);
    ASSERT_EQ(await(store.remove(account)), std::nullopt);
    const SecretStore::ReadResult gone = await(store.read(account));
    EXPECT_EQ(gone.secret, std::nullopt);
    EXPECT_EQ(gone.error, std::nullopt);
    EXPECT_EQ(await(store.remove(account)), std::nullopt);
}

} // namespace

// Catches a fake that reports a failing keychain as working, so callers' fault paths go untested.
TEST(MemorySecretStore, StoresAndFailsOnRequest)
{
    MemorySecretStore store;
    roundTrip(store);
    store.failure = QStringLiteral("The keychain is locked.");
    EXPECT_EQ(await(store.write(account, "t")), store.failure);
    EXPECT_EQ(await(store.read(account)).error, store.failure);
    EXPECT_EQ(await(store.remove(account)), store.failure);
    EXPECT_TRUE(store.secrets.isEmpty());
}

// Catches QtKeychain's plain-text fallback: without a Secret Service a write must fail, and the
// token must not land in any file.
TEST(KeychainSecretStore, WithoutASecretServiceFailsAndWritesNoFile)
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vantorell-no-bus");
    KeychainSecretStore store(QStringLiteral("Vantorell Test"));
    const std::optional<QString> failed = await(store.write(account, "plain-text-canary"));
    ASSERT_TRUE(failed.has_value());
    EXPECT_FALSE(failed->isEmpty());
    EXPECT_TRUE(await(store.read(account)).error.has_value());
    QDirIterator it(qEnvironmentVariable("HOME"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("plain-text-canary")) << file.fileName().toStdString();
    }
}

// Catches a store that cannot talk to a real Secret Service. Runs under the keychain check (a
// D-Bus session with gnome-keyring of its own); skipped elsewhere.
TEST(RealKeychain, StoresReadsAndDeletesTheToken)
{
    if (qEnvironmentVariable("VANTORELL_KEYCHAIN_TEST") != QLatin1String("1"))
        GTEST_SKIP() << "needs a Secret Service: run through the keychain_secret_service check";
    KeychainSecretStore store(QStringLiteral("Vantorell Test"));
    roundTrip(store);
}
