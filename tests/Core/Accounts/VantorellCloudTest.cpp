/*
 * Runs VantorellCloud against a fake HTTP server on this machine and a secret store held in
 * memory, so sign-in, refresh, health, generation and sign-out are exercised without the real
 * service or keyring. A typical test registers a reply for a route, awaits one call, then compares
 * the returned value, the client's session and summary, the stored token and the request the
 * server recorded. The fixture shares server, store and client among its helpers. Tests of
 * signed-in behaviour go through signedIn() first, which also clears the request list, so index 0
 * is the first request of the behaviour under test.
 */
#include "Core/Accounts/VantorellCloud.h"
#include "Platform/SecretStore.h"
#include "support/Coro.h"
#include "support/FakeHttpServer.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Response = FakeHttpServer::Response;
using Summary = VantorellCloud::Summary;

// Holds the members of an object without the outer braces, so a test can splice it in after a
// token or wrap it alone as a /me reply.
const QByteArray summaryJson = R"("email":"ada@example.com","name":"Ada","credits":40,"costs":{"clip":1,"song":3})";
// The decoded form of summaryJson; the two must change together, since the sign-in test compares
// them whole.
const Summary ada{QStringLiteral("ada@example.com"), QStringLiteral("Ada"), 40, {1, 3}};

// Builds the body shape that VantorellCloud::audio() walks: steps, then the content parts of each
// step.
QByteArray reply(const QJsonArray& steps)
{
    return QJsonDocument(QJsonObject{{"steps", steps}}).toJson();
}

// An undefined mime leaves the key out of the part altogether, which is how the tests reach the
// audio/mpeg default.
QJsonObject audioPart(const QByteArray& bytes, const QJsonValue& mime = QJsonValue::Undefined)
{
    QJsonObject part{{"type", "audio"}, {"data", QString::fromLatin1(bytes.toBase64())}};
    if (!mime.isUndefined())
        part.insert("mime_type", mime);
    return part;
}

QJsonObject output(const QJsonArray& parts)
{
    return QJsonObject{{"type", "model_output"}, {"content", parts}};
}

// The client is declared last and so destroyed first, while the server and the store it was built
// on still exist.
class VantorellCloudTest : public ::testing::Test {
protected:
    FakeHttpServer service;
    MemorySecretStore secrets;
    std::unique_ptr<VantorellCloud> cloud;

    // Lets Qt's network thread let go of finished replies before the next test or the exit.
    void TearDown() override { QTest::qWait(20); }

    // Replaces any earlier client but keeps the store's contents, so a token left there gives the
    // new client a session. Pass a ManualClock to drive time-outs by hand; that clock must outlive
    // the client.
    VantorellCloud& make(Clock& clock = Clock::system())
    {
        cloud = std::make_unique<VantorellCloud>(service.url("/api/"), secrets, nullptr, clock);
        return *cloud;
    }
    // Gives a client with token tok-1, 40 credits and an empty request list. The stored token
    // alone would open a session but bring no summary, so a real sign-in follows to fill it. Each
    // call starts over with a new client, which lets loops undo what the previous case did to the
    // balance or the session.
    VantorellCloud& signedIn(Clock& clock = Clock::system())
    {
        secrets.secrets.insert(VantorellCloud::tokenKey, "tok-1");
        make(clock);
        service.on("POST", "/api/v1/session", Response::json("{\"token\":\"tok-1\"," + summaryJson + "}"));
        EXPECT_EQ(await(cloud->signIn({{"provider", "email"}})), std::nullopt);
        // Drops the sign-in request, so that later checks of requests().at(0) and
        // waitForRequests(1) count from here.
        service.clearRequests();
        return *cloud;
    }
    // Runs a generation that is expected to fail and hands back its error for inspection. Another
    // exception type is not caught here and fails the test by itself.
    VantorellCloud::CloudError generateError(bool song = false)
    {
        try {
            await(cloud->generate(QStringLiteral("rain"), song));
        } catch (const VantorellCloud::CloudError& error) {
            return error;
        }
        // The helper returns a value, so a fatal ASSERT can't be used; the failure is recorded and
        // an empty error lets the caller go on.
        ADD_FAILURE() << "generate did not throw";
        return VantorellCloud::CloudError({});
    }
};

