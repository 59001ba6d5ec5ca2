#include "Platform/Clock.h"
#include "Platform/Http.h"
#include "support/Coro.h"
#include "support/FakeHttpServer.h"
#include "support/Settle.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <QFileInfo>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Present under the address sanitizer: hands the blocks it keeps from freed memory back to the system.
extern "C" void __sanitizer_purge_allocator() __attribute__((weak));

namespace {

using HttpTest = NetworkTest;
using FakeHttpServerTest = NetworkTest;

using Response = FakeHttpServer::Response;

std::optional<Http::Error> failure(QCoro::Task<Http::Response>&& task)
{
    const auto outcome = settle(std::move(task));
    if (!outcome.error)
        return std::nullopt;
    try {
        std::rethrow_exception(outcome.error);
    } catch (const Http::Error& error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

Http::Error::Kind failureKind(QCoro::Task<Http::Response>&& task)
{
    const auto error = failure(std::move(task));
    if (!error) {
        ADD_FAILURE() << "the request did not fail with an Http::Error";
        return Http::Error::Kind::other;
    }
    return error->kind();
}

// A port nothing listens on: bound once, then released.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Catches requests that lose their method, query encoding, headers or body on the way, and
// responses that lose their status, headers or body.
TEST_F(HttpTest, RequestAndResponseTravelIntact)
{
    FakeHttpServer server;
    server.on("POST", "/v1/chat", Response::json(QByteArray(R"({"ok":true})"), 201).withHeader("X-Trace", "7"));

    Http::Request request;
    request.url = server.url("/v1/chat?tags=a%2Cb&q=caf%C3%A9+x");
    request.method = "POST";
    request.headers = {{"User-Agent", "Vantorell/0.3"}, {"Content-Type", "application/json"}};
    request.body = R"({"prompt":"hi"})";
    const Http::Response response = await(Http::send(request));

    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, QByteArray(R"({"ok":true})"));
    EXPECT_EQ(response.header("x-trace"), QByteArray("7"));

    ASSERT_EQ(server.requestCount(), 1);
    const auto sent = server.requests().first();
    EXPECT_EQ(sent.method, QByteArray("POST"));
    EXPECT_EQ(sent.path, QStringLiteral("/v1/chat"));
    EXPECT_EQ(sent.rawQuery, QStringLiteral("tags=a%2Cb&q=caf%C3%A9+x"));
    EXPECT_EQ(sent.queryValue("tags"), QStringLiteral("a,b"));
    EXPECT_EQ(sent.header("user-agent"), QByteArray("Vantorell/0.3"));
    EXPECT_EQ(sent.body, QByteArray(R"({"prompt":"hi"})"));
}

// Catches HTTP error statuses being thrown away as transport failures (callers classify them).
TEST_F(HttpTest, ErrorStatusesComeBackAsResponses)
{
    FakeHttpServer server;
    server.on("GET", "/busy", Response::json(QByteArray(R"({"detail":"slow down"})"), 429));
    server.on("GET", "/broken", Response::statusOnly(500));
    server.on("GET", "/bad", Response::json(QByteArray(R"({"error":"invalid_grant"})"), 400));

    EXPECT_EQ(await(Http::send({.url = server.url("/busy")})).status, 429);
    EXPECT_EQ(await(Http::send({.url = server.url("/broken")})).status, 500);
    EXPECT_EQ(await(Http::send({.url = server.url("/nowhere")})).status, 404);
    const Http::Response bad = await(Http::send({.url = server.url("/bad")}));
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body, QByteArray(R"({"error":"invalid_grant"})"));
}

// Catches the later route not overriding an earlier one, and exact-query routes matching others.
TEST_F(FakeHttpServerTest, RoutesByQueryAndPredicateLatestFirst)
{
    FakeHttpServer server;
    server.on("GET", "/r", Response::bytes("any"));
    server.on("GET", "/r", QUrlQuery(QStringLiteral("b=2&a=1")), Response::bytes("exact"));
    server.on([](const FakeHttpServer::Request& r) { return r.queryValue("x") == QLatin1String("y"); },
              [](const FakeHttpServer::Request& r) { return Response::bytes(r.path.toUtf8()); });

    EXPECT_EQ(await(Http::send({.url = server.url("/r?a=1&b=2")})).body, QByteArray("exact"));
    EXPECT_EQ(await(Http::send({.url = server.url("/r?a=1")})).body, QByteArray("any"));
    EXPECT_EQ(await(Http::send({.url = server.url("/r?x=y")})).body, QByteArray("/r"));
}

// Catches failures landing in the wrong class: a client must tell offline, time-out and
// cancellation apart.
TEST_F(HttpTest, TransportFailuresAreClassified)
{
    FakeHttpServer server;
    server.on("GET", "/slow", Response::bytes("late").withDelay(3000));
    server.on("GET", "/hangup", Response::closed());

    Http::Request slow{.url = server.url("/slow"), .timeoutMs = 100};
    EXPECT_EQ(failureKind(Http::send(slow)), Http::Error::Kind::timedOut);

    Http::Cancellation cancellation;
    QTimer::singleShot(50, [cancellation]() mutable { cancellation.cancel(); });
    EXPECT_EQ(failureKind(Http::send({.url = server.url("/slow"), .timeoutMs = 0}, cancellation)),
              Http::Error::Kind::cancelled);
    // A handle cancelled before the start fails at once.
    EXPECT_EQ(failureKind(Http::send({.url = server.url("/slow")}, cancellation)), Http::Error::Kind::cancelled);

    EXPECT_EQ(failureKind(Http::send({.url = server.url("/hangup")})), Http::Error::Kind::connectionLost);

    const QUrl refused(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()));
    const auto error = failure(Http::send({.url = refused}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Http::Error::Kind::cannotConnect);
    EXPECT_TRUE(error->isOffline());
}

// Catches an idle time-out read off the wall clock instead of the request's clock, one that fires
// a moment early, and an oversized body accepted whole.
TEST_F(HttpTest, IdleTimeOutRunsOnTheRequestsClockAndBodiesHaveALimit)
{
    FakeHttpServer server;
    server.on("GET", "/slow", Response::bytes("late").withDelay(60000));
    server.on("GET", "/big", Response::bytes(QByteArray(4096, 'x')));
    ManualClock clock;

    auto sending = Http::send({.url = server.url("/slow"), .timeoutMs = 1000, .clock = &clock});
    ASSERT_TRUE(server.waitForRequests(1));
    clock.advance(999);
    QCoreApplication::processEvents();
    EXPECT_FALSE(sending.isReady());
    clock.advance(1);
    EXPECT_EQ(failureKind(std::move(sending)), Http::Error::Kind::timedOut);

    EXPECT_EQ(failureKind(Http::send({.url = server.url("/big"), .maxBytes = 1000})), Http::Error::Kind::tooLarge);
    EXPECT_EQ(await(Http::send({.url = server.url("/big"), .maxBytes = 4096})).body.size(), 4096);
}

// A server on this thread that sends a reply's head (promising a long body) as soon as the request
// is in, and then the body only as the test hands it bytes. One connection.
class TrickleServer {
public:
    TrickleServer()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            socket_ = server_.nextPendingConnection();
            QObject::connect(socket_, &QTcpSocket::readyRead, [this] {
                request_ += socket_->readAll();
                if (!headSent_ && request_.contains("\r\n\r\n")) {
                    headSent_ = true;
                    socket_->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                   "Content-Length: 100000\r\n\r\n");
                    socket_->flush();
                }
            });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/trickle").arg(server_.serverPort())); }
    bool headSent() const { return headSent_; }
    void send(const QByteArray& bytes)
    {
        socket_->write(bytes);
        socket_->flush();
    }

private:
    QTcpServer server_;
    QTcpSocket* socket_ = nullptr;
    QByteArray request_;
    bool headSent_ = false;
};

