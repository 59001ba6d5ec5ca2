/*
 * Answers HTTP requests from scripted routes and keeps a record of them. An Engine owns the
 * listening socket and the connections: bytes gather per connection until takeRequest() can cut
 * out a whole request, which is recorded, matched by answer(), turned into bytes by serialise()
 * and sent at once or after a delay. The server object holds what engine and test share: routes
 * and requests behind one mutex, and an atomic count of answers held back, on which the destructor
 * waits. With a thread of its own, the engine is moved there first, then listens and is deleted
 * through blocking calls into that thread.
 */
#include "support/FakeHttpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // A code not listed still gets a well-formed status line, such as "HTTP/1.1 418 Status".
    default: return "Status";
    }
}

// Parses one complete request from the front of buffer; returns false while more bytes are needed.
bool takeRequest(QByteArray& buffer, FakeHttpServer::Request& out)
{
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    // Splitting at '\n' leaves a '\r' at the end of lines, which the trimmed() calls below take
    // off.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    if (lines.isEmpty())
        return false;

    FakeHttpServer::Request request;
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    request.method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    const qsizetype question = target.indexOf('?');
    request.path = QString::fromLatin1(question < 0 ? target : target.left(question));
    if (question >= 0) {
        request.rawQuery = QString::fromLatin1(target.mid(question + 1));
        request.query = QUrlQuery(request.rawQuery);
    }
    qint64 contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Skips lines without a colon and lines with nothing before it.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append(qMakePair(name, value));
        // Without this header, or with a value that is no number, the length is 0 and the body is
        // taken as empty.
        if (name.compare("content-length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    const qsizetype bodyStart = headerEnd + 4;
    // The buffer is still untouched here, so the next call parses the same request again with more
    // bytes. For "POST /a HTTP/1.1", "Content-Length: 3" and body "abc", headerEnd is 35 and
    // bodyStart 39: with 41 bytes received, 2 < 3 and the wait goes on; with 42 the request is
    // complete.
    if (buffer.size() - bodyStart < contentLength)
        return false;
    request.body = buffer.mid(bodyStart, contentLength);
    buffer.remove(0, bodyStart + contentLength);
    out = std::move(request);
    return true;
}

QByteArray serialise(const FakeHttpServer::Response& response)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    // Length and connection headers are added to whatever the route supplies; a route that sets
    // them too sends them twice.
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += response.body;
    return out;
}

} // namespace

class FakeHttpServer::Engine : public QObject {
public:
    explicit Engine(FakeHttpServer* owner)
        : owner_(owner)
    {
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { accept(); });
    }

    quint16 listen()
    {
        // Port 0 lets the system pick a free port, which is known only after listen().
        server_.listen(QHostAddress::LocalHost, 0);
        return server_.serverPort();
    }

private:
    void accept()
    {
        // One newConnection signal can stand for several waiting connections, so the queue is
        // emptied.
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            socket->setParent(this);
            // Shared between the lambdas below, which run long after accept() has returned.
            auto buffer = std::make_shared<QByteArray>();
            auto answered = std::make_shared<bool>(false);
            // Set while an answer is held back; cleared once it goes out or the client hangs up.
            auto held = std::make_shared<bool>(false);
            // Runs both when the answer goes out and when the socket disconnects; the flag makes
            // only the first run lower the count.
            auto release = [this, held] {
                if (*held) {
                    *held = false;
                    --owner_->held_;
                }
            };
            QObject::connect(socket, &QTcpSocket::disconnected, socket, release);
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, answered, held, release] {
                buffer->append(socket->readAll());
                Request request;
                // One answer per connection: later bytes are gathered but no longer parsed.
                if (*answered || !takeRequest(*buffer, request))
                    return;
                *answered = true;
                // Recorded before the handler runs and before a delay starts, so waitForRequests()
                // can see a request whose answer is still held back.
                owner_->record(request);
                const Response response = owner_->answer(request);
                if (response.delayMs > 0) {
                    *held = true;
                    ++owner_->held_;
                }
                respond(socket, response, release);
            });
        }
    }

    static void respond(QTcpSocket* socket, const Response& response, const std::function<void()>& release)
    {
        auto send = [socket, response, release] {
            release();
            if (response.closeConnection) {
                // Drops the connection at once, whereas disconnectFromHost() below first sends
                // what was written.
                socket->abort();
                socket->deleteLater();
                return;
            }
            socket->write(serialise(response));
            socket->disconnectFromHost();
        };
        // The socket is the timer's context: when the client hangs up first, the socket is deleted
        // and send never runs.
        if (response.delayMs > 0)
            QTimer::singleShot(response.delayMs, socket, send);
        else
            send();
    }

    FakeHttpServer* owner_;
    // A child of the engine, so moveToThread() takes it along to the server's thread.
    QTcpServer server_{this};
};