// Catches a session shown without a stored token, and the request form of a sign-in.
TEST_F(VantorellCloudTest, signInStoresTheTokenAndTheSummary)
{
    make();
    EXPECT_FALSE(cloud->hasSession());
    service.on("POST", "/api/v1/session", Response::json("{\"token\":\"tok-9\"," + summaryJson + "}"));
    // The spy is attached after construction, so the one change it counts comes from the sign-in.
    QSignalSpy sessions(cloud.get(), &VantorellCloud::hasSessionChanged);
    EXPECT_EQ(await(cloud->signIn({{"provider", "google"}, {"idToken", "id.tok.en"}})), std::nullopt);
    EXPECT_TRUE(cloud->hasSession());
    EXPECT_EQ(sessions.count(), 1);
    EXPECT_EQ(cloud->summary(), ada);
    EXPECT_EQ(secrets.secrets.value(VantorellCloud::tokenKey), QByteArray("tok-9"));

    const auto request = service.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, QStringLiteral("/api/v1/session"));
    // There is no token yet at sign-in, so the credential travels in the body alone.
    EXPECT_FALSE(request.hasHeader("authorization"));
    EXPECT_EQ(request.json().object(), (QJsonObject{{"provider", "google"}, {"idToken", "id.tok.en"}}));

    // A later start finds the stored session at once.
    VantorellCloud again(service.url("/api/"), secrets);
    EXPECT_TRUE(again.hasSession());
    // The store keeps the token but not the summary, which has to come from the service again.
    EXPECT_EQ(again.summary(), std::nullopt);
}

// Catches replies that are not a full success being taken as one.
TEST_F(VantorellCloudTest, signInFailures)
{
    const QString fallback = QStringLiteral("That sign-in didn't work. Try again.");
    // A 200 with a token still fails when it carries an error and lacks credits, and a complete
    // body fails under status 201. The escapes sit in raw strings, so the JSON parser decodes
    // them, not the C++ compiler. An error made of control characters and spaces is empty once
    // tidied and gives the fallback sentence.
    const struct {
        Response reply;
        QString sentence;
    } cases[] = {
        {Response::json(R"({"token":"t","email":"a@b","costs":{"clip":1,"song":2},"error":"No credits key"})"), "No credits key"},
        {Response::json(R"({"error":"That code has expired."})", 400), "That code has expired."},
        // The service's words reach the screen as one plain line: no bidi override, no line break.
        {Response::json(R"({"error":"Code \u202Edexpire\n\nTry again."})", 400), "Code dexpire Try again."},
        {Response::json(R"({"error":" \u0007\n "})", 400), fallback},
        {Response::json("{\"token\":\"t\"," + summaryJson + "}", 201), fallback},
        {Response::json("{\"token\":5," + summaryJson + "}"), fallback},
        {Response::json("{}"), fallback},
        {Response::bytes("<html>oops</html>", "text/html", 502), fallback},
        {Response::closed(), QStringLiteral("Couldn't reach Vantorell. Check your connection.")},
    };
    make();
    // One client serves all the cases, so state left behind by a failed sign-in would show in the
    // checks of that round.
    for (const auto& c : cases) {
        // Registering the same route again replaces the earlier reply; the table-driven tests
        // depend on this.
        service.on("POST", "/api/v1/session", c.reply);
        EXPECT_EQ(await(cloud->signIn({{"provider", "email"}})), c.sentence);
        EXPECT_FALSE(cloud->hasSession());
        EXPECT_TRUE(secrets.secrets.isEmpty());
        EXPECT_EQ(cloud->summary(), std::nullopt);
    }
}

// A keyring whose reads answer only when the test lets them, with what it held when asked.
class SlowSecretStore final : public SecretStore {
public:
    MemorySecretStore inner;
    // Suspended reads in the order they were made; each stays here until answer() resumes it.
    std::vector<std::coroutine_handle<>> waiting;