// The reply Qt has in flight for this thread's requests (one at a time in these tests).
QNetworkReply* replyInFlight()
{
    const auto replies = Http::manager()->findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : replies) {
        if (!reply->isFinished())
            return reply;
    }
    return nullptr;
}

// Catches a reply kept alive for ever by a byte now and then: each kind of request (and one with
// its own deadline) must end at its overall deadline, though every byte restarts the idle wait.
TEST_F(HttpTest, ATrickleOfBytesEndsAtTheDeadlineOfItsKind)
{
    constexpr int idleMs = 60000;
    constexpr qint64 stepMs = 50000;
    const struct {
        const char* name;
        bool toFile;
        int deadlineMs;
        qint64 expectedMs;
    } cases[] = {
        {"reply", false, -1, Http::kReplyDeadlineMs},
        {"download", true, -1, Http::kDownloadDeadlineMs},
        {"own deadline", false, 300000, 300000},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        TrickleServer server;
        const Http::Request request{.url = server.url(), .timeoutMs = idleMs, .deadlineMs = c.deadlineMs, .clock = &clock};
        const QString path = dir.filePath(QStringLiteral("trickle.bin"));
        auto task = c.toFile ? Http::download(request, path) : Http::send(request);
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.headSent(); }, 60000));
        QNetworkReply* reply = replyInFlight();
        ASSERT_TRUE(reply);
        int arrivals = 0;
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [&arrivals] { ++arrivals; });
        // One byte, and once it is in, the clock moves on by less than the idle time-out.
        auto trickle = [&](qint64 ms) {
            const int before = arrivals;
            server.send("x");
            if (!QTest::qWaitFor([&] { return arrivals > before; }, 5000))
                return false;
            clock.advance(ms);
            QCoreApplication::processEvents();
            return true;
        };
        while (clock.nowMs() < c.expectedMs - 1) {
            ASSERT_TRUE(trickle(std::min(stepMs, c.expectedMs - 1 - clock.nowMs())));
            ASSERT_FALSE(task.isReady()) << "ended at " << clock.nowMs() << " ms";
        }
        ASSERT_TRUE(trickle(1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return task.isReady(); }, 60000)) << "still running at " << clock.nowMs() << " ms";
        const auto error = failure(std::move(task));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), Http::Error::Kind::timedOut);
        EXPECT_EQ(error->sentence(),
                  QStringLiteral("The request timed out: no complete response within %1 s").arg(c.expectedMs / 1000));
        EXPECT_FALSE(QFile::exists(path));
    }
}

