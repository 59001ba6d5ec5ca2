#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

// An HTTP/1.1 server on 127.0.0.1 (a free port) for tests of network clients. Routes are scripted
// per method, path and query (exact) or by predicate; each answers with a status, headers and a
// body, optionally after a delay, or closes the connection without answering. Every request is
// recorded. Connections are closed after each answer ("Connection: close").
//
// By default the server lives in the calling thread's event loop, which suits coroutine tests
// (await() spins it) and tests that spin the loop themselves. For clients that block the calling
// thread, construct it with Threading::ownThread: it then answers from a thread of its own, and
// handlers run on that thread. Routes and recorded requests are safe to use from any thread.
class FakeHttpServer {
public:
    struct Request {
        QByteArray method;
        // The path as sent, still percent-encoded, without the query ("/v1/audio/").
        QString path;
        // The query as sent, percent-encoding kept ("tags=a%2Cb&page=1"); empty when none.
        QString rawQuery;
        // The decoded query items in the order sent.
        QUrlQuery query;
        // Header lines in the order sent; names as sent.
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        // The value of a header, the name compared without case; empty when absent.
        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
        // The decoded value of a query item; empty when absent.
        QString queryValue(const QString& key) const;
        // The names of the query items in the order sent.
        QStringList queryKeys() const;
        QJsonDocument json() const { return QJsonDocument::fromJson(body); }
    };

    struct Response {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // Milliseconds to wait before answering (or before closing, for a closed connection).
        int delayMs = 0;
        // Close the connection without sending anything.
        bool closeConnection = false;

        static Response json(const QByteArray& body, int status = 200);
        static Response json(const QJsonDocument& document, int status = 200);
        static Response bytes(const QByteArray& body, const QByteArray& contentType = "application/octet-stream",
                              int status = 200);
        static Response statusOnly(int status);
        static Response closed();
        Response withDelay(int ms) const;
        Response withHeader(const QByteArray& name, const QByteArray& value) const;
    };

    using Matcher = std::function<bool(const Request&)>;
    using Handler = std::function<Response(const Request&)>;

    enum class Threading { callerThread, ownThread };

    // Listens at once; port() is valid after construction.
    explicit FakeHttpServer(Threading threading = Threading::callerThread);
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    quint16 port() const { return port_; }
    // "http://127.0.0.1:<port>".
    QUrl baseUrl() const;
    // baseUrl() with the path (and query) appended: url("/v1/audio/?page=1").
    QUrl url(const QString& pathAndQuery) const;

    // Routes. The most recently added route that matches answers, so a test can override an
    // earlier, broader one. A request that no route matches gets 404 with an empty body.
    // Any query:
    void on(const QByteArray& method, const QString& path, Response response);
    void on(const QByteArray& method, const QString& path, Handler handler);
    // The same set of decoded query items, in any order:
    void on(const QByteArray& method, const QString& path, const QUrlQuery& query, Response response);
    void on(Matcher matcher, Handler handler);
    // Drops every route.
    void clearRoutes();

    // Every request received so far, in arrival order.
    QList<Request> requests() const;
    int requestCount() const;
    // The requests with this path.
    QList<Request> requestsTo(const QString& path) const;
    void clearRequests();

    // Spins the calling thread's event loop until at least n requests have arrived or the time is
    // up; true when they arrived.
    bool waitForRequests(int n, int timeoutMs = 5000) const;

    // Internal: the part that lives in the server's thread.
    class Engine;

private:
    friend class Engine;
    struct Route {
        Matcher matcher;
        Handler handler;
    };

    Response answer(const Request& request);
    void record(const Request& request);

    mutable QMutex mutex_;
    QList<Route> routes_;
    QList<Request> requests_;
    std::atomic<int> held_{0}; // answers held back by a delay and not yet sent or hung up on
    quint16 port_ = 0;
    Engine* engine_ = nullptr;
    QThread* thread_ = nullptr;
};