    QCoro::Task<ReadResult> read(QString account) override
    {
        auto reading = inner.read(account);
        // The inner read finishes before the suspension, so the result is a snapshot: a token
        // written while the read waits does not appear in it.
        const ReadResult result = co_await std::move(reading);
        struct Held {
            SlowSecretStore* self;
            // Never ready, so co_await always suspends and the handle always lands in the waiting
            // list.
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> h) { self->waiting.push_back(h); }
            void await_resume() const noexcept {}
        };
        co_await Held{this};
        co_return result;
    }
    QCoro::Task<std::optional<QString>> write(QString account, QByteArray secret) override
    {
        // Writes and deletes are not held back, so a sign-in can finish while an earlier read is
        // still waiting.
        return inner.write(account, secret);
    }
    QCoro::Task<std::optional<QString>> remove(QString account) override { return inner.remove(account); }
    void answer()
    {
        // The list is emptied before anything is resumed. A resumed coroutine that starts another
        // read then appends to the fresh list instead of disturbing this loop, and no handle is
        // resumed twice.
        for (auto h : std::exchange(waiting, {}))
            h.resume();
    }
};

// Catches "no session" claimed before the keyring answered (the toolbar showed "Sign In" for a
// moment), and a late keyring read that undoes a sign-in made meanwhile.
TEST_F(VantorellCloudTest, sessionIsKnownOnlyOnceTheKeyringAnswered)
{
    SlowSecretStore slow;
    slow.inner.secrets.insert(VantorellCloud::tokenKey, "tok-1");
    VantorellCloud stored(service.url("/api/"), slow);
    // The constructor has already begun the read, but it is parked in the store, so the client
    // must not claim to know either way.
    EXPECT_FALSE(stored.sessionKnown());
    QSignalSpy known(&stored, &VantorellCloud::sessionKnownChanged);
    // Resumes the read on this very call, so the checks below need no event loop.
    slow.answer();
    EXPECT_TRUE(stored.sessionKnown());
    EXPECT_TRUE(stored.hasSession());
    EXPECT_EQ(known.count(), 1);

    SlowSecretStore empty;
    VantorellCloud fresh(service.url("/api/"), empty);
    service.on("POST", "/api/v1/session", Response::json("{\"token\":\"tok-2\"," + summaryJson + "}"));
    EXPECT_EQ(await(fresh.signIn({{"provider", "email"}})), std::nullopt);
    // A finished sign-in settles the question by itself, without waiting for the keyring read.
    EXPECT_TRUE(fresh.sessionKnown());
    empty.answer(); // the read from before the sign-in: no token
    EXPECT_TRUE(fresh.hasSession());
}

// Catches a session shown when the keyring refused the token.
TEST_F(VantorellCloudTest, keyringThatCannotStoreKeepsTheSessionClosed)
{
    make();
    // Set once the client exists, so the refusal meets the write of the new token.
    secrets.failure = QStringLiteral("locked");
    service.on("POST", "/api/v1/session", Response::json("{\"token\":\"tok-9\"," + summaryJson + "}"));
    // The service accepted the sign-in, yet the result is the keyring's sentence: without a stored
    // token the session stays closed and the summary is not shown.
    EXPECT_EQ(await(cloud->signIn({{"provider", "email"}})), VantorellCloud::keyringSentence());
    EXPECT_FALSE(cloud->hasSession());
    EXPECT_EQ(cloud->summary(), std::nullopt);
}

// Catches a failed delete on sign-out ignored, and the summary kept after signing out.
TEST_F(VantorellCloudTest, signOutReportsAKeyringThatWillNotForget)
{
    signedIn();
    QSignalSpy problems(cloud.get(), &VantorellCloud::problem);
    // Set after signedIn(), whose own write has to succeed.
    secrets.failure = QStringLiteral("locked");
    cloud->signOut();
    EXPECT_EQ(cloud->summary(), std::nullopt);
    // The token is still in the keyring, so the session is reported as open and the user can try
    // again, although the summary is already gone.
    EXPECT_TRUE(cloud->hasSession());
    ASSERT_EQ(problems.count(), 1);
    // The problem text is meant for display and must not carry the token.
    EXPECT_FALSE(problems[0][0].toString().contains(QStringLiteral("tok-1")));

    secrets.failure.reset();
    cloud->signOut();
    EXPECT_FALSE(cloud->hasSession());
    EXPECT_FALSE(secrets.secrets.contains(VantorellCloud::tokenKey));
    // Still one: the second sign-out succeeded and reported nothing.
    EXPECT_EQ(problems.count(), 1);
}

