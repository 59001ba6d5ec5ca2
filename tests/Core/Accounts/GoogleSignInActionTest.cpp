/*
 * Runs the whole sign-in action against a scripted browser and two local servers, one answering as
 * Google's token endpoint and one as the cloud service. SetUp points the account hosts at the
 * first server, saves a client ID and has the browser prepare an ID token from the nonce of the
 * page it is shown. Each test then awaits signIn(), where nullopt means there is no sentence to
 * show, and checks what the host, the defaults and the cloud session were left with. The account
 * hosts are shared by the whole process, so TearDown must restore them.
 */
#include "Core/Accounts/GoogleSignInAction.h"
#include "Core/Accounts/VantorellCloud.h"
#include "FakeWebAuthenticator.h"
#include "Platform/SecretStore.h"
#include "Platform/UserDefaults.h"
#include "TestTokens.h"
#include "support/Coro.h"
#include "support/FakeHttpServer.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Response = FakeHttpServer::Response;

// The app model's side of the sign-in, in memory.
class FakeHost final : public GoogleSignInHost {
public:
    FakeHost(WebAuthenticator& browser, VantorellCloud& cloud, UserDefaults& defaults)
        : browser_(browser)
        , cloud_(cloud)
        , defaults_(defaults)
    {
    }
    bool isSigningIn() const override { return signingIn; }
    void setSigningIn(bool value) override { signingIn = value; }
    void setShowingGoogleSetup(bool value) override { showingSetup = value; }
    std::optional<GoogleAccount> googleAccount() const override { return account; }
    void setGoogleAccount(const std::optional<GoogleAccount>& value) override { account = value; }
    WebAuthenticator& googleAuthenticator() override { return browser_; }
    VantorellCloud& cloud() override { return cloud_; }
    UserDefaults& defaults() override { return defaults_; }
    bool alive() const override { return true; }

    // Public, so that a test can set up a state, such as a sign-in already running, and read the
    // outcome without going through the interface.
    bool signingIn = false;
    bool showingSetup = false;
    std::optional<GoogleAccount> account;

private:
    WebAuthenticator& browser_;
    VantorellCloud& cloud_;
    UserDefaults& defaults_;
};

class GoogleSignInActionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A well-formed client ID in the environment wins over the saved default, so one set on
        // the developer's machine would defeat both testClientID and the missing-ID case.
        qunsetenv("VANTORELL_GOOGLE_CLIENT_ID");
        AccountHosts::current().googleToken = google.url("/token");
        GoogleConfig::save(testClientID, defaults);
        // The nonce is known only once the page is opened, so the token reply is registered here,
        // before the redirect lets the flow ask for it. The claims hold no name, which is why the
        // tests expect "ada", the part of the email before the @.
        browser.answer = [this](const QUrl& page) {
            const QJsonObject claims{{"iss", "https://accounts.google.com"},
                                     {"aud", testClientID},
                                     {"nonce", QUrlQuery(page).queryItemValue("nonce")},
                                     {"exp", double(QDateTime::currentSecsSinceEpoch() + 600)},
                                     {"email", "ada@example.com"}};
            google.on("POST", "/token", Response::json(QJsonDocument(QJsonObject{{"id_token", testIDToken(claims)}})));
            return FakeWebAuthenticator::redirectWithCode(page, "code");
        };
    }
    void TearDown() override
    {
        AccountHosts::current() = AccountHosts::defaults();
        QTest::qWait(20);
    }

    std::optional<QString> signIn() { return await(GoogleSignInAction::signInWithGoogle(host, false)); }

    // The order matters: defaults needs dir, cloud needs service and secrets, and host keeps
    // references to browser, cloud and defaults. Members are destroyed in reverse, so nothing
    // outlives what it refers to.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("d.ini"))};
    FakeHttpServer google;
    FakeHttpServer service;
    MemorySecretStore secrets;
    FakeWebAuthenticator browser;
    VantorellCloud cloud{service.url("/"), secrets};
    FakeHost host{browser, cloud, defaults};
};

// Catches the ID token not reaching the cloud, and the account not stored.
TEST_F(GoogleSignInActionTest, signsInStoresTheAccountAndOpensTheCloudSession)
{
    service.on("POST", "/v1/session", Response::json(R"({"token":"t","email":"ada@example.com","credits":3,"costs":{"clip":1,"song":2}})"));
    EXPECT_EQ(signIn(), std::nullopt);
    EXPECT_FALSE(host.signingIn);
    const GoogleAccount ada{"ada", "ada@example.com", std::nullopt};
    EXPECT_EQ(host.account, ada);
    EXPECT_EQ(GoogleAccountStore::load(defaults), ada);
    EXPECT_TRUE(cloud.hasSession());
    const QJsonObject body = service.requestsTo("/v1/session").at(0).json().object();
    EXPECT_EQ(body.value("provider"), "google");
    // Two dots mean a token of three parts arrived. Its text can't be compared with a constant,
    // because the nonce and expiry differ from run to run.
    EXPECT_EQ(body.value("idToken").toString().count('.'), 2);

    // The next sign-in hints at the stored account.
    EXPECT_EQ(signIn(), std::nullopt);
    EXPECT_EQ(QUrlQuery(browser.pages.last()).queryItemValue("login_hint", QUrl::FullyDecoded), QStringLiteral("ada@example.com"));
}

// Catches a failed cloud sign-in dropping the Google account, and its sentence lost.
TEST_F(GoogleSignInActionTest, cloudRefusalKeepsTheGoogleAccount)
{
    // The Google half succeeds and only the cloud refuses, so the sentence returned is the
    // service's own "error" text while the account stays.
    service.on("POST", "/v1/session", Response::json(R"({"error":"Accounts are paused."})", 403));
    EXPECT_EQ(signIn(), QStringLiteral("Accounts are paused."));
    EXPECT_TRUE(host.account);
    EXPECT_FALSE(cloud.hasSession());
    EXPECT_FALSE(host.signingIn);
}

// Catches a cancel shown as an error, a running sign-in started twice and no setup sheet without an ID.
TEST_F(GoogleSignInActionTest, cancelOverlapAndMissingClientID)
{
    const GoogleAccount earlier{"Old", "old@example.com", std::nullopt};
    host.account = earlier;
    browser.fail = [] { throw WebAuthenticator::Cancelled(); };
    EXPECT_EQ(signIn(), std::nullopt);
    EXPECT_EQ(host.account, earlier);
    EXPECT_FALSE(host.signingIn);

    browser.fail = [] { throw WebAuthenticator::CouldNotOpen(); };
    EXPECT_EQ(signIn(), QStringLiteral("The sign-in didn't complete: the sign-in window couldn't open."));

    // Stands in for a sign-in that is still running: the second call must return without opening a
    // page.
    host.signingIn = true;
    const int pages = int(browser.pages.size());
    EXPECT_EQ(signIn(), std::nullopt);
    EXPECT_EQ(browser.pages.size(), pages);

    host.signingIn = false;
    // The browser is still set to fail, yet no sentence comes back and no page is added: the
    // missing ID is noticed before the browser is asked.
    defaults.remove(GoogleConfig::defaultsKey);
    EXPECT_EQ(signIn(), std::nullopt);
    EXPECT_TRUE(host.showingSetup);
    EXPECT_EQ(browser.pages.size(), pages);
}

} // namespace
