/*
 * Signs a user in with Google through the OAuth authorisation code flow with PKCE. signIn() draws
 * a fresh verifier, state and nonce, opens the address from authorizationURL() and passes the
 * answer down a chain: code() compares the state and extracts the code, exchange() trades code and
 * verifier for an ID token, and account() checks the token's claims before building the account.
 * Each step throws a GoogleSignInError to stop the chain, and sentence() words it for the user.
 * The three random values tie the answers to one attempt, so each attempt needs new ones.
 */
#include "Core/Accounts/GoogleSignIn.h"

#include "Platform/Text.h"

#include "Platform/Http.h"
#include "Platform/WebAuthenticator.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <cmath>

QString GoogleSignInError::sentence() const
{
    switch (kind_) {
    case Kind::denied:
        return QStringLiteral("Google didn't allow the sign-in (") + text_ + QStringLiteral(").");
    case Kind::invalidResponse:
        return QStringLiteral("The sign-in didn't complete: ") + text_;
    case Kind::notSetUp:
        return QStringLiteral("Google sign-in isn't set up in this copy of Vantorell yet.");
    // Leaves the switch for the final return, which also covers a value outside the enumeration.
    case Kind::cancelled:
        break;
    }
    return QStringLiteral("Sign-in was cancelled.");
}