// Catches the e-mail code reply read wrongly.
TEST_F(VantorellCloudTest, emailCodeReplies)
{
    make();
    // Both fields empty means the code was sent and the service disclosed no test code. A numeric
    // testCode counts as absent rather than being converted to text. A failure without words from
    // the service, such as the bare 500, gets the client's own sentence.
    const struct {
        Response reply;
        std::optional<QString> message, testCode;
    } cases[] = {
        {Response::json(R"({"testCode":"123456"})"), std::nullopt, "123456"},
        {Response::json("{}"), std::nullopt, std::nullopt},
        {Response::json(R"({"testCode":123456})"), std::nullopt, std::nullopt},
        {Response::json(R"({"error":"Use a real address."})", 422), "Use a real address.", std::nullopt},
        {Response::statusOnly(500), "Couldn't send the code.", std::nullopt},
        {Response::closed(), "Couldn't reach Vantorell. Check your connection.", std::nullopt},
    };
    for (const auto& c : cases) {
        service.on("POST", "/api/v1/email/start", c.reply);
        const auto answer = await(cloud->requestEmailCode(QStringLiteral("ada@example.com")));
        EXPECT_EQ(answer.message, c.message);
        EXPECT_EQ(answer.testCode, c.testCode);
    }
    EXPECT_EQ(service.requests().at(0).json().object(), (QJsonObject{{"email", "ada@example.com"}}));
}

// Catches a sign-in that posts its ID token, or its e-mail and code, on to another port when the
// service answers 307 or 308 (the body carries the credential, no header does), and a refusal that
// blames the connection.
TEST_F(VantorellCloudTest, signInBodiesStayWithTheService)
{
    FakeHttpServer elsewhere;
    // Accepts whatever arrives and answers with a valid sign-in, so a client that followed the
    // redirect would end up with a session and be noticed.
    elsewhere.on([](const FakeHttpServer::Request&) { return true; },
                 [](const FakeHttpServer::Request&) { return Response::json("{\"token\":\"t\"," + summaryJson + "}"); });
    make();
    const QString refusal = QStringLiteral("The server sent the request on to an address it can\u2019t safely go to: "
                                           "to another site, which would receive the request\u2019s sign-in details");
    // These two statuses tell a client to repeat the same method and body at the new address,
    // which is what would carry the credential along.
    for (const int status : {307, 308}) {
        for (const char* path : {"/api/v1/session", "/api/v1/email/start"})
            service.on("POST", path, Response::statusOnly(status).withHeader("Location", elsewhere.url(path).toEncoded()));
        EXPECT_EQ(await(cloud->signIn({{"provider", "google"}, {"idToken", "id.tok.en"}})), refusal) << status;
        EXPECT_EQ(await(cloud->signIn({{"provider", "email"}, {"email", "ada@example.com"}, {"code", "123456"}})),
                  refusal);
        EXPECT_EQ(await(cloud->requestEmailCode(QStringLiteral("ada@example.com"))).message, refusal);
    }
    // The message is built only when the check fails, so at(0) is not evaluated on an empty
    // request list.
    EXPECT_EQ(elsewhere.requestCount(), 0) << "the other port received " << elsewhere.requests().at(0).body.constData();
    EXPECT_FALSE(cloud->hasSession());
    EXPECT_TRUE(secrets.secrets.isEmpty());

    // Within the service a redirect is still followed.
    service.on("POST", "/api/v1/session", Response::statusOnly(308).withHeader("Location", "/api/v2/session"));
    // The Location was a bare path, which resolves to the same host and port; the body must arrive
    // there unchanged.
    service.on("POST", "/api/v2/session", Response::json("{\"token\":\"tok-2\"," + summaryJson + "}"));
    EXPECT_EQ(await(cloud->signIn({{"provider", "google"}, {"idToken", "id.tok.en"}})), std::nullopt);
    EXPECT_EQ(service.requestsTo("/api/v2/session").at(0).json().object().value("idToken"), "id.tok.en");
    EXPECT_TRUE(cloud->hasSession());
}

