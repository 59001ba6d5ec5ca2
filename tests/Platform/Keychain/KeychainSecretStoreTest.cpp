/*
 * Runs KeychainSecretStore against a real Secret Service on a private D-Bus session.
 * KeyringSession starts the bus, points the process environment at it, unlocks a keyring there and
 * waits for the service name; each step needs the one before. A failed step leaves its message in
 * `reason`, which the test turns into a skip. The store is declared after the session, so it is
 * also destroyed before the daemons stop.
 */
#include "Platform/SecretStore.h"
#include "support/Coro.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A D-Bus session of this test's own with an unlocked GNOME keyring on it, so the real keyring
// code runs without touching the user's. Its reason is set when it could not be started.
class KeyringSession {
public:
    KeyringSession()
    {
        // With --nofork the daemon stays our direct child, so terminate() reaches it;
        // --print-address=1 puts the address on standard output, where readLine() picks it up.
        bus_.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        if (!bus_.waitForStarted(5000) || !bus_.waitForReadyRead(5000)) {
            reason = "dbus-daemon could not start";
            return;
        }
        const QByteArray address = bus_.readLine().trimmed();
        // Set before the keyring starts, because a child process inherits the environment as it is
        // at that moment.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        keyring_.setProcessChannelMode(QProcess::MergedChannels);
        keyring_.start(QStringLiteral("gnome-keyring-daemon"), {"--foreground", "--unlock", "--components=secrets"});
        if (!keyring_.waitForStarted(5000)) {
            reason = "gnome-keyring-daemon could not start";
            return;
        }
        // The daemon takes the unlock password from standard input; closing the channel marks its
        // end.
        keyring_.write("test-password\n");
        keyring_.closeWriteChannel();
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("keyring-probe"));
        QElapsedTimer waited;
        waited.start();
        // A started process is not yet a ready service, so this polls every 50 ms for up to 10 s.
        // qWait() runs the event loop between polls.
        while (!bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")) && waited.elapsed() < 10000) {
            if (keyring_.state() == QProcess::NotRunning) {
                reason = "gnome-keyring-daemon ended: " + keyring_.readAll().toStdString();
                return;
            }
            QTest::qWait(50);
        }
        if (!bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")))
            reason = "the keyring never offered the Secret Service";
    }

    ~KeyringSession()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("keyring-probe"));
        // The keyring goes first because it is a client of the bus. Each process gets 3 s to end
        // by itself before it is killed.
        for (QProcess* process : {&keyring_, &bus_}) {
            process->terminate();
            if (!process->waitForFinished(3000))
                process->kill();
            process->waitForFinished(3000);
        }
    }

    std::string reason;

private:
    QProcess bus_;
    QProcess keyring_;
};

// Catches a token that the real keyring does not keep, read back wrongly, or not removed, and a
// missing item reported as a keyring failure.
TEST(KeychainSecretStore, storesReadsAndRemovesThroughTheSecretService)
{
    KeyringSession session;
    if (!session.reason.empty())
        GTEST_SKIP() << "no Secret Service for this test: " << session.reason;

    KeychainSecretStore store(QStringLiteral("Vantorell Test"));
    const SecretStore::Read empty = await(store.read(QStringLiteral("cloudSessionToken")));
    // A missing item is neither a value nor an error.
    EXPECT_EQ(empty.value, std::nullopt);
    EXPECT_EQ(empty.error, std::nullopt);

    EXPECT_EQ(await(store.write(QStringLiteral("cloudSessionToken"), QStringLiteral("tök-1"))), std::nullopt);
    // The second write must replace the first, and the "ö" shows whether non-ASCII text survives.
    EXPECT_EQ(await(store.write(QStringLiteral("cloudSessionToken"), QStringLiteral("tök-2"))), std::nullopt);
    const SecretStore::Read stored = await(store.read(QStringLiteral("cloudSessionToken")));
    EXPECT_EQ(stored.value, QStringLiteral("tök-2"));
    EXPECT_EQ(stored.error, std::nullopt);

    EXPECT_EQ(await(store.remove(QStringLiteral("cloudSessionToken"))), std::nullopt);
    EXPECT_EQ(await(store.read(QStringLiteral("cloudSessionToken"))).value, std::nullopt);
    // Removing what is already gone counts as success.
    EXPECT_EQ(await(store.remove(QStringLiteral("cloudSessionToken"))), std::nullopt);
}

} // namespace