// Catches the client fetching file:, ftp: or data: addresses, directly or through a redirect.
TEST_F(HttpTest, OnlyWebAddressesAreFetched)
{
    FakeHttpServer server;
    server.on("GET", "/to-file", Response::statusOnly(302).withHeader("Location", "file:///etc/passwd"));
    server.on("GET", "/to-web", Response::statusOnly(302).withHeader("Location", server.url("/end").toEncoded()));
    server.on("GET", "/end", Response::bytes("arrived"));

    for (const char* address : {"file:///etc/passwd", "ftp://127.0.0.1/x", "data:text/plain,hi", "http:///nohost"})
        EXPECT_EQ(failureKind(Http::send({.url = QUrl(QString::fromLatin1(address))})),
                  Http::Error::Kind::unsupportedURL)
            << address;

    EXPECT_EQ(failureKind(Http::send({.url = server.url("/to-file")})), Http::Error::Kind::unsupportedURL);
    const Http::Response followed = await(Http::send({.url = server.url("/to-web")}));
    EXPECT_EQ(followed.body, QByteArray("arrived"));
    EXPECT_EQ(followed.url.path(), QStringLiteral("/end"));
}

// Catches a session token or cookie sent on to another origin by a redirect, and redirects that
// refuse too much (same origin, or another origin without credentials).
TEST_F(HttpTest, CredentialsStayWithTheirOriginOnRedirects)
{
    FakeHttpServer home;
    FakeHttpServer elsewhere;
    elsewhere.on("GET", "/me", Response::bytes("stolen"));
    elsewhere.on("POST", "/generate", Response::bytes("stolen"));
    home.on("GET", "/me", Response::statusOnly(302).withHeader("Location", elsewhere.url("/me").toEncoded()));
    home.on("POST", "/generate",
            Response::statusOnly(307).withHeader("Location", elsewhere.url("/generate").toEncoded()));
    home.on("GET", "/here", Response::statusOnly(302).withHeader("Location", "/end"));
    home.on("GET", "/end", Response::bytes("arrived"));

    const QList<QPair<QByteArray, QByteArray>> credentials[] = {
        {{"authorization", "Bearer secret-token"}}, {{"Cookie", "session=secret"}}, {{"Proxy-Authorization", "x"}}};
    for (const auto& headers : credentials) {
        const auto me = failure(Http::send({.url = home.url("/me"), .headers = headers}));
        ASSERT_TRUE(me) << headers[0].first.constData();
        EXPECT_EQ(me->kind(), Http::Error::Kind::unsafeRedirect);
        const auto generate = failure(
            Http::send({.url = home.url("/generate"), .method = "POST", .headers = headers, .body = "{}"}));
        ASSERT_TRUE(generate);
        EXPECT_EQ(generate->kind(), Http::Error::Kind::unsafeRedirect);
        // Within the origin the credentials go along.
        EXPECT_EQ(await(Http::send({.url = home.url("/here"), .headers = headers})).body, QByteArray("arrived"));
    }
    EXPECT_EQ(elsewhere.requestCount(), 0) << "the other port saw the request and its credentials";
    EXPECT_EQ(home.requestsTo("/end").size(), 3);
    EXPECT_EQ(home.requestsTo("/end")[0].header("authorization"), QByteArray("Bearer secret-token"));

    // A body that carries a credential stays too, whether the server keeps the method (307, 308)
    // or not (302).
    for (const int status : {302, 307, 308}) {
        home.on("POST", "/session",
                Response::statusOnly(status).withHeader("Location", elsewhere.url("/generate").toEncoded()));
        const auto session = failure(Http::send(
            {.url = home.url("/session"), .method = "POST", .body = R"({"idToken":"secret"})", .credentialsInBody = true}));
        ASSERT_TRUE(session) << status;
        EXPECT_EQ(session->kind(), Http::Error::Kind::unsafeRedirect);
        EXPECT_TRUE(session->sentence().endsWith(QStringLiteral("which would receive the request\u2019s sign-in details")))
            << session->sentence().toStdString();
    }
    EXPECT_EQ(elsewhere.requestCount(), 0) << "the other port saw " << elsewhere.requests().at(0).body.constData();

    // Without credentials a redirect to another origin is followed.
    EXPECT_EQ(await(Http::send({.url = home.url("/me")})).body, QByteArray("stolen"));
    EXPECT_FALSE(elsewhere.requests()[0].hasHeader("authorization"));
}