// Catches refresh sending without a session, ignoring 401, and undecodable replies wiping the summary.
TEST_F(VantorellCloudTest, refresh)
{
    make();
    await(cloud->refresh());
    // Without a session there is no token to send, so refresh() returns before any request.
    EXPECT_EQ(service.requestCount(), 0);

    signedIn();
    // The summary is taken from the body even under status 500. The text "40" occurs once in
    // summaryJson, so the replacement changes the credits and nothing else.
    service.on("GET", "/api/v1/me", Response::json("{" + QByteArray(summaryJson).replace("40", "39") + "}", 500));
    await(cloud->refresh());
    EXPECT_EQ(cloud->summary()->credits, 39);
    EXPECT_EQ(service.requests().at(0).header("authorization"), "Bearer tok-1");

    service.on("GET", "/api/v1/me", Response::bytes("<html>", "text/html"));
    await(cloud->refresh());
    // A page that can't be decoded leaves the last known balance of 39 in place.
    EXPECT_EQ(cloud->summary()->credits, 39);

    service.on("GET", "/api/v1/me", Response::statusOnly(401));
    await(cloud->refresh());
    // A 401 means the token is no longer accepted, so session, summary and stored token go
    // together.
    EXPECT_FALSE(cloud->hasSession());
    EXPECT_EQ(cloud->summary(), std::nullopt);
    EXPECT_FALSE(secrets.secrets.contains(VantorellCloud::tokenKey));
}

// Catches the health flag read from a non-Boolean, and an HTML page resetting it.
TEST_F(VantorellCloudTest, checkServer)
{
    make();
    // The order matters, since the steps share one client. The first sets the flag despite its
    // 503; the HTML page and the dropped connection must leave it true. The string "yes" turns it
    // off, a real Boolean turns it on again, and the empty object then has something to turn off.
    const struct {
        Response reply;
        bool ready;
    } steps[] = {
        {Response::json(R"({"emailReady":true})", 503), true},
        {Response::bytes("<html>down</html>", "text/html"), true},
        {Response::closed(), true},
        {Response::json(R"({"emailReady":"yes"})"), false},
        {Response::json(R"({"emailReady":true})"), true},
        {Response::json("{}"), false},
    };
    for (const auto& step : steps) {
        service.on("GET", "/api/health", step.reply);
        await(cloud->checkServer());
        EXPECT_EQ(cloud->emailReady(), step.ready);
    }
    EXPECT_FALSE(service.requests().at(0).hasHeader("authorization"));
}

// Catches credits header forms read too loosely or too strictly. (Qt drops the trailing space of a
// received header line, so "7 " is met only here.)
TEST(VantorellCloudCredits, headerForms)
{
    // An empty optional means the header is ignored. The two long numbers are the largest qint64,
    // which is read, and that value plus one, which would overflow and is refused.
    const struct {
        QByteArray value;
        std::optional<qint64> credits;
    } cases[] = {{"+7", 7}, {"-3", -3}, {"0", 0}, {"7 ", {}}, {"", {}}, {"7.0", {}}, {"1e3", {}},
                 {"9223372036854775807", 9223372036854775807LL}, {"9223372036854775808", {}}, {"+", {}}};
    for (const auto& c : cases)
        EXPECT_EQ(VantorellCloud::creditsHeader(c.value), c.credits) << c.value.constData();
}

// Catches the walk over steps and parts taking the wrong audio or none.
TEST(VantorellCloudAudio, repliesAndTheirAudio)
{
    const QByteArray mp3("ID3-bytes");
    // Steps are searched in order, and the first part with usable audio wins. Data that is empty,
    // is not base64 or has a line break inside it is passed over, and the search goes on. A step
    // that is not an object is stricter: it voids the whole reply, even with good audio after it.
    const struct {
        const char* name;
        QByteArray body;
        std::optional<GeminiBridge::Media> media;
    } cases[] = {
        {"first output has no audio, second has", reply({output({QJsonObject{{"type", "text"}}}), output({audioPart(mp3, "audio/wav")})}),
         GeminiBridge::Media{mp3, "audio/wav"}},
        {"no mime type", reply({output({audioPart(mp3)})}), GeminiBridge::Media{mp3, "audio/mpeg"}},
        {"invalid and empty base64 skipped",
         reply({output({QJsonObject{{"type", "audio"}, {"data", "@@@"}}, QJsonObject{{"type", "audio"}, {"data", ""}},
                        QJsonObject{{"type", "audio"}, {"data", "QUJD\nRA=="}}, audioPart(mp3)})}),
         GeminiBridge::Media{mp3, "audio/mpeg"}},
        {"other step types ignored", reply({QJsonObject{{"type", "thought"}, {"content", QJsonArray{audioPart("x")}}}}), std::nullopt},
        {"empty steps", reply({}), std::nullopt},
        {"a step that is not an object", reply({1, output({audioPart(mp3)})}), std::nullopt},
        {"not JSON", "<html>", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto media = VantorellCloud::audio(c.body);
        // Fatal on purpose: past this point both optionals agree, so reading c.media below is
        // valid whenever media is set.
        ASSERT_EQ(media.has_value(), c.media.has_value()) << c.name;
        if (media) {
            EXPECT_EQ(media->data, c.media->data) << c.name;
            EXPECT_EQ(media->mime, c.media->mime) << c.name;
        }
    }
}

// Catches a generation sent without a session and the request's form.
TEST_F(VantorellCloudTest, generateSendsTheRequestAndReturnsTheAudio)
{
    make();
    EXPECT_EQ(generateError().message(), QStringLiteral("Sign in with Google first."));
    EXPECT_EQ(service.requestCount(), 0);

    signedIn();
    service.on("POST", "/api/v1/generate",
               Response::json(reply({output({audioPart("RIFF")})})).withHeader("x-credits-left", "+7"));
    const GeminiBridge::Media media = await(cloud->generate(QStringLiteral("thunder"), true));
    EXPECT_EQ(media.data, QByteArray("RIFF"));
    // The header's +7 replaced the 40 from the sign-in.
    EXPECT_EQ(cloud->summary()->credits, 7);
    const auto request = service.requests().at(0);
    EXPECT_EQ(request.header("authorization"), "Bearer tok-1");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.json().object(), (QJsonObject{{"prompt", "thunder"}, {"kind", "song"}}));
}

