// The Gemini connect sheet showing the bridge's real page, a fixture page on a local port.
#include "AI/GeminiBridge.h"
#include "Platform/Clock.h"
#include "Views/WebEngine/EngineSetup.h"
#include "Views/WebEngine/WebEnginePageHost.h"
#include "Views/Accounts/FakeAccountServices.h"
#include "Views/Create/GeminiConnectSheet.h"
#include "Views/Style/AppPalette.h"
#include "Views/Style/ThemeStore.h"
#include "support/Coro.h"
#include "support/FakeHttpServer.h"

#include <QDir>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

const char* const signInPage = R"HTML(<!doctype html><html><body style="font-family: sans-serif; padding: 40px">
<h1>Sign in</h1><p>to continue to Gemini</p>
<input type="email" placeholder="Email or phone" style="width:320px;height:36px">
</body></html>)HTML";

// Catches a sheet that shows no page, or keeps the page when it closes.
TEST(ConnectSheetWebView, ShowsThePageAndGivesItBack)
{
    ASSERT_TRUE(engineReady);
    QTemporaryDir profile;
    FakeHttpServer accounts;
    accounts.on("GET", "/ServiceLogin", FakeHttpServer::Response::bytes(signInPage, "text/html; charset=utf-8"));
    UserDefaults defaults(profile.path() + QStringLiteral("/defaults.ini"));
    auto host = std::make_unique<WebEnginePageHost>(profile.path() + QStringLiteral("/web"));
    WebEnginePageHost* page = host.get();
    GeminiBridge bridge(std::move(host), defaults);
    bridge.signInURLOverride = accounts.url("/ServiceLogin");
    FakeAccountServices services;
    int dones = 0;
    // A page that shows nothing needs a sign-in: the sheet opens the sign-in page at once (nothing
    // reaches the internet).
    await(bridge.refresh());
    ASSERT_EQ(bridge.status(), GeminiBridge::Status::needsSignIn());
    {
        auto sheet = std::make_unique<GeminiConnectSheet>(bridge, services, [&] { ++dones; }, Clock::system());
        sheet->show();
        auto* view = qobject_cast<QWidget*>(page->view());
        ASSERT_TRUE(view);
        EXPECT_TRUE(sheet->isAncestorOf(view));
        (void)QTest::qWaitFor([&] { return page->url().path() == "/ServiceLogin"; }, 60000);
        ASSERT_EQ(page->url().path(), "/ServiceLogin") << page->url().toString().toStdString() << " " << bridge.currentHost().toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->addressText() == GeminiBridge::hostOf(accounts.baseUrl()); }, 60000))
            << sheet->addressText().toStdString();
        EXPECT_EQ(sheet->addressSymbol(), "globe") << "a local page over http gets no lock";
        const QString folder = QDir::currentPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        for (bool dark : {false, true}) {
            sheet->setPalette(AppPalette::make(dark, ThemeStore::shared().theme()));
            QTest::qWait(300);
            EXPECT_TRUE(sheet->grab().toImage().save(
                folder + QStringLiteral("/gemini-connect-webview-%1.png").arg(dark ? "dark" : "light")));
        }
        sheet->hide();
        EXPECT_EQ(view->parentWidget(), page->home());
    }
    EXPECT_EQ(dones, 0);
}

// Catches the engine's own error page shown as Google's page, under its address with a lock or
// under "chromewebdata", when there is no network, and a check of the page loading Gemini's page
// over the one that failed.
TEST(ConnectSheetWebView, SaysWhenThePageCannotBeReached)
{
    ASSERT_TRUE(engineReady);
    QTemporaryDir profile;
    // The sign-in page and Gemini's page on two addresses, neither answering: a check that loads
    // Gemini's page over the failed one shows in the host.
    QTcpServer closed, closedToo;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    ASSERT_TRUE(closedToo.listen(QHostAddress::LocalHost));
    QUrl nowhere(QStringLiteral("http://127.0.0.1/ServiceLogin"));
    nowhere.setPort(closed.serverPort());
    QUrl home(QStringLiteral("http://127.0.0.1/app"));
    home.setPort(closedToo.serverPort());
    closed.close();
    closedToo.close();
    UserDefaults defaults(profile.path() + QStringLiteral("/defaults.ini"));
    GeminiBridge bridge(std::make_unique<WebEnginePageHost>(profile.path() + QStringLiteral("/web")), defaults);
    bridge.signInURLOverride = nowhere;
    // Gemini's page too, so that no check of the page reaches out to the internet.
    bridge.setStartURL(home);
    FakeAccountServices services;
    await(bridge.refresh());
    ASSERT_EQ(bridge.status(), GeminiBridge::Status::needsSignIn());
    auto sheet = std::make_unique<GeminiConnectSheet>(bridge, services, [] {}, Clock::system());
    sheet->show();
    (void)QTest::qWaitFor([&] { return !sheet->pageFailure().isEmpty(); }, 60000);
    EXPECT_EQ(sheet->pageFailure(), "Vantorell couldn't open it: the connection was refused. Check this computer's "
                                    "connection, then try again.");
    QTest::qWait(2000); // a check of the page meanwhile keeps the failure and the host
    EXPECT_FALSE(sheet->pageFailure().isEmpty());
    EXPECT_EQ(sheet->addressSymbol(), "globe");
    EXPECT_EQ(sheet->addressText(), GeminiBridge::hostOf(nowhere)) << "not the engine's own host, chromewebdata";
    const QString folder = QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    for (bool dark : {false, true}) {
        sheet->setPalette(AppPalette::make(dark, ThemeStore::shared().theme()));
        QTest::qWait(200);
        EXPECT_TRUE(sheet->grab().toImage().save(
            folder + QStringLiteral("/gemini-connect-no-network-%1.png").arg(dark ? "dark" : "light")));
    }
}

} // namespace
