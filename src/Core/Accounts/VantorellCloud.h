#pragma once

#include "AI/GeminiBridge.h"
#include "Core/Accounts/AccountHosts.h"
#include "Platform/Clock.h"
#include "Platform/Http.h"
#include "Platform/UserFacingError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <optional>

class SecretStore;

// The client of Vantorell's cloud service: the session, the account summary with its credit
// balance, e-mail sign-in, and generation that spends credits. JSON over HTTPS; the session token
// lives in the keyring only ("cloudSessionToken") and is never logged or shown.
class VantorellCloud : public QObject {
    Q_OBJECT
public:
    struct Summary {
        struct Costs {
            qint64 clip = 0;
            qint64 song = 0;
            bool operator==(const Costs&) const = default;
        };
        QString email;
        std::optional<QString> name;
        qint64 credits = 0;
        Costs costs;
        bool operator==(const Summary&) const = default;

        // Needs "email", "credits" and "costs" {"clip", "song"}; "name" may be absent or null.
        static std::optional<Summary> fromJson(const QJsonObject& object);
    };

    // Why a generation failed; outOfCredits only when the service answered 402.
    class CloudError : public UserFacingErrorBase<CloudError> {
    public:
        CloudError(QString message, bool outOfCredits = false)
            : message_(std::move(message))
            , outOfCredits_(outOfCredits)
        {
        }
        QString message() const { return message_; }
        bool outOfCredits() const { return outOfCredits_; }
        QString sentence() const override { return message_; }

    private:
        QString message_;
        bool outOfCredits_;
    };

    struct CodeReply {
        std::optional<QString> message;
        std::optional<QString> testCode;
    };

    static inline const QString tokenKey = QStringLiteral("cloudSessionToken");
    static QUrl defaultBase() { return AccountHosts::current().cloudBase; }

    // Reads the keyring at once to learn whether a session exists; sessionKnown() turns true when
    // the keyring has answered. The requests' time limits run on clock, which must outlive the client.
    VantorellCloud(QUrl base, SecretStore& secrets, QObject* parent = nullptr, Clock& clock = Clock::system());
    // Requests still on their way are aborted, so the calls awaiting them end with the client.
    ~VantorellCloud() override;

    bool hasSession() const { return hasSession_; }
    // The keyring has answered (or a sign-in or sign-out settled the question first): until then
    // hasSession() is only a guess.
    bool sessionKnown() const { return sessionKnown_; }
    const std::optional<Summary>& summary() const { return summary_; }
    bool emailReady() const { return emailReady_; }
    QUrl base() const { return base_; }

    // Nothing on success, else one sentence for the user.
    QCoro::Task<std::optional<QString>> signIn(QMap<QString, QString> body);
    QCoro::Task<CodeReply> requestEmailCode(QString email);
    QCoro::Task<> refresh();
    QCoro::Task<> checkServer();
    // Removes the token and forgets the summary. When the keyring will not remove it, the session
    // stays and problem() says so.
    void signOut();
    // Throws CloudError.
    QCoro::Task<GeminiBridge::Media> generate(QString prompt, bool song);

    // A generation may wait this long for its first byte, and its whole reply may take this long.
    static constexpr int generateIdleMs = 240000;
    static constexpr int generateDeadlineMs = 600000;
    // The reply carries the audio in base64 inside JSON: a three-minute song as 48 kHz 16-bit
    // stereo WAV is 35 MB, 46 MB in base64; 64 MiB leaves room beside it.
    static constexpr qint64 generateMaxBytes = qint64(64) << 20;

    // The first audio part of a generation reply; nothing when it holds none.
    static std::optional<GeminiBridge::Media> audio(const QByteArray& reply);
    // A decimal integer with an optional sign and nothing else; nothing otherwise.
    static std::optional<qint64> creditsHeader(const QByteArray& value);

    static QString keyringSentence();

signals:
    void hasSessionChanged();
    void sessionKnownChanged();
    void summaryChanged();
    void emailReadyChanged();
    // A failure that no caller is waiting for (a sign-out the keyring refused).
    void problem(const QString& sentence);

private:
    QCoro::Task<> loadSession();
    QCoro::Task<> removeToken();
    QCoro::Task<std::optional<QString>> token();
    QUrl url(const QString& path) const;
    void setHasSession(bool value);
    void setSessionKnown();
    void setSummary(std::optional<Summary> value);
    void setEmailReady(bool value);

    QUrl base_;
    SecretStore& secrets_;
    Clock& clock_;
    bool hasSession_ = false;
    bool sessionKnown_ = false;
    std::optional<Summary> summary_;
    bool emailReady_ = false;
    Http::Cancellation inFlight_;
};
