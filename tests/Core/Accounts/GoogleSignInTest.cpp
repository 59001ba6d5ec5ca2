/*
 * Tests the Google sign-in from its parts up to the whole flow. The first tests call the PKCE
 * helpers, the page address, the callback reader and the claim checks directly, with a fixed clock
 * and nonce. The GoogleSignInFlow tests then run signIn(): the scripted browser gets the page and
 * returns a redirect, the flow posts the code to a local token endpoint, and the ID token in the
 * reply becomes an account. The browser script has to register the token reply before it returns
 * the redirect, since the request follows from it.
 */
#include "Core/Accounts/GoogleSignIn.h"
#include "FakeWebAuthenticator.h"
#include "TestTokens.h"
#include "support/Coro.h"
#include "support/FakeHttpServer.h"

#include <QJsonArray>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

using Kind = GoogleSignInError::Kind;

// The fixed moment that the expiry claims are measured against. goodClaims() expires 60 seconds
// after it.
const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc());
const QString nonce = QStringLiteral("n-123");

// Claims that pass each check. A test changes one at a time, so a refusal can be traced to that
// claim.
QJsonObject goodClaims()
{
    return QJsonObject{{"iss", "https://accounts.google.com"},
                       {"aud", testClientID},
                       {"nonce", nonce},
                       {"exp", 1'800'000'060},
                       {"email", "ada@example.com"},
                       {"name", "Ada Lovelace"},
                       {"picture", "https://example.com/ada.png"}};
}

// Turns a thrown GoogleSignInError into a value a table can compare, with nullopt for no error.
// Another exception type passes through and fails the test.
template <class F>
std::optional<GoogleSignInError> errorOf(F&& f)
{
    try {
        f();
    } catch (const GoogleSignInError& error) {
        return error;
    }
    return std::nullopt;
}

// Catches base64url mistakes in the challenge (it must be SHA-256 of the verifier, unpadded).
TEST(PKCE, challengeAndBase64URL)
{
    // The example pair of RFC 7636, appendix B.
    EXPECT_EQ(PKCE::challenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    // Each character carries 6 bits: 32 bytes are 256 bits, which take 43 characters without
    // padding, and 16 bytes are 128 bits, which take 22.
    EXPECT_EQ(PKCE::base64URL(PKCE::randomBytes(32)).size(), 43);
    EXPECT_EQ(PKCE::base64URL(PKCE::randomBytes(16)).size(), 22);
    // The characters stand for 62, 63 and 60, or 111110 111111 111100 in bits. The first 16 bits
    // are fb ff and the last two are left over.
    EXPECT_EQ(PKCE::fromBase64URL(QStringLiteral("-_8")), QByteArray("\xfb\xff", 2));
    // A single character holds 6 bits, too few for one byte.
    EXPECT_EQ(PKCE::fromBase64URL(QStringLiteral("a")), std::nullopt);
    EXPECT_EQ(PKCE::fromBase64URL(QStringLiteral("a*bc")), std::nullopt);
}

// Catches items out of order and a login hint sent when it must not be.
TEST(GoogleSignIn, authorizationURLItemsInOrderAndTheLoginHintRule)
{
    FakeWebAuthenticator browser;
    const GoogleSignIn flow(testClientID, browser);
    const QStringList base{"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                           "code_challenge_method", "state", "nonce"};
    // Lists the item names in the order they appear in the address, so comparing with base checks
    // order as well as presence.
    const auto keys = [](const QUrl& url) {
        QStringList names;
        for (const auto& item : QUrlQuery(url).queryItems())
            names << item.first;
        return names;
    };
    const QUrl plain = flow.authorizationURL("ch", "st", "no", std::nullopt, false);
    EXPECT_EQ(keys(plain), base);
    EXPECT_EQ(plain.path(), QStringLiteral("/o/oauth2/v2/auth"));
    EXPECT_EQ(QUrlQuery(plain).queryItemValue("scope", QUrl::FullyDecoded), QStringLiteral("openid email profile"));
    EXPECT_EQ(QUrlQuery(plain).queryItemValue("redirect_uri", QUrl::FullyDecoded), GoogleConfig::redirectURI(testClientID));

    EXPECT_EQ(keys(flow.authorizationURL("ch", "st", "no", QStringLiteral("ada@example.com"), false)),
              base + QStringList{"login_hint"});
    // A hint without an @ is left out rather than sent.
    EXPECT_EQ(keys(flow.authorizationURL("ch", "st", "no", QStringLiteral("ada"), false)), base);
    // Asking for the account chooser drops the hint even though a full address is given: a hint
    // would work against letting the user choose.
    const QUrl choose = flow.authorizationURL("ch", "st", "no", QStringLiteral("ada@example.com"), true);
    EXPECT_EQ(keys(choose), base + QStringList{"prompt"});
    EXPECT_EQ(QUrlQuery(choose).queryItemValue("prompt"), QStringLiteral("select_account"));
}

// Catches the callback's error, state and code checks in the wrong order or too lax.
TEST(GoogleSignIn, callbackReading)
{
    const QString scheme = QStringLiteral("com.googleusercontent.apps.x:/oauth2redirect?");
    // An error is reported even when a code came along with it, and access_denied counts as a
    // cancel. A missing state is refused like a wrong one, and an empty code like a missing one.
    // In the last row %2F is decoded to a slash and the first of two codes is taken.
    const struct {
        const char* query;
        std::optional<GoogleSignInError> error;
    } cases[] = {
        {"state=s&code=c&error=access_denied", GoogleSignInError::cancelled()},
        {"error=server_error&state=s", GoogleSignInError::denied("server_error")},
        {"code=c", GoogleSignInError::invalidResponse("the answer didn't match this sign-in.")},
        {"state=other&code=c", GoogleSignInError::invalidResponse("the answer didn't match this sign-in.")},
        {"state=s&code=", GoogleSignInError::invalidResponse("Google sent no code.")},
        {"state=s", GoogleSignInError::invalidResponse("Google sent no code.")},
        {"state=s&code=4%2F0A&code=second", std::nullopt},
    };
    for (const auto& c : cases) {
        const QUrl url(scheme + QString::fromLatin1(c.query));
        // In the rows that expect an error, code() throws before the comparison, so the expected
        // "4/0A" matters only for the row without one.
        const auto error = errorOf([&] { EXPECT_EQ(GoogleSignIn::code(url, "s"), QStringLiteral("4/0A")); });
        EXPECT_EQ(error, c.error) << c.query;
    }
}

// Catches each claim check accepting what it must refuse, or refusing what it must accept.
TEST(GoogleSignIn, claimTable)
{
    // Builds a token from good claims with one replaced. An undefined value removes the claim,
    // which tests its absence.
    const auto with = [](const char* key, const QJsonValue& value) {
        QJsonObject claims = goodClaims();
        if (value.isUndefined())
            claims.remove(key);
        else
            claims.insert(key, value);
        return testIDToken(claims);
    };
    const QString unreadable = "the sign-in note was unreadable.";
    // The unreadable rows are a token of two parts, a payload that isn't base64url, and valid JSON
    // that isn't an object. An audience must be a plain string, so an array holding the right ID
    // is refused. The expiry must lie strictly after now: half a second later passes, while the
    // very second of now fails. An expiry written as a string is refused although its number lies
    // in the future.
    const struct {
        QString token;
        std::optional<QString> failure;
    } cases[] = {
        {testIDToken(goodClaims()), std::nullopt},
        {with("iss", "accounts.google.com"), std::nullopt},
        {with("exp", 1'800'000'000.5), std::nullopt},
        {QStringLiteral("a.b"), unreadable},
        {QStringLiteral("a.%%%.c"), unreadable},
        {QStringLiteral("a.") + PKCE::base64URL("[1,2]") + ".c", unreadable},
        {with("iss", "https://accounts.example.com"), "the sign-in note wasn't from Google."},
        {with("iss", QJsonValue::Undefined), "the sign-in note wasn't from Google."},
        {with("aud", QJsonArray{testClientID}), "the sign-in note was made for another app."},
        {with("aud", "other"), "the sign-in note was made for another app."},
        {with("nonce", "n-999"), "the sign-in note didn't match this sign-in."},
        {with("exp", 1'800'000'000), "the sign-in note had expired."},
        {with("exp", 1'799'999'999.9), "the sign-in note had expired."},
        {with("exp", "1900000000"), "the sign-in note had expired."},
        {with("exp", QJsonValue::Undefined), "the sign-in note had expired."},
    };
    for (const auto& c : cases) {
        const auto error = errorOf([&] { GoogleSignIn::account(c.token, testClientID, nonce, now); });
        // Compares only the error's text, with nullopt standing for an accepted token.
        EXPECT_EQ(error ? std::optional<QString>(error->text()) : std::nullopt, c.failure) << c.token.toStdString();
    }
}

// Catches a payload that needs padding being refused, and the fallbacks of name and picture.
TEST(GoogleSignIn, accountFieldsAndTheirFallbacks)
{
    // 'ä' makes the JSON length such that the Base64 needs padding.
    for (const QString& name : {QStringLiteral("Ä"), QStringLiteral("Äb"), QStringLiteral("Äbc")}) {
        // The three names take 2, 3 and 4 bytes in UTF-8, so the payload grows by one byte each
        // time and its length meets each remainder of division by 3, with and without a need for
        // padding.
        QJsonObject claims = goodClaims();
        claims.insert("name", name);
        EXPECT_EQ(GoogleSignIn::account(testIDToken(claims), testClientID, nonce, now).name, name);
    }
    const GoogleAccount full = GoogleSignIn::account(testIDToken(goodClaims()), testClientID, nonce, now);
    EXPECT_EQ(full, (GoogleAccount{"Ada Lovelace", "ada@example.com", QUrl("https://example.com/ada.png")}));

    const struct {
        QJsonValue name, email, picture;
        GoogleAccount expected;
    } cases[] = {
        {QJsonValue::Undefined, "ada@example.com", QJsonValue::Undefined, {"ada", "ada@example.com", {}}},
        {"", "@@ada@example.com", QJsonValue::Undefined, {"ada", "@@ada@example.com", {}}},
        {QJsonValue::Undefined, QJsonValue::Undefined, "not a url", {"Google account", "", {}}},
        {7, 7, 7, {"Google account", "", {}}},
        // Shown and stored: no bidi override, one line.
        {"Eve \u202Egnp.exe", "eve@example.com\n", QJsonValue::Undefined, {"Eve gnp.exe", "eve@example.com", {}}},
        {"\u202E\n", "eve@example.com", QJsonValue::Undefined, {"eve", "eve@example.com", {}}},
    };
    for (const auto& c : cases) {
        QJsonObject claims = goodClaims();
        // An undefined value leaves the claim out, so the row doesn't inherit the name, email or
        // picture of goodClaims().
        for (const auto& [key, value] : {std::pair{"name", c.name}, {"email", c.email}, {"picture", c.picture}}) {
            claims.remove(key);
            if (!value.isUndefined())
                claims.insert(key, value);
        }
        EXPECT_EQ(GoogleSignIn::account(testIDToken(claims), testClientID, nonce, now), c.expected);
    }
}

// Runs signIn() against the scripted browser and a local token endpoint. idToken stays empty
// unless the flow hands a token over, which lets a test tell a refused reply from an accepted one.
class GoogleSignInFlow : public ::testing::Test {
protected:
    FakeHttpServer google;
    FakeWebAuthenticator browser;
    std::optional<QString> idToken;

    // Lets Qt's network thread let go of finished replies before the next test or the exit.
    void TearDown() override { QTest::qWait(20); }

    // Gives the flow its own copy of the hosts, so the process-wide ones stay untouched and need
    // no restoring.
    GoogleSignIn makeFlow(const QString& clientID = testClientID)
    {
        AccountHosts hosts = AccountHosts::defaults();
        hosts.googleToken = google.url("/token");
        GoogleSignIn flow(clientID, browser, hosts);
        flow.onIDToken = [this](const QString& token) { idToken = token; };
        // The flow must judge expiry by the same fixed moment as goodClaims(), or the outcome
        // would depend on the day the test runs.
        flow.now = [] { return now; };
        return flow;
    }

    // Answers the browser with a code and the token endpoint with the page's own nonce.
    void answerWithToken(QJsonObject claims = goodClaims())
    {
        // The claims are captured by copy because the browser calls this later, when the parameter
        // is gone. The nonce is replaced with the page's own, since the flow would refuse the
        // fixed one from goodClaims().
        browser.answer = [this, claims](const QUrl& page) {
            QJsonObject withNonce = claims;
            withNonce.insert("nonce", QUrlQuery(page).queryItemValue("nonce"));
            google.on("POST", "/token", FakeHttpServer::Response::json(QJsonDocument(QJsonObject{{"id_token", testIDToken(withNonce)}})));
            // The slash and plus sign show whether the code survives both the redirect and the
            // form body unchanged.
            return FakeWebAuthenticator::redirectWithCode(page, "4/code+1");
        };
    }

    // Waits for a whole sign-in and returns its error, or nullopt on success, when the result also
    // goes to account if one was passed. The address given here is the one expected as the login
    // hint.
    std::optional<GoogleSignInError> run(GoogleSignIn flow, std::optional<GoogleAccount>* account = nullptr)
    {
        try {
            GoogleAccount result = await(flow.signIn(QStringLiteral("ada@example.com"), false));
            if (account)
                *account = result;
        } catch (const GoogleSignInError& error) {
            return error;
        }
        return std::nullopt;
    }
};

// Catches a wrong token request (order, verifier not matching the challenge, redirect URI) and the
// ID token not handed over.
TEST_F(GoogleSignInFlow, goodSignInSendsTheVerifierOfTheChallenge)
{
    answerWithToken();
    std::optional<GoogleAccount> account;
    EXPECT_EQ(run(makeFlow(), &account), std::nullopt);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->email, QStringLiteral("ada@example.com"));
    ASSERT_TRUE(idToken);
    ASSERT_EQ(browser.schemes, QStringList{GoogleConfig::callbackScheme(testClientID)});

    const auto requests = google.requestsTo("/token");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].header("content-type"), "application/x-www-form-urlencoded");
    const QUrlQuery form(QString::fromUtf8(requests[0].body));
    QStringList keys;
    for (const auto& item : form.queryItems())
        keys << item.first;
    EXPECT_EQ(keys, (QStringList{"code", "client_id", "code_verifier", "grant_type", "redirect_uri"}));
    EXPECT_EQ(form.queryItemValue("code", QUrl::FullyDecoded), QStringLiteral("4/code+1"));
    EXPECT_EQ(form.queryItemValue("grant_type"), QStringLiteral("authorization_code"));
    const QString verifier = form.queryItemValue("code_verifier", QUrl::FullyDecoded);
    EXPECT_EQ(verifier.size(), 43);
    // The page carried only the challenge and the token request carries the verifier, so hashing
    // one must give the other. A verifier made afresh for the second request would fail here.
    EXPECT_EQ(PKCE::challenge(verifier), QUrlQuery(browser.pages[0]).queryItemValue("code_challenge"));
    EXPECT_EQ(QUrlQuery(browser.pages[0]).queryItemValue("login_hint", QUrl::FullyDecoded), QStringLiteral("ada@example.com"));
}

// Catches token-endpoint errors judged by status before "error", and unexpected replies let through.
TEST_F(GoogleSignInFlow, tokenEndpointReplies)
{
    using Response = FakeHttpServer::Response;
    // An "error" member decides first, whatever the status: with status 200 and an ID token beside
    // it the reply is still a denial. Its description is preferred to its code and is cleaned to
    // one line. Without an error member, a 500 is refused even though it holds a token, and a
    // closed connection gets a sentence of its own.
    const struct {
        Response reply;
        GoogleSignInError error;
    } cases[] = {
        {Response::json(R"({"error":"invalid_grant","error_description":"Bad Request"})", 400),
         GoogleSignInError::denied("Bad Request")},
        {Response::json(R"({"error":"invalid_grant","error_description":"Bad\u202E\r\nRequest"})", 400),
         GoogleSignInError::denied("Bad Request")},
        {Response::json(R"({"error":"invalid_client","id_token":"a.b.c"})", 200), GoogleSignInError::denied("invalid_client")},
        {Response::json(R"({"id_token":"a.b.c"})", 500), GoogleSignInError::invalidResponse("Google's answer was unexpected.")},
        {Response::bytes("<html>", "text/html"), GoogleSignInError::invalidResponse("Google's answer was unexpected.")},
        {Response::closed(), GoogleSignInError::invalidResponse("couldn't reach Google. Check your connection.")},
    };
    for (const auto& c : cases) {
        browser.answer = [this, &c](const QUrl& page) {
            google.on("POST", "/token", c.reply);
            return FakeWebAuthenticator::redirectWithCode(page, "code");
        };
        // Cleared for each row, so the check below speaks of this reply alone.
        idToken.reset();
        EXPECT_EQ(run(makeFlow()), c.error) << c.error.sentence().toStdString();
        EXPECT_FALSE(idToken);
    }
}

// Catches the token request's code and verifier sent on to another address by a redirect.
TEST_F(GoogleSignInFlow, tokenRequestFollowsNoRedirect)
{
    // This server would answer with a token if asked, so a followed redirect would show up in its
    // request count.
    FakeHttpServer elsewhere;
    elsewhere.on("POST", "/token", FakeHttpServer::Response::json(R"({"id_token":"a.b.c"})"));
    browser.answer = [this, &elsewhere](const QUrl& page) {
        // Status 307 asks a client to repeat the same method and body at the new address, which
        // would carry the code and verifier there.
        google.on("POST", "/token",
                  FakeHttpServer::Response::statusOnly(307).withHeader("Location", elsewhere.url("/token").toEncoded()));
        return FakeWebAuthenticator::redirectWithCode(page, "code");
    };
    EXPECT_EQ(run(makeFlow()), GoogleSignInError::invalidResponse("Google's answer was unexpected."));
    EXPECT_EQ(google.requestsTo("/token").size(), 1);
    EXPECT_EQ(elsewhere.requestCount(), 0);
}

// Catches a browser cancel reported as a failure, and a flow that runs without a client ID.
TEST_F(GoogleSignInFlow, cancelNotSetUpAndAWindowThatCannotOpen)
{
    // "short" and the 27-character suffix make 32 characters, below the 36 a valid ID needs, so
    // the flow stops before it opens a page.
    EXPECT_EQ(run(makeFlow(QStringLiteral("short") + GoogleConfig::clientIDSuffix)), GoogleSignInError::notSetUp());
    EXPECT_TRUE(browser.pages.isEmpty());

    browser.fail = [] { throw WebAuthenticator::Cancelled(); };
    EXPECT_EQ(run(makeFlow()), GoogleSignInError::cancelled());
    browser.fail = [] { throw WebAuthenticator::CouldNotOpen(); };
    EXPECT_EQ(run(makeFlow()), GoogleSignInError::invalidResponse("the sign-in window couldn't open."));
    // The fake throws before it looks at its answer, so the failure must be cleared for the next
    // script to run.
    browser.fail = {};

    // The redirect has the right state and a code, but access_denied still makes it a cancel.
    browser.answer = [](const QUrl& page) {
        QUrl redirect = FakeWebAuthenticator::redirectWithCode(page, "c");
        redirect.setQuery(redirect.query() + "&error=access_denied");
        return redirect;
    };
    EXPECT_EQ(run(makeFlow()), GoogleSignInError::cancelled());
    // Covers all four runs above: none of them may reach the token endpoint.
    EXPECT_EQ(google.requestCount(), 0);
}

} // namespace