// Request ----------------------------------------------------------------------------------------

QByteArray FakeHttpServer::Request::header(const QByteArray& name) const
{
    // The first match wins when a header is repeated.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool FakeHttpServer::Request::hasHeader(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString FakeHttpServer::Request::queryValue(const QString& key) const
{
    // "tags=a%2Cb" gives "a,b"; for a repeated key the first value is returned.
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

QStringList FakeHttpServer::Request::queryKeys() const
{
    QStringList keys;
    // A repeated name is listed once per occurrence.
    for (const auto& item : query.queryItems())
        keys.append(item.first);
    return keys;
}

// Response ---------------------------------------------------------------------------------------

FakeHttpServer::Response FakeHttpServer::Response::json(const QByteArray& body, int status)
{
    Response response;
    response.status = status;
    response.body = body;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return response;
}

FakeHttpServer::Response FakeHttpServer::Response::json(const QJsonDocument& document, int status)
{
    return json(document.toJson(QJsonDocument::Compact), status);
}

FakeHttpServer::Response FakeHttpServer::Response::bytes(const QByteArray& body, const QByteArray& contentType,
                                                         int status)
{
    Response response;
    response.status = status;
    response.body = body;
    response.headers.append(qMakePair(QByteArray("Content-Type"), contentType));
    return response;
}

FakeHttpServer::Response FakeHttpServer::Response::statusOnly(int status)
{
    Response response;
    response.status = status;
    return response;
}

FakeHttpServer::Response FakeHttpServer::Response::closed()
{
    Response response;
    response.closeConnection = true;
    return response;
}

FakeHttpServer::Response FakeHttpServer::Response::withDelay(int ms) const
{
    Response copy = *this;
    copy.delayMs = ms;
    return copy;
}

FakeHttpServer::Response FakeHttpServer::Response::withHeader(const QByteArray& name, const QByteArray& value) const
{
    Response copy = *this;
    // Appends without replacing, so a second Content-Type stands beside the one json() or bytes()
    // set.
    copy.headers.append(qMakePair(name, value));
    return copy;
}

// Server -----------------------------------------------------------------------------------------

FakeHttpServer::FakeHttpServer(Threading threading)
{
    engine_ = new Engine(this);
    if (threading == Threading::ownThread) {
        thread_ = new QThread;
        engine_->moveToThread(thread_);
        thread_->start();
        // Listening has to happen in the thread that will serve the sockets. The call blocks until
        // port_ is written, and it needs the thread started, or it would wait forever.
        QMetaObject::invokeMethod(engine_, [this] { port_ = engine_->listen(); }, Qt::BlockingQueuedConnection);
    } else {
        port_ = engine_->listen();
    }
}

FakeHttpServer::~FakeHttpServer()
{
    // A client that gave up on a held-back answer hangs up from its network thread. Waiting for
    // that lets the thread finish tearing the request down; a program that ends first leaves the
    // half-torn request behind, which the leak checker reports.
    QDeadlineTimer deadline(5000);
    // Processing events lets a server in this thread send its delayed answers or notice a hang-up;
    // otherwise the count could not fall.
    while (held_.load() > 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    if (thread_) {
        Engine* engine = engine_;
        // The engine is deleted in the thread it lives in, and before quit(), because the blocking
        // call needs that thread's event loop running.
        QMetaObject::invokeMethod(engine, [engine] { delete engine; }, Qt::BlockingQueuedConnection);
        thread_->quit();
        // A QThread must not be deleted while it is still running.
        thread_->wait();
        delete thread_;
    } else {
        delete engine_;
    }
}

QUrl FakeHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port_));
}