namespace PKCE {

// Google hashes the verifier sent with the token request and compares the result with this
// challenge, so exchange() must send exactly the text that was hashed here.
QString challenge(const QString& verifier)
{
    return base64URL(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

QByteArray randomBytes(int count)
{
    Q_ASSERT(count >= 0);
    // Skipping initialisation is fine because the loop below writes each byte.
    QByteArray bytes(count, Qt::Uninitialized);
    // The system generator draws on the operating system's random source, as unguessable values
    // need, and not on a seeded sequence.
    QRandomGenerator* random = QRandomGenerator::system();
    for (int i = 0; i < count; ++i)
        bytes[i] = char(random->bounded(256));
    return bytes;
}

// Without padding, 32 bytes give 43 characters and 16 bytes give 22, none of which need escaping
// in a URL.
QString base64URL(const QByteArray& data)
{
    return QString::fromLatin1(data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QByteArray> fromBase64URL(const QString& text)
{
    QByteArray standard = text.toUtf8();
    // Back to the standard alphabet and a length divisible by four: a text of 43 characters gets
    // one equals sign. The strict option then refuses foreign characters instead of skipping them.
    standard.replace('-', '+').replace('_', '/');
    while (standard.size() % 4 != 0)
        standard.append('=');
    auto decoded = QByteArray::fromBase64Encoding(standard, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

} // namespace PKCE

namespace {

// The value of the first query item with this name; nothing when absent.
std::optional<QString> firstValue(const QList<QPair<QString, QString>>& items, const QString& name)
{
    for (const auto& [key, value] : items) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

// Both names and values are escaped, so a separator inside a value cannot split the pair: a&b is
// sent as a%26b.
QString formEncoded(const QList<QPair<QString, QString>>& items)
{
    QStringList pairs;
    for (const auto& [key, value] : items)
        pairs << QString::fromLatin1(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value));
    return pairs.join(QLatin1Char('&'));
}

GoogleSignInError invalid(const char* text)
{
    return GoogleSignInError::invalidResponse(QString::fromUtf8(text));
}

} // namespace

GoogleSignIn::GoogleSignIn(QString clientID, WebAuthenticator& authenticator, AccountHosts hosts)
    : clientID_(std::move(clientID))
    , authenticator_(authenticator)
    , hosts_(std::move(hosts))
{
}

QUrl GoogleSignIn::authorizationURL(const QString& challenge, const QString& state, const QString& nonce,
                                    const std::optional<QString>& loginHint, bool chooseAccount) const
{
    QList<QPair<QString, QString>> items{
        {QStringLiteral("client_id"), clientID_},
        {QStringLiteral("redirect_uri"), GoogleConfig::redirectURI(clientID_)},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("scope"), QStringLiteral("openid email profile")},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("state"), state},
        {QStringLiteral("nonce"), nonce},
    };
    // A hint is sent only if it looks like an e-mail address, and it is dropped when the user
    // asked to choose an account.
    if (loginHint && loginHint->contains(QLatin1Char('@')) && !chooseAccount)
        items.append({QStringLiteral("login_hint"), *loginHint});
    if (chooseAccount)
        items.append({QStringLiteral("prompt"), QStringLiteral("select_account")});
    QUrlQuery query;
    query.setQueryItems(items);
    QUrl url = hosts_.googleAuthorization;
    url.setQuery(query);
    return url;
}

QCoro::Task<GoogleAccount> GoogleSignIn::signIn(std::optional<QString> loginHint, bool chooseAccount)
{
    // Checked before anything opens, and needed by callbackScheme(), which relies on the ID having
    // its suffix.
    if (!GoogleConfig::isValid(clientID_))
        throw GoogleSignInError::notSetUp();
    const QString verifier = PKCE::base64URL(PKCE::randomBytes(32));
    const QString state = PKCE::base64URL(PKCE::randomBytes(16));
    const QString nonce = PKCE::base64URL(PKCE::randomBytes(16));
    const QUrl url = authorizationURL(PKCE::challenge(verifier), state, nonce, loginHint, chooseAccount);

    QUrl callback;
    try {
        auto authenticating = authenticator_.authenticate(url, GoogleConfig::callbackScheme(clientID_));
        callback = co_await std::move(authenticating);
    } catch (const WebAuthenticator::Cancelled&) {
        throw GoogleSignInError::cancelled();
    } catch (const WebAuthenticator::CouldNotOpen&) {
        throw invalid("the sign-in window couldn't open.");
    }
    // The state is compared in here, so an answer to some other attempt stops before its code is
    // sent anywhere.
    const QString authorizationCode = code(callback, state);
    auto exchanging = exchange(authorizationCode, verifier);
    const QString idToken = co_await std::move(exchanging);
    if (onIDToken)
        onIDToken(idToken);
    // A clock set in now takes the place of the system time for the expiry check.
    co_return account(idToken, clientID_, nonce, now ? now() : QDateTime::currentDateTimeUtc(), hosts_.googleIssuers);
}

QString GoogleSignIn::code(const QUrl& callback, const QString& expectedState)
{
    // Full decoding matters because exchange() escapes the code again: left encoded, %2F would go
    // out as %252F.
    const auto items = QUrlQuery(callback).queryItems(QUrl::FullyDecoded);
    // An error answer carries no code, so it is handled first. The code access_denied means that
    // the user declined and counts as a cancellation; others are reported as a refusal.
    if (const auto error = firstValue(items, QStringLiteral("error"))) {
        if (*error == QStringLiteral("access_denied"))
            throw GoogleSignInError::cancelled();
        throw GoogleSignInError::denied(Text::shownLine(*error));
    }
    const auto state = firstValue(items, QStringLiteral("state"));
    // A missing state is treated like a wrong one.
    if (!state || *state != expectedState)
        throw invalid("the answer didn't match this sign-in.");
    const auto value = firstValue(items, QStringLiteral("code"));
    if (!value || value->isEmpty())
        throw invalid("Google sent no code.");
    return *value;
}

QCoro::Task<QString> GoogleSignIn::exchange(QString authorizationCode, QString verifier)
{
    Http::Request request;
    request.url = hosts_.googleToken;
    request.method = "POST";
    request.timeoutMs = 30000;
    // The body holds the code and its verifier: they go to the token endpoint and nowhere else.
    request.followRedirects = false;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = formEncoded({
                                   {QStringLiteral("code"), authorizationCode},
                                   {QStringLiteral("client_id"), clientID_},
                                   {QStringLiteral("code_verifier"), verifier},
                                   {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                   {QStringLiteral("redirect_uri"), GoogleConfig::redirectURI(clientID_)},
                               })
                       .toUtf8();
    Http::Response response;
    try {
        auto sending = Http::send(std::move(request));
        response = co_await std::move(sending);
    } catch (const Http::Error&) {
        throw invalid("couldn't reach Google. Check your connection.");
    }
    // A body that isn't a JSON object gives an empty object here, which passes the error test and
    // ends in the last throw.
    const QJsonObject object = QJsonDocument::fromJson(response.body).object();
    // Looked at before the status, because OAuth errors arrive with a status such as 400 and their
    // text tells the user more than a general message.
    if (const QJsonValue error = object.value(QStringLiteral("error")); error.isString()) {
        const QJsonValue description = object.value(QStringLiteral("error_description"));
        // Google's own words, shown to the user: one plain line.
        const QString reason = Text::shownLine(description.isString() ? description.toString() : QString());
        // Falls back to the short error code, such as invalid_grant, when the description is
        // missing or blank after cleaning.
        throw GoogleSignInError::denied(reason.isEmpty() ? Text::shownLine(error.toString()) : reason);
    }
    const QJsonValue idToken = object.value(QStringLiteral("id_token"));
    if (response.status == 200 && !object.isEmpty() && idToken.isString())
        co_return idToken.toString();
    throw invalid("Google's answer was unexpected.");
}

// Checks the claims in turn and throws at the first that fails, so an account is built only from a
// token with the expected issuer, audience and nonce that has not expired.
GoogleAccount GoogleSignIn::account(const QString& idToken, const QString& clientID, const QString& nonce,
                                    const QDateTime& now, const QStringList& issuers)
{
    // A token is header, payload and signature joined by dots; empty pieces don't count, so a..b
    // has two and is refused.
    const QStringList pieces = idToken.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() != 3)
        throw invalid("the sign-in note was unreadable.");
    const auto payload = PKCE::fromBase64URL(pieces[1]);
    // A payload that cannot be decoded becomes a null document, so bad Base64 and bad JSON meet in
    // the same test.
    const QJsonDocument document = payload ? QJsonDocument::fromJson(*payload) : QJsonDocument();
    if (!document.isObject())
        throw invalid("the sign-in note was unreadable.");
    const QJsonObject claims = document.object();

    if (!issuers.contains(claims.value(QStringLiteral("iss")).toString()))
        throw invalid("the sign-in note wasn't from Google.");
    const QJsonValue audience = claims.value(QStringLiteral("aud"));
    // The audience must be one string; a list is refused even if it contains this client ID.
    if (!audience.isString() || audience.toString() != clientID)
        throw invalid("the sign-in note was made for another app.");
    const QJsonValue claimedNonce = claims.value(QStringLiteral("nonce"));
    if (!claimedNonce.isString() || claimedNonce.toString() != nonce)
        throw invalid("the sign-in note didn't match this sign-in.");
    const QJsonValue expiry = claims.value(QStringLiteral("exp"));
    // The claim counts seconds and the clock milliseconds. The comparison is strict: with an
    // expiry of 1000, a token passes at 999.999 and fails at 1000.
    const double nowSeconds = double(now.toMSecsSinceEpoch()) / 1000.0;
    if (!expiry.isDouble() || !std::isfinite(expiry.toDouble()) || !(expiry.toDouble() > nowSeconds))
        throw invalid("the sign-in note had expired.");

    GoogleAccount result;
    const QJsonValue email = claims.value(QStringLiteral("email"));
    // The name and e-mail are shown and stored: one plain line each.
    result.email = email.isString() ? Text::shownLine(email.toString()) : QString();
    const QJsonValue name = claims.value(QStringLiteral("name"));
    if (const QString shown = name.isString() ? Text::shownLine(name.toString()) : QString(); !shown.isEmpty()) {
        result.name = shown;
    } else {
        const QStringList parts = result.email.split(QLatin1Char('@'), Qt::SkipEmptyParts);
        result.name = parts.isEmpty() ? QStringLiteral("Google account") : parts.first();
    }
    const QJsonValue picture = claims.value(QStringLiteral("picture"));
    if (picture.isString()) {
        const QUrl url(picture.toString(), QUrl::StrictMode);
        // A relative address such as photo.png is a valid QUrl, hence the scheme test. An
        // unsuitable picture is dropped without failing the sign-in.
        if (url.isValid() && !url.scheme().isEmpty())
            result.pictureURL = url;
    }
    return result;
}
