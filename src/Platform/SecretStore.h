#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

// Secrets the program keeps for the user (the cloud session token), one per account name, in the
// system keychain. Every operation says whether it worked: a missing or locked keychain is an
// error the caller must handle, never a silent success. Secrets are never logged. Main thread.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    struct ReadResult {
        // The secret; nothing when the keychain holds none under that name (or on an error).
        std::optional<QByteArray> secret;
        // Why the keychain could not be read; nothing when it could (secret or not).
        std::optional<QString> error;
    };

    virtual QCoro::Task<ReadResult> read(QString account) = 0;
    // Stores the secret, replacing any earlier one. Returns why it failed, or nothing.
    virtual QCoro::Task<std::optional<QString>> write(QString account, QByteArray secret) = 0;
    // Deletes the secret; deleting one that is not there succeeds. Returns why it failed, or nothing.
    virtual QCoro::Task<std::optional<QString>> remove(QString account) = 0;
};

// The system keychain through the Secret Service (QtKeychain), with QtKeychain's plain-text
// fallback switched off: without a Secret Service every operation fails.
class KeychainSecretStore final : public SecretStore {
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("Vantorell"));

    QCoro::Task<ReadResult> read(QString account) override;
    QCoro::Task<std::optional<QString>> write(QString account, QByteArray secret) override;
    QCoro::Task<std::optional<QString>> remove(QString account) override;

private:
    QString service_;
};

// Secrets in memory, for tests; failure makes every operation fail with that message.
class MemorySecretStore final : public SecretStore {
public:
    QCoro::Task<ReadResult> read(QString account) override;
    QCoro::Task<std::optional<QString>> write(QString account, QByteArray secret) override;
    QCoro::Task<std::optional<QString>> remove(QString account) override;

    std::optional<QString> failure;
    QHash<QString, QByteArray> secrets;
};
