#pragma once

#include "Platform/Clock.h"
#include "Platform/UserFacingError.h"

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QNetworkAccessManager;

// HTTP requests for main-thread coroutines, on Qt Network.
//
// Only http and https addresses are fetched, and a redirect to any other scheme is refused. A
// request has two time limits, both read on a Clock and reported apart from cancellation: an idle
// time-out, which fires when nothing has been sent or received for that long (like the platform's
// request time-out), and an overall deadline for the whole exchange, which no trickle of bytes
// moves. HTTP statuses are not errors here: any complete response comes back with its status for
// the caller to judge.
namespace Http {

// Why a request could not be completed.
class Error : public UserFacingErrorBase<Error> {
public:
    enum class Kind {
        notConnected,     // the network is down or unreachable
        cannotFindHost,   // the host name did not resolve
        cannotConnect,    // the connection was refused
        connectionLost,   // the peer closed the connection before the response was complete
        timedOut,         // the idle time-out or the overall deadline passed
        cancelled,        // the caller cancelled the request
        unsupportedURL,   // not an http or https address, or a redirect to another scheme
        unsafeRedirect,   // a redirect from https to http, or one that would take credentials elsewhere
        fileError,        // the destination file of a download could not be written
        tooLarge,         // the body was longer than the request's cap, or said it would be
        other,            // any other transport failure (TLS, protocol, ...)
    };

    Error(Kind kind, QString detail)
        : kind_(kind)
        , detail_(std::move(detail))
    {
    }

    Kind kind() const { return kind_; }
    QString detail() const { return detail_; }
    // The request did not get through for lack of a connection (the first four kinds).
    bool isOffline() const;
    QString sentence() const override;

private:
    Kind kind_;
    QString detail_;
};

// A handle that cancels the requests it was passed to. Copies share one state; cancelling is
// permanent, and a request started with an already cancelled handle fails at once.
// Main thread only.
class Cancellation {
public:
    Cancellation();
    void cancel();
    bool isCancelled() const;

    // Internal: the replies to abort. Returns a registration id for remove().
    int add(std::function<void()> onCancel) const;
    void remove(int id) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Caps on what a server can make the program hold or write.
// A web service's reply held in memory: the JSON answers we read are kilobytes (a search page of
// 20 sounds is about 60 KB), so 16 MiB is far beyond any honest one.
constexpr qint64 kReplyMaxBytes = qint64(16) << 20;
// A sound downloaded to a file: ten minutes of 48 kHz 24-bit stereo WAV is 173 MB.
constexpr qint64 kSoundDownloadMaxBytes = qint64(200) * 1000 * 1000;
// What a download holds in memory at most on its way to the file (Qt stops reading the socket
// while this much waits).
constexpr qint64 kDownloadBufferBytes = qint64(1) << 20;

// How long a whole exchange may last, from sending to the last byte, unless the request sets its
// own deadline. Both are well beyond any idle time-out of their kind, so a server that is slow to
// start still gets its full idle wait.
// A web service's reply: kilobytes, after at most a minute's wait for the first byte.
constexpr int kReplyDeadlineMs = 2 * 60 * 1000;
// A sound downloaded to a file: the largest allowed (kSoundDownloadMaxBytes) at about 220 KB/s.
constexpr int kDownloadDeadlineMs = 15 * 60 * 1000;

struct Request {
    QUrl url = {};
    QByteArray method = "GET";
    // Header lines to send, in order. Qt adds the connection-level ones.
    QList<QPair<QByteArray, QByteArray>> headers = {};
    QByteArray body = {};
    // Idle time-out in milliseconds; 0 or less means none. It is measured on clock (the system
    // clock when none is given; a test passes its own and moves time by hand). The clock must
    // outlive the request.
    int timeoutMs = 60000;
    // Overall deadline in milliseconds on the same clock, counted from the start. Less than 0: the
    // deadline of the kind of request, kReplyDeadlineMs for send() and kDownloadDeadlineMs for
    // download(); 0 means none. A request whose idle time-out is longer sets its own.
    int deadlineMs = -1;
    Clock* clock = nullptr;
    // Whether redirects (to http or https only, as redirectRefusal allows) are followed; when
    // not, a redirect comes back as its own response.
    bool followRedirects = true;
    // The body carries a credential (a token, a sign-in code): like a credential header line, it
    // never follows a redirect to another origin, since a 307 or 308 would post it there again.
    bool credentialsInBody = false;
    // The largest body accepted; a longer one (or one that says it is longer) fails the request
    // (Kind::tooLarge). Less than 0: the cap of the kind of request, kReplyMaxBytes for send() and
    // kSoundDownloadMaxBytes for download(); 0 means no limit.
    qint64 maxBytes = -1;
    QNetworkRequest::CacheLoadControl cache = QNetworkRequest::PreferNetwork;
};

struct Response {
    int status = 0;
    // Header lines as received.
    QList<QPair<QByteArray, QByteArray>> headers = {};
    // The body (empty for a download to a file).
    QByteArray body = {};
    // The address that answered, after redirects.
    QUrl url = {};

    // The value of a header, the name compared without case; empty when absent.
    QByteArray header(const QByteArray& name) const;
};

// Whether the address may be fetched: an http or https URL with a host.
bool isFetchable(const QUrl& url);

// Why a request with these header lines may not follow a redirect from one address to another,
// as a phrase for the user; empty when it may. https never leads to http, and a request that
// carries credentials (Authorization, Proxy-Authorization, Cookie, or in its body when
// credentialsInBody) stays with its origin: the same scheme, host and port.
QString redirectRefusal(const QUrl& from, const QUrl& to, const QList<QPair<QByteArray, QByteArray>>& headers,
                        bool credentialsInBody = false);

// The network access manager of the calling thread (one per thread, made on first use).
QNetworkAccessManager* manager();

// Sends the request and gathers the whole body. Throws Error.
QCoro::Task<Response> send(Request request, Cancellation cancellation = {});

// Sends the request and writes the body into the file at path (created or truncated). The file is
// removed again when the transfer fails; on success it holds the body whatever the status.
// Throws Error.
QCoro::Task<Response> download(Request request, QString path, Cancellation cancellation = {});

} // namespace Http
