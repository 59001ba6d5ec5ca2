/*
 * Talks to the cloud service over HTTP and keeps the client's view of the session in step with the
 * keyring. The token is not held as a member: authorised calls read it from the secret store each
 * time, while hasSession_ and sessionKnown_ mirror the outcome of reads, writes and removals.
 * Coroutines that use members after a wait first check through a QPointer that the client still
 * exists. The requests share inFlight_, which the destructor cancels. Sign-in and generation
 * report failures to their caller, whereas refresh() and checkServer() end silently.
 */
#include "Core/Accounts/VantorellCloud.h"

#include "Platform/Http.h"
#include "Platform/SecretStore.h"
#include "Platform/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

const QString unreachable = QStringLiteral("Couldn't reach Vantorell. Check your connection.");

// An integral JSON number within 64 bits.
std::optional<qint64> integer(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The largest qint64 is about 9.22e18, so the bound keeps the cast below defined. 12.0 gives
    // 12, while 12.5 and 9.2e18 give nothing.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) >= 9.2e18)
        return std::nullopt;
    return qint64(number);
}

// Absent, null and non-string values all come out as nothing; an empty string still counts as a
// value.
std::optional<QString> stringValue(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// The service's own "error" sentence as one plain line, or fallback when it sent none.
QString serviceSentence(const QJsonObject& object, const QString& fallback)
{
    const QString shown = Text::shownLine(stringValue(object, QStringLiteral("error")).value_or(QString()));
    return shown.isEmpty() ? fallback : shown;
}

// Malformed JSON or a top-level array gives an empty object, so callers see missing fields instead
// of a parse error.
QJsonObject objectOf(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object();
}

// Values go out as JSON strings and QJsonDocument does the escaping, so a prompt with quotes or
// line breaks can be passed as it is.
QByteArray jsonBody(const QMap<QString, QString>& pairs)
{
    QJsonObject object;
    for (auto it = pairs.cbegin(); it != pairs.cend(); ++it)
        object.insert(it.key(), it.value());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The response, or why the transport failed.
struct Reached {
    // Set whenever an answer came in, even one with an error status such as 401; failure is then
    // empty.
    std::optional<Http::Response> response;
    // "Couldn't reach Vantorell…", or the refusal of a redirect that would have taken the request's
    // credentials elsewhere, which no check of the connection mends.
    QString failure;
};

// Turns the transport's exception into a value that callers can branch on. The request and
// cancellation are taken by value because the coroutine must own them across the wait; clock is
// only referenced and has to outlive it.
QCoro::Task<Reached> reach(Http::Request request, Http::Cancellation cancellation, Clock& clock)
{
    request.clock = &clock;
    try {
        auto sending = Http::send(std::move(request), std::move(cancellation));
        Http::Response response = co_await std::move(sending);
        co_return Reached{std::move(response), {}};
    } catch (const Http::Error& error) {
        co_return Reached{std::nullopt, error.kind() == Http::Error::Kind::unsafeRedirect ? error.sentence() : unreachable};
    }
}

// The transport failed before anything reached the service, so nothing can have been charged.
bool neverSent(const Http::Error& error)
{
    // Being offline is not proof enough: a connection can drop after the request was delivered, so
    // connectionLost is left to afterSending().
    return error.isOffline() && error.kind() != Http::Error::Kind::connectionLost;
}

// What went wrong with a generation's request once it was sent. The service may have taken it
// (and the credits) before the answer was lost, so each sentence points to the balance.
QString afterSending(const Http::Error& error)
{
    const QString charged = QStringLiteral(" Your balance shows whether this request was charged.");
    switch (error.kind()) {
    case Http::Error::Kind::timedOut:
        return QStringLiteral("Vantorell didn't answer in time.") + charged;
    case Http::Error::Kind::tooLarge:
        return QStringLiteral("Vantorell's answer was too large to take in.") + charged;
    case Http::Error::Kind::connectionLost:
        return QStringLiteral("The connection to Vantorell was lost before its answer arrived.") + charged;
    case Http::Error::Kind::cancelled:
        return QStringLiteral("The request to Vantorell was stopped before its answer arrived.") + charged;
    default:
        break;
    }
    QString reason = Text::shownLine(error.sentence());
    // The reason lands inside brackets in the middle of a sentence, so its own full stop goes:
    // "Bad header." becomes "(Bad header).".
    if (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    return QStringLiteral("Vantorell's answer didn't arrive whole (%1).").arg(reason) + charged;
}

} // namespace

std::optional<VantorellCloud::Summary> VantorellCloud::Summary::fromJson(const QJsonObject& object)
{
    const auto email = stringValue(object, QStringLiteral("email"));
    const QJsonValue name = object.value(QStringLiteral("name"));
    const auto credits = integer(object.value(QStringLiteral("credits")));
    const QJsonValue costs = object.value(QStringLiteral("costs"));
    if (!email || !credits || !costs.isObject())
        return std::nullopt;
    // An absent or null name is fine, but one of another type, such as a number, rejects the whole
    // summary.
    if (!name.isString() && !name.isNull() && !name.isUndefined())
        return std::nullopt;
    const auto clip = integer(costs.toObject().value(QStringLiteral("clip")));
    const auto song = integer(costs.toObject().value(QStringLiteral("song")));
    // Both prices are required, so costs holding only "clip" yields no summary rather than a song
    // price of 0.
    if (!clip || !song)
        return std::nullopt;
    Summary summary;
    // Shown in the account menu: one plain line each.
    summary.email = Text::shownLine(*email);
    if (name.isString())
        summary.name = Text::shownLine(name.toString());
    summary.credits = *credits;
    summary.costs = Costs{*clip, *song};
    return summary;
}

VantorellCloud::VantorellCloud(QUrl base, SecretStore& secrets, QObject* parent, Clock& clock)
    : QObject(parent)
    , base_(std::move(base))
    , secrets_(secrets)
    , clock_(clock)
{
    // Not awaited: QCoro tasks start at once, so the keyring read begins here and the result
    // arrives through the change signals.
    loadSession();
}

VantorellCloud::~VantorellCloud()
{
    inFlight_.cancel();
}

QString VantorellCloud::keyringSentence()
{
    return QStringLiteral("Vantorell couldn't use this computer's keyring to keep your session. "
                          "Unlock or set up the keyring, then try again.");
}

QCoro::Task<> VantorellCloud::loadSession()
{
    // The QPointer sits in the coroutine's frame and turns null when the client is destroyed,
    // which a bare this could not show after the wait.
    QPointer<VantorellCloud> self(this);
    auto reading = secrets_.read(tokenKey);
    const SecretStore::ReadResult read = co_await std::move(reading);
    // A sign-in or sign-out that ended first knows better than this older read.
    if (!self || sessionKnown_)
        co_return;
    // Only the presence of a secret counts, so a failed read also means no session. The value is
    // set before sessionKnown_, so listeners to sessionKnownChanged() already see the right
    // hasSession().
    setHasSession(read.secret.has_value());
    setSessionKnown();
}

// A missing token and a keyring that could not be read both come out as nothing. No member is used
// after the wait, so no QPointer is needed.
QCoro::Task<std::optional<QString>> VantorellCloud::token()
{
    auto reading = secrets_.read(tokenKey);
    const SecretStore::ReadResult read = co_await std::move(reading);
    if (!read.secret)
        co_return std::nullopt;
    co_return QString::fromUtf8(*read.secret);
}

QUrl VantorellCloud::url(const QString& path) const
{
    QUrl result = base_;
    QString basePath = result.path();
    // Paths are passed without a leading slash. A base path of "/api" with "v1/me" gives
    // "/api/v1/me", and an empty base path gives "/v1/me".
    if (!basePath.endsWith(QLatin1Char('/')))
        basePath += QLatin1Char('/');
    result.setPath(basePath + path);
    return result;
}

void VantorellCloud::setHasSession(bool value)
{
    if (value == hasSession_)
        return;
    hasSession_ = value;
    emit hasSessionChanged();
}

void VantorellCloud::setSessionKnown()
{
    // Goes one way only: once known, the answer is never unknown again, and the signal is sent
    // once.
    if (sessionKnown_)
        return;
    sessionKnown_ = true;
    emit sessionKnownChanged();
}

// Emits on each call, even when the new value equals the old one.
void VantorellCloud::setSummary(std::optional<Summary> value)
{
    summary_ = std::move(value);
    emit summaryChanged();
}

void VantorellCloud::setEmailReady(bool value)
{
    if (value == emailReady_)
        return;
    emailReady_ = value;
    emit emailReadyChanged();
}

QCoro::Task<std::optional<QString>> VantorellCloud::signIn(QMap<QString, QString> body)
{
    QPointer<VantorellCloud> self(this);
    Http::Request request{url(QStringLiteral("v1/session")), "POST", {}, jsonBody(body), 60000};
    // The body holds the Google ID token, or the e-mail address with its code.
    request.credentialsInBody = true;
    auto reaching = reach(std::move(request), inFlight_, clock_);
    const Reached reached = co_await std::move(reaching);
    if (!reached.response)
        co_return reached.failure;
    const Http::Response& response = *reached.response;
    if (!self)
        co_return std::nullopt;
    const QJsonObject object = objectOf(response.body);
    const auto token = stringValue(object, QStringLiteral("token"));
    const auto summary = Summary::fromJson(object);
    // Status 200 alone is not enough. The token and a complete summary must both be there before
    // anything is stored, so a partial reply changes neither the keyring nor the members.
    if (response.status != 200 || object.isEmpty() || !token || !summary) {
        co_return serviceSentence(object, QStringLiteral("That sign-in didn't work. Try again."));
    }
    // The keyring comes before the members, so hasSession_ turns true only once later calls can
    // read the token back. A failed write leaves the session state and summary as they were.
    auto writing = secrets_.write(tokenKey, token->toUtf8());
    const std::optional<QString> failed = co_await std::move(writing);
    if (!self)
        co_return std::nullopt;
    if (failed)
        co_return keyringSentence();
    setHasSession(true);
    // Also makes a startup read that is still waiting in loadSession() discard its older result.
    setSessionKnown();
    setSummary(summary);
    co_return std::nullopt;
}

// An empty message in the reply means the service accepted the request. Only locals are used after
// the wait, so this coroutine needs no QPointer.
QCoro::Task<VantorellCloud::CodeReply> VantorellCloud::requestEmailCode(QString email)
{
    Http::Request request{url(QStringLiteral("v1/email/start")), "POST", {}, jsonBody({{QStringLiteral("email"), email}}),
                          60000};
    // The address a sign-in code goes to stays with the service.
    request.credentialsInBody = true;
    auto reaching = reach(std::move(request), inFlight_, clock_);
    const Reached reached = co_await std::move(reaching);
    if (!reached.response)
        co_return CodeReply{reached.failure, std::nullopt};
    const Http::Response& response = *reached.response;
    const QJsonObject object = objectOf(response.body);
    if (response.status == 200)
        co_return CodeReply{std::nullopt, stringValue(object, QStringLiteral("testCode"))};
    co_return CodeReply{serviceSentence(object, QStringLiteral("Couldn't send the code.")), std::nullopt};
}

QCoro::Task<> VantorellCloud::refresh()
{
    QPointer<VantorellCloud> self(this);
    auto reading = token();
    const std::optional<QString> stored = co_await std::move(reading);
    if (!self || !stored)
        co_return;
    Http::Request request{url(QStringLiteral("v1/me")), "GET", {{"authorization", "Bearer " + stored->toUtf8()}}, {},
                          30000};
    auto reaching = reach(std::move(request), inFlight_, clock_);
    const Reached reached = co_await std::move(reaching);
    // A transport failure leaves the last summary showing and tells nobody.
    if (!reached.response)
        co_return;
    const Http::Response& response = *reached.response;
    if (!self)
        co_return;
    // The service no longer accepts the token, so it is dropped along with the summary.
    if (response.status == 401) {
        signOut();
        co_return;
    }
    // A body without a complete summary leaves the old one in place.
    if (auto summary = Summary::fromJson(objectOf(response.body)))
        setSummary(std::move(summary));
}

QCoro::Task<> VantorellCloud::checkServer()
{
    QPointer<VantorellCloud> self(this);
    Http::Request request{url(QStringLiteral("health"))};
    auto reaching = reach(std::move(request), inFlight_, clock_);
    const Reached reached = co_await std::move(reaching);
    if (!reached.response)
        co_return;
    const Http::Response& response = *reached.response;
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    // An answer that is not a JSON object keeps the last known emailReady_, whereas an object
    // without a true "emailReady" sets it to false.
    if (!self || !document.isObject())
        co_return;
    const QJsonValue ready = document.object().value(QStringLiteral("emailReady"));
    setEmailReady(ready.isBool() && ready.toBool());
}

// The summary goes at once, but hasSession() stays true until the keyring confirms the removal,
// which is not awaited here.
void VantorellCloud::signOut()
{
    setSummary(std::nullopt);
    removeToken();
}

QCoro::Task<> VantorellCloud::removeToken()
{
    QPointer<VantorellCloud> self(this);
    auto removing = secrets_.remove(tokenKey);
    const std::optional<QString> failed = co_await std::move(removing);
    if (!self)
        co_return;
    // hasSession_ is left alone because the token may still be in the keyring, where the next
    // start would find it.
    if (failed) {
        emit problem(QStringLiteral("Vantorell couldn't remove your session from this computer's keyring, "
                                    "so you are still signed in. Unlock the keyring, then sign out again."));
        co_return;
    }
    setHasSession(false);
    setSessionKnown();
}

std::optional<qint64> VantorellCloud::creditsHeader(const QByteArray& value)
{
    // toLongLong() would also accept surrounding spaces, so the form is checked first. "+5" gives
    // 5 and "-3" gives -3; "1.5" and an empty value give nothing.
    static const QRegularExpression form(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = QString::fromLatin1(value);
    if (!form.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    // Digits alone can still overflow: "9223372036854775808" fits the pattern but is one more than
    // a qint64 holds.
    if (!ok)
        return std::nullopt;
    return number;
}

QCoro::Task<GeminiBridge::Media> VantorellCloud::generate(QString prompt, bool song)
{
    QPointer<VantorellCloud> self(this);
    auto reading = token();
    const std::optional<QString> stored = co_await std::move(reading);
    if (!self || !stored)
        throw CloudError(QStringLiteral("Sign in with Google first."));
    const QByteArray body = jsonBody(
        {{QStringLiteral("prompt"), prompt}, {QStringLiteral("kind"), song ? QStringLiteral("song") : QStringLiteral("clip")}});
    Http::Request request{url(QStringLiteral("v1/generate")),
                          "POST",
                          {{"content-type", "application/json"}, {"authorization", "Bearer " + stored->toUtf8()}},
                          body,
                          generateIdleMs};
    // Works beside the idle limit given above: a reply that keeps trickling in never goes idle,
    // but still ends at the deadline.
    request.deadlineMs = generateDeadlineMs;
    request.clock = &clock_;
    request.maxBytes = generateMaxBytes;
    Http::Response response;
    try {
        // Sent directly instead of through reach(), because the kind of error decides what the
        // user is told about the charge.
        auto sending = Http::send(std::move(request), inFlight_);
        response = co_await std::move(sending);
    } catch (const Http::Error& error) {
        if (neverSent(error))
            throw CloudError(QStringLiteral("Couldn't reach Vantorell. Check your connection. Nothing was charged."));
        throw CloudError(afterSending(error));
    }
    if (!self)
        throw CloudError(QStringLiteral("Something went wrong. Nothing was charged."));
    // Done before the status is looked at, so a refused request can correct the balance too.
    // Without a summary there is nothing to update, since a balance alone lacks the e-mail and
    // costs.
    if (const auto credits = creditsHeader(response.header("x-credits-left")); credits && summary_) {
        Summary updated = *summary_;
        updated.credits = *credits;
        setSummary(std::move(updated));
    }
    // Does not end the call: the throw at the bottom still gives the caller the service's
    // sentence.
    if (response.status == 401)
        signOut();
    if (response.status == 200) {
        if (auto media = audio(response.body))
            co_return std::move(*media);
        throw CloudError(QStringLiteral("The music maker sent nothing playable back. Try again."));
    }
    throw CloudError(serviceSentence(objectOf(response.body), QStringLiteral("Something went wrong. Nothing was charged.")),
                     response.status == 402);
}

// Walks the steps in order and returns the first part that decodes to audio; unsuitable parts are
// passed over, not treated as errors.
std::optional<GeminiBridge::Media> VantorellCloud::audio(const QByteArray& reply)
{
    const QJsonObject object = objectOf(reply);
    const QJsonValue stepsValue = object.value(QStringLiteral("steps"));
    if (object.isEmpty() || !stepsValue.isArray())
        return std::nullopt;
    const QJsonArray steps = stepsValue.toArray();
    // One step that is not an object rejects the whole reply, before any audio is looked for.
    for (const QJsonValue& step : steps) {
        if (!step.isObject())
            return std::nullopt;
    }
    for (const QJsonValue& stepValue : steps) {
        const QJsonObject step = stepValue.toObject();
        if (step.isEmpty() || step.value(QStringLiteral("type")).toString() != QStringLiteral("model_output")
            || !step.value(QStringLiteral("type")).isString())
            continue;
        const QJsonValue contentValue = step.value(QStringLiteral("content"));
        QJsonArray content = contentValue.isArray() ? contentValue.toArray() : QJsonArray();
        // Milder than the check on steps: a part that is not an object discards only this step's
        // content, and the search goes on with the next step.
        for (const QJsonValue& part : std::as_const(content)) {
            if (!part.isObject()) {
                content = QJsonArray();
                // Must follow at once, because the array being walked has just been replaced.
                break;
            }
        }
        for (const QJsonValue& partValue : std::as_const(content)) {
            const QJsonObject part = partValue.toObject();
            const QJsonValue type = part.value(QStringLiteral("type"));
            const QJsonValue data = part.value(QStringLiteral("data"));
            if (!type.isString() || type.toString() != QStringLiteral("audio") || !data.isString())
                continue;
            // Strict decoding matters: by default Qt skips invalid characters and would return
            // damaged audio. Characters outside Latin-1 are replaced in the conversion and fail
            // here as well.
            auto decoded = QByteArray::fromBase64Encoding(data.toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded || decoded.decoded.isEmpty())
                continue;
            const QJsonValue mime = part.value(QStringLiteral("mime_type"));
            return GeminiBridge::Media{std::move(decoded.decoded), mime.isString() ? mime.toString() : QStringLiteral("audio/mpeg")};
        }
    }
    return std::nullopt;
}