QUrl FakeHttpServer::url(const QString& pathAndQuery) const
{
    return QUrl(baseUrl().toString() + pathAndQuery);
}

void FakeHttpServer::on(const QByteArray& method, const QString& path, Response response)
{
    // The method is compared with case and the path in its encoded form: a route for "/a b" does
    // not match a request sent as "/a%20b".
    on([method, path](const Request& r) { return r.method == method && r.path == path; },
       [response](const Request&) { return response; });
}

void FakeHttpServer::on(const QByteArray& method, const QString& path, Handler handler)
{
    on([method, path](const Request& r) { return r.method == method && r.path == path; }, std::move(handler));
}

void FakeHttpServer::on(const QByteArray& method, const QString& path, const QUrlQuery& query, Response response)
{
    // Sorting the decoded pairs makes order irrelevant: "tags=a%2Cb&page=1" and "page=1&tags=a,b"
    // both become (page, 1), (tags, "a,b"). Repeated items still count, so "a=1&a=1" differs from
    // "a=1".
    auto sorted = [](const QUrlQuery& q) {
        auto items = q.queryItems(QUrl::FullyDecoded);
        std::sort(items.begin(), items.end());
        return items;
    };
    const auto wanted = sorted(query);
    on([method, path, wanted, sorted](const Request& r) {
           return r.method == method && r.path == path && sorted(r.query) == wanted;
       },
       [response](const Request&) { return response; });
}

void FakeHttpServer::on(Matcher matcher, Handler handler)
{
    QMutexLocker lock(&mutex_);
    routes_.append({std::move(matcher), std::move(handler)});
}

void FakeHttpServer::clearRoutes()
{
    QMutexLocker lock(&mutex_);
    routes_.clear();
}

QList<FakeHttpServer::Request> FakeHttpServer::requests() const
{
    QMutexLocker lock(&mutex_);
    return requests_;
}

int FakeHttpServer::requestCount() const
{
    QMutexLocker lock(&mutex_);
    return int(requests_.size());
}

QList<FakeHttpServer::Request> FakeHttpServer::requestsTo(const QString& path) const
{
    QList<Request> out;
    // Walks a copy taken under the lock, so requests arriving meanwhile do not disturb the loop.
    for (const Request& r : requests()) {
        if (r.path == path)
            out.append(r);
    }
    return out;
}

void FakeHttpServer::clearRequests()
{
    QMutexLocker lock(&mutex_);
    requests_.clear();
}

bool FakeHttpServer::waitForRequests(int n, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (requestCount() < n) {
        if (deadline.hasExpired())
            return false;
        // A server in the calling thread receives requests only while this loop processes events.
        // The lock is held only inside requestCount(), which leaves record() free to add them.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

FakeHttpServer::Response FakeHttpServer::answer(const Request& request)
{
    QList<Route> routes;
    {
        QMutexLocker lock(&mutex_);
        // Matchers and handlers run on this copy with the mutex released, so a handler can itself
        // call on() or requests() without a deadlock. A route it adds counts from the next
        // request.
        routes = routes_;
    }
    // Newest first: after a 200 route and then a 503 route for the same path, the 503 answers.
    for (auto it = routes.crbegin(); it != routes.crend(); ++it) {
        if (it->matcher(request))
            return it->handler(request);
    }
    return Response::statusOnly(404);
}

void FakeHttpServer::record(const Request& request)
{
    QMutexLocker lock(&mutex_);
    requests_.append(request);
}
