/*
 * Carries out web requests as coroutines and reports a failed one as an Error with a kind. send()
 * and download() both run perform(), which starts a Qt reply, hangs callbacks on it and waits for
 * finished. The callbacks don't throw: a time limit, size limit, redirect check, file write or
 * cancellation records its reason in the shared Flags and aborts the reply, and perform() reads
 * those flags once it resumes. HTTP error statuses come back as an ordinary Response for the
 * caller to judge.
 */
#include "Platform/Http.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>
#include <qcoro/qcorosignal.h>

#include <algorithm>

namespace Http {

// Error ------------------------------------------------------------------------------------------

bool Error::isOffline() const
{
    // A time-out isn't counted as offline: the server may have been reached and been slow.
    switch (kind_) {
    case Kind::notConnected:
    case Kind::cannotFindHost:
    case Kind::cannotConnect:
    case Kind::connectionLost:
        return true;
    default:
        return false;
    }
}

QString Error::sentence() const
{
    QString lead;
    switch (kind_) {
    case Kind::notConnected: lead = QStringLiteral("The network is not available"); break;
    case Kind::cannotFindHost: lead = QStringLiteral("The server could not be found"); break;
    case Kind::cannotConnect: lead = QStringLiteral("The server refused the connection"); break;
    case Kind::connectionLost: lead = QStringLiteral("The connection was lost"); break;
    case Kind::timedOut: lead = QStringLiteral("The request timed out"); break;
    case Kind::cancelled: lead = QStringLiteral("The request was cancelled"); break;
    case Kind::unsupportedURL: lead = QStringLiteral("The address is not a web address"); break;
    case Kind::unsafeRedirect: lead = QStringLiteral("The server sent the request on to an address it can\u2019t safely go to"); break;
    case Kind::fileError: lead = QStringLiteral("The download could not be saved"); break;
    case Kind::tooLarge: lead = QStringLiteral("The response was too large"); break;
    case Kind::other: lead = QStringLiteral("The request failed"); break;
    }
    // The detail ends the sentence as it stands, as in "The response was too large: more than 1000
    // bytes"; only a bare lead gets a full stop.
    return detail_.isEmpty() ? lead + QLatin1Char('.') : lead + QStringLiteral(": ") + detail_;
}

// Cancellation -----------------------------------------------------------------------------------

struct Cancellation::State {
    // Shared by the copies of one Cancellation. Nothing here is locked, so calls on those copies
    // must all come from one thread.
    bool cancelled = false;
    int nextId = 0;
    QHash<int, std::function<void()>> hooks;
};

Cancellation::Cancellation()
    : state_(std::make_shared<State>())
{
}

void Cancellation::cancel()
{
    if (state_->cancelled)
        return;
    state_->cancelled = true;
    // Emptying the table first lets a hook lead to remove() or add() without changing the
    // container being walked. The flag is already set, so code run by a hook sees isCancelled()
    // true, and a second cancel() runs nothing.
    const auto hooks = std::exchange(state_->hooks, {});
    for (const auto& hook : hooks)
        hook();
}

bool Cancellation::isCancelled() const
{
    return state_->cancelled;
}

// A hook added after cancel() is stored but not run, so check isCancelled() first; perform() does,
// with no suspension between its check and this call.
int Cancellation::add(std::function<void()> onCancel) const
{
    const int id = ++state_->nextId;
    state_->hooks.insert(id, std::move(onCancel));
    return id;
}

void Cancellation::remove(int id) const
{
    state_->hooks.remove(id);
}

// Response ---------------------------------------------------------------------------------------

QByteArray Response::header(const QByteArray& name) const
{
    // The first match wins; a missing header and an empty one look the same to the caller.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Requests ---------------------------------------------------------------------------------------

bool isFetchable(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

namespace {

int portOf(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // Filling in the default port makes an address without a port equal to the same one with :443
    // or :80 written out.
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && portOf(a) == portOf(b);
}

bool carriesCredentials(const QList<QPair<QByteArray, QByteArray>>& headers)
{
    for (const auto& [name, value] : headers) {
        for (const char* credential : {"authorization", "proxy-authorization", "cookie"}) {
            if (name.trimmed().compare(credential, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

// Gives the reason a redirect step must not be followed, or an empty string when it may. The drop
// from https to http is refused even without credentials. With credentials, a change of scheme,
// host or port is enough, so even http to https on one host is refused.
QString redirectRefusal(const QUrl& from, const QUrl& to, const QList<QPair<QByteArray, QByteArray>>& headers,
                        bool credentialsInBody)
{
    if (from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && to.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("from a secure (https) address to an insecure (http) one");
    if ((credentialsInBody || carriesCredentials(headers) || !from.userInfo().isEmpty()) && !sameOrigin(from, to))
        return QStringLiteral("to another site, which would receive the request\u2019s sign-in details");
    return {};
}

QNetworkAccessManager* manager()
{
    // One manager per thread, as Qt requires it to be used from the thread it lives in. The
    // QPointer turns null if the manager is deleted, and the next call makes a new one.
    thread_local QPointer<QNetworkAccessManager> local;
    if (!local) {
        QThread* thread = QThread::currentThread();
        QCoreApplication* app = QCoreApplication::instance();
        if (app && app->thread() == thread) {
            local = new QNetworkAccessManager(app);
        } else {
            local = new QNetworkAccessManager;
            QObject::connect(thread, &QThread::finished, local.data(), &QObject::deleteLater);
        }
    }
    return local.data();
}

namespace {

// What the callbacks of one request tell perform(). Each sets its flag before calling abort(),
// because abort() emits finished and may resume perform() at once.
struct Flags {
    bool cancelled = false;
    bool timedOut = false;
    bool deadlinePassed = false;
    bool badRedirect = false;
    QString refusedRedirect;
    // Where the request is, as redirects move it.
    QUrl at;
    bool fileFailed = false;
    bool tooLarge = false;
    QString fileMessage;
};

// An abort from our own callbacks also ends in an error code, which falls to other here, so
// perform() looks at Flags first.
Error::Kind kindOf(QNetworkReply::NetworkError code)
{
    switch (code) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return Error::Kind::cannotFindHost;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        return Error::Kind::cannotConnect;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return Error::Kind::connectionLost;
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
        return Error::Kind::notConnected;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return Error::Kind::timedOut;
    case QNetworkReply::ProtocolUnknownError:
        return Error::Kind::unsupportedURL;
    default:
        return Error::Kind::other;
    }
}

// Writes all of data; false when the file takes no more, with the file's reason in its
// errorString(). A write that stops short sets no reason, so the rest is offered again: the write
// that then fails says why (a full disk, a file-size limit).
bool writeAll(QFile& file, QByteArrayView data)
{
    while (!data.isEmpty()) {
        const qint64 written = file.write(data.data(), data.size());
        if (written <= 0)
            return false;
        data = data.sliced(written);
    }
    return true;
}

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const
    {
        // Disconnecting first keeps abort() from calling back into a request that is being
        // dropped. The reply may be in the middle of emitting a signal, hence deleteLater() and
        // not delete.
        reply->disconnect();
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
};

// The time limits of one reply, on a Clock. The idle time-out: each sign of life (bytes either
// way, headers) restarts the wait, and when the full time passes without one the reply is aborted.
// The deadline: the reply is aborted when it has not finished that long after the start, however
// busy it is. Either limit is off when 0. A child of the reply, so its pending checks go with it.
class TimeLimits : public QObject {
public:
    TimeLimits(QNetworkReply* reply, Clock& clock, qint64 idleMs, qint64 deadlineMs,
               std::function<void(bool deadline)> onTimeout)
        : QObject(reply)
        , clock_(clock)
        , idleMs_(idleMs)
        , last_(clock.nowMs())
        , onTimeout_(std::move(onTimeout))
    {
        if (idleMs_ > 0)
            armIdle(idleMs_);
        if (deadlineMs > 0)
            clock_.singleShot(deadlineMs, this, [this] { onTimeout_(true); });
    }
    // Only notes the time; the pending check isn't moved but works out the remaining wait when it
    // runs.
    void touch() { last_ = clock_.nowMs(); }

private:
    void armIdle(qint64 ms)
    {
        clock_.singleShot(ms, this, [this] { checkIdle(); });
    }
    void checkIdle()
    {
        // With a 30 s limit and the last sign of life at 12 s, the check at 30 s finds 18 s idle
        // and arms another for the remaining 12 s, so the time-out comes at 42 s.
        const qint64 idle = clock_.nowMs() - last_;
        if (idle >= idleMs_)
            onTimeout_(false);
        else
            armIdle(idleMs_ - idle);
    }

    Clock& clock_;
    const qint64 idleMs_;
    qint64 last_;
    std::function<void(bool deadline)> onTimeout_;
};

// Parameters are taken by value since the coroutine outlives the call that started it. A
// download's file is opened, and emptied, before the request goes out; after that each Error
// thrown here goes through fail(), which deletes the file.
QCoro::Task<Response> perform(Request request, QString path, bool toFile, Cancellation cancellation)
{
    // User info is cut from the message so that a password in the address isn't shown.
    if (!isFetchable(request.url))
        throw Error(Error::Kind::unsupportedURL, request.url.toString(QUrl::RemoveUserInfo));
    if (cancellation.isCancelled())
        throw Error(Error::Kind::cancelled, {});

    std::shared_ptr<QFile> file;
    if (toFile) {
        file = std::make_shared<QFile>(path);
        // Unbuffered: each block goes straight to the file, so a write that fails (a full disk)
        // fails there with the system's reason, not later in a flush that has lost it.
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            throw Error(Error::Kind::fileError, file->errorString());
    }

    QNetworkRequest networkRequest(request.url);
    // With UserVerifiedRedirectPolicy each redirect waits for redirectAllowed(), emitted below
    // after the checks; with ManualRedirectPolicy the 3xx answer itself is the response.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                request.followRedirects ? QNetworkRequest::UserVerifiedRedirectPolicy
                                                        : QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setMaximumRedirectsAllowed(10);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, request.cache);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);

    // A GET or HEAD without a body goes out without one: the data overload would add a
    // "Content-Length: 0" line that such a request has no business sending.
    const QByteArray method = request.method.toUpper();
    const bool bodiless = request.body.isEmpty() && (method == "GET" || method == "HEAD");
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(
        bodiless ? manager()->sendCustomRequest(networkRequest, request.method)
                 : manager()->sendCustomRequest(networkRequest, request.method, request.body));
    QNetworkReply* raw = reply.get();
    auto flags = std::make_shared<Flags>();
    // A download waits in memory only a bounded block at a time on its way to the file.
    if (toFile)
        raw->setReadBufferSize(kDownloadBufferBytes);

    flags->at = request.url;
    const bool inBody = request.credentialsInBody;
    QObject::connect(raw, &QNetworkReply::redirected, raw, [raw, flags, headers = request.headers, inBody](const QUrl& to) {
        // A relative target such as /b is read against the address reached so far, not the first
        // one.
        const QUrl target = flags->at.resolved(to);
        if (!isFetchable(target)) {
            flags->badRedirect = true;
            raw->abort();
            return;
        }
        // Qt sends the caller's header lines (and, on a 307 or 308, the body) on to the new
        // address: credentials must not leave their origin, and https must not fall back to http.
        flags->refusedRedirect = redirectRefusal(flags->at, target, headers, inBody);
        if (!flags->refusedRedirect.isEmpty()) {
            raw->abort();
            return;
        }
        // The next step is judged from here, so in a chain A, B, C the last check compares B with
        // C.
        flags->at = target;
        emit raw->redirectAllowed();
    });

    // Moves what has arrived to the file. With the read buffer bounded, this reading is also what
    // makes room for more to arrive. After a failed write nothing more is written.
    auto drain = [raw, file, flags] {
        if (!file || flags->fileFailed)
            return;
        const QByteArray chunk = raw->readAll();
        if (!writeAll(*file, chunk)) {
            flags->fileFailed = true;
            flags->fileMessage = file->errorString();
            raw->abort();
        }
    };
    if (toFile)
        QObject::connect(raw, &QNetworkReply::readyRead, raw, drain);

    // Negative means the default for this kind of request, 0 means no limit; the same holds for
    // maxBytes.
    if (request.deadlineMs < 0)
        request.deadlineMs = toFile ? kDownloadDeadlineMs : kReplyDeadlineMs;
    if (request.timeoutMs > 0 || request.deadlineMs > 0) {
        Clock& clock = request.clock ? *request.clock : Clock::system();
        auto* limits = new TimeLimits(raw, clock, std::max(request.timeoutMs, 0), request.deadlineMs,
                                      [raw, flags](bool deadline) {
                                          // Both limits may fire before the reply is gone; the
                                          // first one decides the message.
                                          if (flags->timedOut)
                                              return;
                                          flags->timedOut = true;
                                          flags->deadlinePassed = deadline;
                                          raw->abort();
                                      });
        auto touch = [limits] { limits->touch(); };
        // Progress signals come at most every 100 ms of real time; readyRead comes with each block.
        QObject::connect(raw, &QNetworkReply::readyRead, limits, touch);
        QObject::connect(raw, &QNetworkReply::downloadProgress, limits, touch);
        QObject::connect(raw, &QNetworkReply::uploadProgress, limits, touch);
        QObject::connect(raw, &QNetworkReply::metaDataChanged, limits, touch);
    }
    if (request.maxBytes < 0)
        request.maxBytes = toFile ? kSoundDownloadMaxBytes : kReplyMaxBytes;
    if (request.maxBytes > 0) {
        const qint64 limit = request.maxBytes;
        QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw, flags, limit](qint64 received, qint64) {
            if (received > limit) {
                flags->tooLarge = true;
                raw->abort();
            }
        });
        // A body that says it is longer is not waited for.
        QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, flags, limit] {
            // Without a Content-Length this is invalid, and the running count above is the only
            // limit. A body of exactly limit bytes passes both.
            const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > limit) {
                flags->tooLarge = true;
                raw->abort();
            }
        });
    }

    // The caller may keep its Cancellation longer than the reply lives, so the hook holds a
    // QPointer that turns null, not the bare pointer.
    QPointer<QNetworkReply> guard(raw);
    const int hook = cancellation.add([guard, flags] {
        flags->cancelled = true;
        if (guard)
            guard->abort();
    });

    // A reply that has already finished won't emit finished again, and waiting for it would never
    // end.
    if (!raw->isFinished()) {
        auto finishing = qCoro(raw, &QNetworkReply::finished);
        co_await std::move(finishing);
    }
    // Otherwise a Cancellation used for many requests would gather a hook for each.
    cancellation.remove(hook);

    auto fail = [&](Error::Kind kind, const QString& detail) {
        if (file) {
            file->close();
            file->remove();
        }
        return Error(kind, detail);
    };

    // The flags come before the reply's own error, which after an abort says only that the
    // operation was cancelled. If several are set, the order here picks the one reported.
    if (flags->cancelled)
        throw fail(Error::Kind::cancelled, {});
    if (flags->timedOut)
        throw fail(Error::Kind::timedOut,
                   flags->deadlinePassed ? QStringLiteral("no complete response within %1 s").arg(request.deadlineMs / 1000.0)
                                         : QString());
    if (flags->badRedirect)
        throw fail(Error::Kind::unsupportedURL, QStringLiteral("redirect to another kind of address"));
    if (!flags->refusedRedirect.isEmpty())
        throw fail(Error::Kind::unsafeRedirect, flags->refusedRedirect);
    if (flags->fileFailed)
        throw fail(Error::Kind::fileError, flags->fileMessage);
    if (flags->tooLarge)
        throw fail(Error::Kind::tooLarge, QStringLiteral("more than %1 bytes").arg(request.maxBytes));

    const QVariant statusAttribute = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int code = raw->error();
    // Content and server errors are HTTP statuses, which the caller judges; everything else means
    // the response did not arrive whole.
    // (Qt reports a 400 as an invalid protocol operation.)
    const bool statusOnlyError = (code >= 201 && code <= 299) || (code >= 401 && code <= 499)
                                 || code == QNetworkReply::ProtocolInvalidOperationError;
    // A 404 gives ContentNotFoundError with a status, so it becomes a Response; a connection that
    // drops midway throws connectionLost even though a status had arrived.
    if (code != QNetworkReply::NoError && !(statusOnlyError && statusAttribute.isValid()))
        throw fail(kindOf(raw->error()), raw->errorString());

    Response response;
    response.status = statusAttribute.toInt();
    response.headers = raw->rawHeaderPairs();
    response.url = raw->url();
    if (file) {
        // Takes whatever is still in the reply's buffer since the last readyRead.
        drain();
        if (flags->fileFailed)
            throw fail(Error::Kind::fileError, flags->fileMessage);
        if (!file->flush())
            throw fail(Error::Kind::fileError, file->errorString());
        file->close();
    } else {
        response.body = raw->readAll();
    }
    co_return response;
}

} // namespace

QCoro::Task<Response> send(Request request, Cancellation cancellation)
{
    return perform(std::move(request), {}, false, std::move(cancellation));
}

// The body of an error answer such as a 404 page is written to path too, so look at the status
// before using the file.
QCoro::Task<Response> download(Request request, QString path, Cancellation cancellation)
{
    return perform(std::move(request), std::move(path), true, std::move(cancellation));
}

} // namespace Http
