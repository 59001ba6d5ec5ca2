#pragma once

#include "Core/Accounts/AccountHosts.h"
#include "Core/Accounts/GoogleConfig.h"
#include "Platform/UserFacingError.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class WebAuthenticator;

// Why a Google sign-in ended.
class GoogleSignInError : public UserFacingErrorBase<GoogleSignInError> {
public:
    enum class Kind { denied, invalidResponse, notSetUp, cancelled };

    static GoogleSignInError denied(QString reason) { return {Kind::denied, std::move(reason)}; }
    static GoogleSignInError invalidResponse(QString what) { return {Kind::invalidResponse, std::move(what)}; }
    static GoogleSignInError notSetUp() { return {Kind::notSetUp, {}}; }
    static GoogleSignInError cancelled() { return {Kind::cancelled, {}}; }

    Kind kind() const { return kind_; }
    // Google's reason, or what went wrong (in lower case); empty for the other cases.
    QString text() const { return text_; }
    QString sentence() const override;
    bool operator==(const GoogleSignInError& other) const { return kind_ == other.kind_ && text_ == other.text_; }

private:
    GoogleSignInError(Kind kind, QString text)
        : kind_(kind)
        , text_(std::move(text))
    {
    }
    Kind kind_;
    QString text_;
};

// Proof Key for Code Exchange and the byte helpers of the sign-in.
namespace PKCE {
// Base64URL without padding of the SHA-256 of the verifier's UTF-8 bytes.
QString challenge(const QString& verifier);
// count bytes from the system's secure random generator.
QByteArray randomBytes(int count);
// Standard Base64 with "+" → "-", "/" → "_" and no "=".
QString base64URL(const QByteArray& data);
// The reverse, padding added as needed; nothing when it does not decode.
std::optional<QByteArray> fromBase64URL(const QString& text);
} // namespace PKCE

// One Google sign-in: the authorisation-code flow with PKCE for an installed application, made
// afresh for each sign-in. The verifier, state and nonce live only in this object's memory.
class GoogleSignIn {
public:
    GoogleSignIn(QString clientID, WebAuthenticator& authenticator, AccountHosts hosts = AccountHosts::current());

    // Told the raw ID token as soon as the token endpoint gives it.
    std::function<void(const QString&)> onIDToken;
    // The present time of the claim check; the wall clock when empty.
    std::function<QDateTime()> now;

    // The whole flow. Throws GoogleSignInError, or the browser's own error unchanged.
    QCoro::Task<GoogleAccount> signIn(std::optional<QString> loginHint, bool chooseAccount);

    // The authorisation page for these values, its query items in their fixed order.
    QUrl authorizationURL(const QString& challenge, const QString& state, const QString& nonce,
                          const std::optional<QString>& loginHint, bool chooseAccount) const;
    static QString code(const QUrl& callback, const QString& expectedState);
    static GoogleAccount account(const QString& idToken, const QString& clientID, const QString& nonce,
                                 const QDateTime& now, const QStringList& issuers = AccountHosts::current().googleIssuers);

private:
    QCoro::Task<QString> exchange(QString code, QString verifier);

    QString clientID_;
    WebAuthenticator& authenticator_;
    AccountHosts hosts_;
};