// Catches https falling back to http, and a credential check that ignores the port or case.
TEST(HttpRedirectPolicy, RefusesDowngradesAndCredentialsLeavingTheirOrigin)
{
    const QList<QPair<QByteArray, QByteArray>> none;
    const QList<QPair<QByteArray, QByteArray>> token{{"Accept", "*/*"}, {"AUTHORIZATION", "Bearer t"}};
    struct Case {
        const char* from;
        const char* to;
        bool withToken;
        bool refused;
    };
    const Case cases[] = {
        {"https://api.example.com/v1/me", "http://api.example.com/v1/me", false, true},
        {"HTTPS://api.example.com/a", "http://cdn.example.com/a", false, true},
        {"https://api.example.com/a", "https://cdn.example.com/a", false, false},
        {"http://api.example.com/a", "https://api.example.com/a", false, false},
        {"https://api.example.com/a", "https://API.example.com:443/b", true, false},
        {"https://api.example.com/a", "https://api.example.com:8443/a", true, true},
        {"https://api.example.com/a", "https://evil.example.net/a", true, true},
        {"http://127.0.0.1:8000/a", "https://127.0.0.1:8000/a", true, true},
        {"http://user:pw@127.0.0.1:8000/a", "http://127.0.0.1:9000/a", false, true},
    };
    for (const Case& c : cases) {
        const QString refusal = Http::redirectRefusal(QUrl(QString::fromLatin1(c.from)), QUrl(QString::fromLatin1(c.to)),
                                                      c.withToken ? token : none);
        EXPECT_EQ(!refusal.isEmpty(), c.refused) << c.from << " -> " << c.to;
    }
    EXPECT_EQ(Http::Error(Http::Error::Kind::unsafeRedirect,
                          Http::redirectRefusal(QUrl("https://a.example/"), QUrl("http://a.example/"), none))
                  .sentence(),
              QString::fromUtf8("The server sent the request on to an address it can\u2019t safely go to: from a "
                                "secure (https) address to an insecure (http) one"));
}

// Catches downloads that leave a partial file behind after a failure, or lose bytes on success.
TEST_F(HttpTest, DownloadWritesTheFileOrNothing)
{
    QTemporaryDir dir;
    FakeHttpServer server;
    QByteArray payload(300000, '\0');
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 7);
    server.on("GET", "/clip.mp3", Response::bytes(payload, "audio/mpeg"));
    server.on("GET", "/gone", Response::closed());

    const QString good = dir.filePath("good.bin");
    const Http::Response response = await(Http::download({.url = server.url("/clip.mp3")}, good));
    EXPECT_EQ(response.status, 200);
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), payload);

    const QString bad = dir.filePath("bad.bin");
    EXPECT_EQ(failureKind(Http::download({.url = server.url("/gone")}, bad)), Http::Error::Kind::connectionLost);
    EXPECT_FALSE(QFile::exists(bad));
}

