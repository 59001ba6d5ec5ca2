/*
 * Implements the secret store twice, over QtKeychain jobs and over a hash in memory. Each keychain
 * operation builds a job for the service and account, awaits it in finish() and only then turns
 * the job's error code into a result, with describe() wording the failures. The memory store has
 * nothing to wait for: it checks failure first and otherwise works on the hash directly.
 */
#include "Platform/SecretStore.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <memory>

namespace {

// Runs a keychain job to its end. The job is owned here, not by Qt, so it lives across the wait.
QCoro::Task<> finish(QKeychain::Job& job)
{
    // QtKeychain jobs delete themselves after finishing by default. The callers hold the job in a
    // unique_ptr and read its error and data after the wait, so that would leave them a dangling
    // pointer and a second delete.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    // Set up before start(), so that the signal is already being waited for when the job begins.
    auto finished = qCoro(&job, &QKeychain::Job::finished);
    job.start();
    co_await std::move(finished);
}

QString describe(const QKeychain::Job& job)
{
    // Trimmed first, so that a message of mere whitespace also gets the fallback text and a
    // failure never reaches the caller without words.
    const QString detail = job.errorString().trimmed();
    return detail.isEmpty() ? QStringLiteral("the system keychain is not available") : detail;
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service)
    : service_(std::move(service))
{
}

QCoro::Task<SecretStore::ReadResult> KeychainSecretStore::read(QString account)
{
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(service_);
    job->setKey(account);
    auto running = finish(*job);
    co_await std::move(running);
    if (job->error() == QKeychain::NoError)
        co_return ReadResult{job->binaryData(), std::nullopt};
    // Neither secret nor error is set here, which is how a caller tells an absent entry from a
    // keychain that could not be read.
    if (job->error() == QKeychain::EntryNotFound)
        co_return ReadResult{};
    co_return ReadResult{std::nullopt, describe(*job)};
}

QCoro::Task<std::optional<QString>> KeychainSecretStore::write(QString account, QByteArray secret)
{
    auto job = std::make_unique<QKeychain::WritePasswordJob>(service_);
    job->setKey(account);
    job->setBinaryData(secret);
    auto running = finish(*job);
    co_await std::move(running);
    if (job->error() == QKeychain::NoError)
        co_return std::nullopt;
    co_return describe(*job);
}

QCoro::Task<std::optional<QString>> KeychainSecretStore::remove(QString account)
{
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(service_);
    job->setKey(account);
    auto running = finish(*job);
    co_await std::move(running);
    if (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    co_return describe(*job);
}

QCoro::Task<SecretStore::ReadResult> MemorySecretStore::read(QString account)
{
    if (failure)
        co_return ReadResult{std::nullopt, failure};
    // A stored empty secret comes back as an optional holding an empty array, distinct from the
    // empty optional for an unknown account.
    const auto it = secrets.constFind(account);
    co_return ReadResult{it == secrets.cend() ? std::nullopt : std::optional<QByteArray>(*it), std::nullopt};
}

QCoro::Task<std::optional<QString>> MemorySecretStore::write(QString account, QByteArray secret)
{
    if (failure)
        co_return std::optional<QString>(*failure); // a copy: the member stays set
    secrets.insert(account, secret);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> MemorySecretStore::remove(QString account)
{
    if (failure)
        co_return std::optional<QString>(*failure); // a copy: the member stays set
    secrets.remove(account);
    co_return std::nullopt;
}