// Catches every failing status worded or flagged wrongly, and the credits header ignored on failures.
TEST_F(VantorellCloudTest, generateFailures)
{
    const QString fallback = QStringLiteral("Something went wrong. Nothing was charged.");
    // A credits value of -1 marks the case where no summary may remain. The out-of-credits flag
    // follows status 402, even when the body is HTML. The unusable headers "7.5" and "" leave the
    // balance at 40. The 5000-character error is cut to 299 characters plus an ellipsis, 300 in
    // all.
    const struct {
        Response reply;
        QString message;
        bool outOfCredits;
        qint64 credits;
        bool session;
    } cases[] = {
        {Response::json(R"({"error":"You're out of credits."})", 402).withHeader("x-credits-left", "0"),
         "You're out of credits.", true, 0, true},
        {Response::json(R"({"steps":[]})").withHeader("x-credits-left", "7.5"),
         "The music maker sent nothing playable back. Try again.", false, 40, true},
        {Response::json(R"({"error":"The generator is busy."})", 503).withHeader("x-credits-left", ""), "The generator is busy.",
         false, 40, true},
        {Response::json("{" + summaryJson + "}", 500), fallback, false, 40, true},
        {Response::bytes("<html>", "text/html", 402), fallback, true, 40, true},
        {Response::json(R"({"error":"Session expired."})", 401), "Session expired.", false, -1, false},
        {Response::json("{\"error\":\"" + QByteArray(5000, 'x') + "\"}", 503), QString(299, u'x') + u'\u2026', false, 40,
         true},
    };
    for (const auto& c : cases) {
        // Signing in anew restores 40 credits and an open session, which an earlier case may have
        // changed.
        signedIn();
        service.on("POST", "/api/v1/generate", c.reply);
        const auto error = generateError();
        EXPECT_EQ(error.message(), c.message);
        EXPECT_EQ(error.outOfCredits(), c.outOfCredits) << c.message.toStdString();
        EXPECT_EQ(cloud->hasSession(), c.session);
        if (c.credits >= 0)
            EXPECT_EQ(cloud->summary()->credits, c.credits) << c.message.toStdString();
        else
            EXPECT_EQ(cloud->summary(), std::nullopt);
    }
}

// Catches a time-out claiming nothing was charged, and a refused connection not claiming it.
TEST_F(VantorellCloudTest, transportFailuresOfAGeneration)
{
    signedIn();
    service.on("POST", "/api/v1/generate", Response::closed());
    // The server had the connection before it closed, so the client can't tell whether the request
    // was charged.
    EXPECT_FALSE(generateError().message().contains(QStringLiteral("Nothing was charged")));

    // Port 1 is expected to have no listener, so the request never leaves and the promise holds.
    // The store still contains tok-1, so the new client has a session and gets as far as
    // connecting.
    cloud = std::make_unique<VantorellCloud>(QUrl("http://127.0.0.1:1/"), secrets);
    EXPECT_EQ(generateError().message(), QStringLiteral("Couldn't reach Vantorell. Check your connection. Nothing was charged."));
}

// Catches every failure after sending worded as a time-out: a reply over the cap or a lost
// connection must say so, and only a real time-out (on the client's clock) says it took too long.
TEST_F(VantorellCloudTest, aGenerationThatFailsAfterSendingSaysWhatHappened)
{
    const QString charged = QStringLiteral(" Your balance shows whether this request was charged.");
    // A waitMs of 0 means the case fails by itself. The first body is one byte over the cap. The
    // delayed reply is due after ten real minutes, so the manual clock reaches the idle limit long
    // before it.
    const struct {
        const char* name;
        Response reply;
        qint64 waitMs;
        QString message;
    } cases[] = {
        {"too large", Response::json(QByteArray(VantorellCloud::generateMaxBytes + 1, ' ')), 0,
         "Vantorell's answer was too large to take in." + charged},
        {"connection lost", Response::closed(), 0, "The connection to Vantorell was lost before its answer arrived." + charged},
        {"idle time-out", Response::json(reply({output({audioPart("RIFF")})})).withDelay(600000),
         VantorellCloud::generateIdleMs, "Vantorell didn't answer in time." + charged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        signedIn(clock);
        service.on("POST", "/api/v1/generate", c.reply);
        // The task is kept rather than awaited, so the test can move the clock while the request
        // is in flight.
        auto generating = cloud->generate(QStringLiteral("rain"), false);
        if (c.waitMs > 0) {
            // The clock must not move before the request has arrived, or the step would not
            // measure the wait for an answer.
            ASSERT_TRUE(service.waitForRequests(1));
            // Stops one millisecond short of the limit and lets pending events run, so a time-out
            // that fires early is seen; the last millisecond then triggers it.
            clock.advance(c.waitMs - 1);
            QCoreApplication::processEvents();
            EXPECT_FALSE(generating.isReady());
            clock.advance(1);
        }
        try {
            await(std::move(generating));
            ADD_FAILURE() << "generate did not throw";
        } catch (const VantorellCloud::CloudError& error) {
            EXPECT_EQ(error.message().toStdString(), c.message.toStdString());
            EXPECT_FALSE(error.outOfCredits());
        }
        // The client uses this round's clock, so it has to go before the clock leaves scope.
        cloud.reset();
    }
}

// Catches a sign-out during a generation being undone by the generation's credits header, and
// overlapping refreshes: the later reply wins.
TEST_F(VantorellCloudTest, overlappingCalls)
{
    signedIn();
    service.on("POST", "/api/v1/generate",
               Response::json(reply({output({audioPart("RIFF")})})).withHeader("x-credits-left", "5").withDelay(150));
    auto generating = cloud->generate(QStringLiteral("rain"), false);
    // Makes sure the request is already with the server, so the sign-out falls between sending and
    // answer.
    ASSERT_TRUE(service.waitForRequests(1));
    cloud->signOut();
    // The audio was already asked for and is still delivered; only the balance in its header is
    // dropped, so no summary comes back.
    EXPECT_EQ(await(std::move(generating)).data, QByteArray("RIFF"));
    EXPECT_EQ(cloud->summary(), std::nullopt);

    signedIn();
    // The first request gets 1 credit after 200 ms, the second gets 2 credits at once, so the
    // answers arrive in the opposite order to the requests.
    service.on("GET", "/api/v1/me", [](const FakeHttpServer::Request&) {
        static int calls = 0;
        return ++calls == 1 ? Response::json(R"({"email":"a@b","credits":1,"costs":{"clip":1,"song":2}})").withDelay(200)
                            : Response::json(R"({"email":"a@b","credits":2,"costs":{"clip":1,"song":2}})");
    });
    auto first = cloud->refresh();
    // Ties the slow answer to the first refresh: the second is not sent until the server has seen
    // the first.
    ASSERT_TRUE(service.waitForRequests(1));
    auto second = cloud->refresh();
    await(std::move(second));
    EXPECT_EQ(cloud->summary()->credits, 2);
    await(std::move(first));
    // The balance goes from 2 back to 1, because the reply that arrives last counts, not the
    // request sent last.
    EXPECT_EQ(cloud->summary()->credits, 1);
}

} // namespace