// A server that streams a body of `size` bytes (stating `statedSize` as its length) in blocks as
// fast as the client takes them, holding only one block itself. One connection, then it ends.
class StreamingServer {
public:
    StreamingServer(qint64 size, qint64 statedSize)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(listener_, 1);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, size, statedSize] {
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0)
                return;
            char request[4096];
            QByteArray head;
            while (!head.contains("\r\n\r\n")) {
                const ssize_t n = ::read(connection, request, sizeof request);
                if (n <= 0)
                    break;
                head.append(request, n);
            }
            const QByteArray header = "HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nConnection: close\r\nContent-Length: "
                + QByteArray::number(statedSize) + "\r\n\r\n";
            bool ok = ::send(connection, header.constData(), size_t(header.size()), MSG_NOSIGNAL) == header.size();
            const std::vector<char> block(64 * 1024, 'a');
            for (qint64 sent = 0; ok && sent < size;) {
                const ssize_t n = ::send(connection, block.data(), size_t(std::min<qint64>(qint64(block.size()), size - sent)), MSG_NOSIGNAL);
                ok = n > 0;
                sent += std::max<ssize_t>(n, 0);
            }
            ::close(connection);
        });
    }
    ~StreamingServer()
    {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/long.wav").arg(port_)); }

private:
    int listener_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
};

// What the process holds in memory now. Freed blocks that the sanitizer keeps in quarantine (to
// catch a use after free) are let go first, so that only what is still held counts.
qint64 residentBytes()
{
    if (__sanitizer_purge_allocator)
        __sanitizer_purge_allocator();
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

// Catches bodies without a cap: a reply or download longer than its kind's cap (or saying so)
// must fail at once and leave no file, instead of being held or written whole.
TEST_F(HttpTest, BodiesStopAtTheCapOfTheirKind)
{
    QTemporaryDir dir;
    FakeHttpServer server;
    server.on("GET", "/reply", Response::json(QByteArray(Http::kReplyMaxBytes + 1, ' ')));
    server.on("GET", "/sound", Response::bytes(QByteArray(3 << 20, 'a'), "audio/wav"));

    const auto reply = failure(Http::send({.url = server.url("/reply")}));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->sentence(), QStringLiteral("The response was too large: more than %1 bytes").arg(Http::kReplyMaxBytes));

    const QString sound = dir.filePath(QStringLiteral("sound.wav"));
    EXPECT_EQ(failureKind(Http::download({.url = server.url("/sound"), .maxBytes = 1 << 20}, sound)), Http::Error::Kind::tooLarge);
    EXPECT_FALSE(QFile::exists(sound));

    // A sound that says it is one byte over the download cap is refused before its body is read.
    StreamingServer oversized(64 * 1024, Http::kSoundDownloadMaxBytes + 1);
    const auto stated = failure(Http::download({.url = oversized.url()}, sound));
    ASSERT_TRUE(stated);
    EXPECT_EQ(stated->sentence(),
              QStringLiteral("The response was too large: more than %1 bytes").arg(Http::kSoundDownloadMaxBytes));
    EXPECT_FALSE(QFile::exists(sound));
}

// Catches a download gathered in memory on its way to the file: while the main thread is busy,
// what waits for it must stay a small block, not the whole body the server sends meanwhile.
TEST_F(HttpTest, ADownloadHoldsABoundedBlockInMemory)
{
    constexpr qint64 size = qint64(96) << 20;
    QTemporaryDir dir;
    StreamingServer server(size, size);
    const QString path = dir.filePath(QStringLiteral("long.wav"));
    const qint64 before = residentBytes();
    qint64 whileBusy = 0;
    // Once the transfer runs, the main thread is busy for a while as it may be in the real program.
    QTimer::singleShot(100, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        whileBusy = residentBytes();
    });
    const Http::Response response = await(Http::download({.url = server.url()}, path));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(QFileInfo(path).size(), size);
    ASSERT_GT(whileBusy, 0);
    EXPECT_LT(whileBusy - before, size / 4) << "resident memory grew by " << (whileBusy - before) << " bytes";
}

// Catches the threaded server needing the caller's event loop (blocking clients would hang).
TEST_F(FakeHttpServerTest, OwnThreadAnswersABlockingClient)
{
    FakeHttpServer server(FakeHttpServer::Threading::ownThread);
    server.on("GET", "/ping", Response::bytes("pong"));

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n");
    QByteArray reply;
    while (socket.waitForReadyRead(5000))
        reply += socket.readAll();
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 200 OK"));
    EXPECT_TRUE(reply.endsWith("\r\n\r\npong"));
    EXPECT_EQ(server.requestCount(), 1);
}

} // namespace
