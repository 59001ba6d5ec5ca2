// The Gemini bridge over the real web engine, against fixture pages served on two local ports:
// one stands in for Gemini, the other for Google's account pages.
#include "AI/GeminiBridge.h"
#include "Views/WebEngine/WebEnginePageHost.h"
#include "support/FakeHttpServer.h"
#include "support/Settle.h"
#include "Views/WebEngine/EngineSetup.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>


namespace {

QByteArray soundBytes()
{
    QByteArray bytes(30000, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i % 251);
    return bytes;
}

// A Gemini page: the message box, the account button and a send button that makes 30,000 bytes
// of audio through the route the prompt names ("route:fetch", ...).
const char* const readyPage = R"HTML(<!doctype html><html><head><title>Gemini</title></head><body>
<div aria-label="Google Account: Test User (test@example.com)" style="width:40px;height:20px">A</div>
<textarea id="box" style="width:600px;height:80px"></textarea>
<button id="send" aria-label="Send message" style="width:80px;height:30px">Send</button>
<script>
function bytes(n) { var a = new Uint8Array(n); for (var i = 0; i < n; i++) a[i] = i % 251; return a; }
document.getElementById("send").onclick = function () {
  var v = document.getElementById("box").value;
  window.__sent = v;
  var m = /route:(\S+)/.exec(v);
  var route = m ? m[1] : "";
  var size = /size:(\d+)/.exec(v);
  if (size) route = "size";
  setTimeout(function () {
    if (route === "size") URL.createObjectURL(new Blob([new Uint8Array(Number(size[1]))], { type: "audio/mpeg" }));
    if (route === "object-url") URL.createObjectURL(new Blob([bytes(30000)], { type: "audio/mpeg" }));
    else if (route === "fetch") fetch("/sound.mp3");
    else if (route === "xhr") { var x = new XMLHttpRequest(); x.responseType = "blob"; x.open("GET", "/sound.mp3"); x.send(); }
    else if (route === "audio") { var a = document.createElement("audio"); a.src = "/sound.mp3"; document.body.appendChild(a); }
  }, 50);
};
</script></body></html>)HTML";

const char* const editablePage = R"HTML(<!doctype html><html><body>
<div id="small" contenteditable="true" style="width:100px;height:20px"></div>
<div id="box" contenteditable="true" style="width:600px;height:100px"></div>
</body></html>)HTML";

const char* const disabledPage = R"HTML(<!doctype html><html><body>
<textarea id="box" style="width:600px;height:80px"></textarea>
<button aria-label="Send message" aria-disabled="true" style="width:80px;height:30px"
  onclick="window.__clicked = true">Send</button>
<script>
document.getElementById("box").addEventListener("keydown", function (e) { if (e.key === "Enter") window.__enter = true; });
</script></body></html>)HTML";

const char* const welcomePage =
    "<!doctype html><html><body><h1>Welcome to Gemini</h1><p>Read and accept the terms to go on.</p></body></html>";

const char* const refusalPage = "<!doctype html><html><body><p>Gemini isn\xE2\x80\x99t available in your country yet.</p>"
                                "</body></html>";

const char* const signInPage = R"HTML(<!doctype html><html><body><h1>Sign in</h1>
<input type="email" style="width:300px;height:30px"><input type="password" style="width:300px;height:30px">
</body></html>)HTML";

// A page with frames that try to hand media to the program themselves.
const char* const framedPage = R"HTML(<!doctype html><html><body>
<iframe src="/frame" style="width:300px;height:100px"></iframe>
<iframe id="other" style="width:300px;height:100px"></iframe>
</body></html>)HTML";

const char* const framePage = R"HTML(<!doctype html><html><body><script>
var b = ""; for (var i = 0; i < 40000; i++) b += "A";
setTimeout(function () {
  window.webkit.messageHandlers.vantorell.postMessage({ type: "media", mime: "audio/mpeg", b64: b, source: "frame" });
}, 100);
</script></body></html>)HTML";

FakeHttpServer::Response html(const char* page)
{
    return FakeHttpServer::Response::bytes(page, "text/html; charset=utf-8");
}

class WebEngineBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engineReady);
        ASSERT_TRUE(profile.isValid());
        for (const auto& [path, page] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"/app", readyPage}, {"/editable", editablePage}, {"/disabled", disabledPage},
                 {"/welcome", welcomePage}, {"/refused", refusalPage}, {"/framed", framedPage},
                 {"/frame", framePage}})
            gemini.on("GET", path, html(page));
        gemini.on("GET", "/sound.mp3", FakeHttpServer::Response::bytes(soundBytes(), "audio/mpeg"));
        accounts.on("GET", "/ServiceLogin", html(signInPage));
        accounts.on("GET", "/signup", html(signInPage));
        makeBridge();
    }

    void makeBridge()
    {
        bridge.reset();
        auto host = std::make_unique<WebEnginePageHost>(profile.path());
        pageHost = host.get();
        bridge = std::make_unique<GeminiBridge>(std::move(host), defaults);
        bridge->setStartURL(gemini.url("/app"));
        bridge->signInURLOverride = accounts.url("/ServiceLogin");
        bridge->signUpURLOverride = accounts.url("/signup");
    }

    void TearDown() override
    {
        bridge.reset();
        QTest::qWait(50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Runs a script in the page and returns its value.
    QVariant run(const QString& script)
    {
        std::optional<PageHost::ScriptResult> result;
        pageHost->runScript(script, [&](PageHost::ScriptResult r) { result = std::move(r); });
        // A generous bound: under a loaded machine the engine's software rendering is slow.
        (void)QTest::qWaitFor([&] { return result.has_value(); }, 60000);
        return result && result->ok ? result->value : QVariant();
    }

    void show(const QUrl& url)
    {
        bool ended = false;
        auto c = QObject::connect(pageHost, &PageHost::loadEnded, [&] { ended = true; });
        pageHost->load(url);
        (void)QTest::qWaitFor([&] { return ended; }, 60000);
        QObject::disconnect(c);
        ++shows;
        ASSERT_TRUE(ended) << url.toString().toStdString() << " step " << shows;
    }

    int shows = 0;
    QTemporaryDir profile;
    UserDefaults defaults{QDir::tempPath() + QStringLiteral("/webengine-bridge.ini")};
    FakeHttpServer gemini;
    FakeHttpServer accounts;
    PageHost* pageHost = nullptr;
    std::unique_ptr<GeminiBridge> bridge;
};

// Catches a hook that misses a route the page can produce audio through, and a prompt that the
// type script changes on its way into the page.
TEST_F(WebEngineBridgeTest, GeneratesThroughEveryHookedRoute)
{
    await(bridge->prepare());
    ASSERT_EQ(bridge->status(), GeminiBridge::Status::ready());
    EXPECT_EQ(bridge->account(), (GeminiBridge::Account{"Test User", "test@example.com"}));
    EXPECT_EQ(bridge->currentHost(), GeminiBridge::hostOf(gemini.baseUrl()));
    for (const char* route : {"object-url", "fetch", "xhr", "media-element"}) {
        const QString prompt = QStringLiteral("route:%1 \"quoted\" \\ back\nnew line مطر على سقف").arg(
            QLatin1String(route == std::string("media-element") ? "audio" : route));
        const auto result = settle(bridge->generate(prompt, 20, 0.2));
        ASSERT_TRUE(result.value) << route << ": " << bridge->status().description().toStdString();
        EXPECT_EQ(result.value->data, soundBytes()) << route;
        EXPECT_EQ(result.value->mime, "audio/mpeg") << route;
        EXPECT_EQ(bridge->logs().last(), QStringLiteral("got 30000 bytes of audio/mpeg via %1").arg(route));
        EXPECT_TRUE(bridge->logs().contains("armed"));
        EXPECT_EQ(run("window.__sent"), prompt) << route;
        QTest::qWait(300); // the warm-up reload
    }
}

// Catches the classification of the fixture pages and the wander rule on a real page.
TEST_F(WebEngineBridgeTest, RecognisesWelcomeRefusalSignInAndWandering)
{
    const std::pair<const char*, GeminiBridge::Status> cases[] = {
        {"/welcome", GeminiBridge::Status::needsSetup()},
        {"/refused", GeminiBridge::Status::noGemini("This Google account can't use Gemini.")},
    };
    for (const auto& [path, expected] : cases) {
        bridge->setStartURL(gemini.url(path));
        show(gemini.url(path));
        await(bridge->refresh());
        EXPECT_EQ(bridge->status(), expected) << path;
    }
    bridge->setStartURL(gemini.url("/app"));
    show(accounts.url("/ServiceLogin"));
    await(bridge->refresh());
    EXPECT_EQ(bridge->status(), GeminiBridge::Status::needsSignIn());
    EXPECT_EQ(bridge->currentHost(), GeminiBridge::hostOf(accounts.baseUrl()));
    // The bootstrap never reaches the account pages, nor does the message handler.
    EXPECT_EQ(run("typeof window.__vt + ',' + typeof window.webkit"), "undefined,undefined");

    // "localhost" is a third host: the page wandered off and is brought back to the start page.
    QUrl elsewhere = gemini.url("/welcome");
    elsewhere.setHost("localhost");
    show(elsewhere);
    await(bridge->refresh());
    EXPECT_EQ(bridge->status(), GeminiBridge::Status::ready());
    EXPECT_EQ(pageHost->url(), gemini.url("/app"));
    EXPECT_EQ(run("typeof window.__vt"), "object");
}

// Catches a disabled send button being clicked, the largest editor not chosen, and a page that
// never makes anything hanging the generation.
TEST_F(WebEngineBridgeTest, TypingSendingAndNothingMade)
{
    show(gemini.url("/editable"));
    const QString prompt = QStringLiteral("\"quotes\" \\ back\nline two مطر");
    EXPECT_EQ(run(GeminiBridge::typeScript(prompt)), "typed");
    EXPECT_EQ(run("document.getElementById('box').innerText").toString().toStdString(), prompt.toStdString());
    EXPECT_EQ(run("document.getElementById('small').innerText"), "");

    show(gemini.url("/disabled"));
    EXPECT_EQ(run(GeminiBridge::typeScript("x")), "typed");
    EXPECT_EQ(run(GeminiBridge::sendScript()), "sent-enter");
    EXPECT_EQ(run("String(!!window.__clicked) + String(!!window.__enter)"), "falsetrue");

    // The problem report names the page without its query, where tokens travel.
    show(gemini.url("/disabled?token=secret#code=123456"));
    const auto report = settle(bridge->report());
    ASSERT_TRUE(report.value);
    EXPECT_TRUE(report.value->contains(QStringLiteral("Page: ") + gemini.url("/disabled").toString()));
    EXPECT_FALSE(report.value->contains("secret"));
    EXPECT_FALSE(report.value->contains("123456"));

    // The ready page with a prompt that names no route makes nothing.
    const auto result = settle(bridge->generate("nothing", 1, 0.2));
    const auto error = result.errorAs<GeminiBridge::BridgeError>();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->message.startsWith("Gemini didn't make anything in time."));
}

// Catches media accepted from frames instead of Gemini's main frame.
TEST_F(WebEngineBridgeTest, FramesCannotHandOverMedia)
{
    int heard = 0;
    QObject::connect(pageHost, &PageHost::messageReceived, [&](const QVariantMap&, bool mainFrame, const QUrl&) {
        heard += mainFrame ? 100 : 1;
    });
    bridge->setStartURL(gemini.url("/framed"));
    show(gemini.url("/framed"));
    // The second frame shows the account host, whose documents get no handler at all.
    run(QStringLiteral("document.getElementById('other').src = '%1'").arg(accounts.url("/ServiceLogin").toString()));
    run("window.webkit.messageHandlers.vantorell.postMessage({type: 'log', text: 'main'})");
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard >= 100; }, 60000)) << "the main frame's message never came";
    // A frame's message would come by now (the frames post theirs 100 ms after they load); it
    // is nothing the test can wait for, as none must come.
    QTest::qWait(800);
    // Frames never reach the channel; the main frame does.
    EXPECT_EQ(heard, 100);
    EXPECT_EQ(bridge->logs(), QStringList{"main"});
}

// Catches a profile that forgets the sign-in when the program restarts.
TEST_F(WebEngineBridgeTest, CookiesSurviveARestart)
{
    show(gemini.url("/welcome"));
    run("document.cookie = 'signedin=yes; max-age=86400; path=/'");
    EXPECT_EQ(run("document.cookie"), "signedin=yes");
    makeBridge();
    QTest::qWait(200);
    show(gemini.url("/welcome"));
    EXPECT_EQ(run("document.cookie"), "signedin=yes");

    await(bridge->disconnect());
    QTest::qWait(200);
    show(gemini.url("/welcome"));
    EXPECT_EQ(run("document.cookie"), "");
    EXPECT_EQ(bridge->status(), GeminiBridge::Status::needsSignIn());
}

// Catches site storage that outlives a sign-out (the shown site's at once, every other site's by
// the next start), and a sign-out that leaves the engine never loading the next page: clearing
// its cache or pulling its folders from under it while it ran did that.
TEST_F(WebEngineBridgeTest, SignOutForgetsSiteStorage)
{
    for (const QUrl& url : {accounts.url("/ServiceLogin"), gemini.url("/welcome")}) {
        show(url);
        run("localStorage.setItem('kept', 'yes')");
        ASSERT_EQ(run("localStorage.getItem('kept')"), "yes");
    }
    await(bridge->disconnect());
    show(gemini.url("/welcome"));
    EXPECT_FALSE(run("localStorage.getItem('kept')").isValid()) << "the shown site's storage stayed";
    EXPECT_EQ(run("document.cookie"), "");

    makeBridge(); // the next start
    show(accounts.url("/ServiceLogin"));
    EXPECT_FALSE(run("localStorage.getItem('kept')").isValid()) << "another site's storage outlived a restart";
    EXPECT_FALSE(QFile::exists(profile.filePath(".clear-site-storage"))) << "the next start would clear it again";
}

// Catches the "QtWebEngine" token in the agent Google's pages see: its sign-in refuses browsers
// that name themselves embedded.
TEST_F(WebEngineBridgeTest, PagesSeeThePlainChromeAgent)
{
    show(accounts.url("/ServiceLogin"));
    const QString agent = run("navigator.userAgent").toString();
    EXPECT_TRUE(agent.contains("Chrome/")) << agent.toStdString();
    EXPECT_FALSE(agent.contains("QtWebEngine")) << agent.toStdString();
    const auto requests = accounts.requestsTo("/ServiceLogin");
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.last().header("user-agent"), agent.toUtf8());
}

// Catches a page that reads and sends media of any size, so that the whole base64 text crosses
// into the program before it is refused: the page itself refuses media above the limit.
TEST_F(WebEngineBridgeTest, ThePageRefusesMediaAboveTheLimit)
{
    // The page's check at its boundary, with a limit small enough to send.
    const QStringList patterns{gemini.baseUrl().toString(QUrl::StripTrailingSlash) + QStringLiteral("/*")};
    pageHost->addDocumentScript(QStringLiteral("vantorell-bootstrap"), GeminiBridge::bootstrapScript(40000), patterns);
    await(bridge->prepare());
    ASSERT_EQ(bridge->status(), GeminiBridge::Status::ready());
    const auto over = settle(bridge->generate("size:40001", 2, 0.2));
    EXPECT_TRUE(over.error);
    // The generation gives up after its own wait; the page's refusal may be logged after that
    // when the machine is slow.
    const auto logged = [&](const QString& line) {
        return QTest::qWaitFor([&] { return bridge->logs().contains(line); }, 60000);
    };
    EXPECT_TRUE(logged("skipped 40001 bytes of audio/mpeg: larger than 40000")) << bridge->logs().join(" | ").toStdString();
    const auto under = settle(bridge->generate("size:40000", 20, 0.2));
    ASSERT_TRUE(under.value);
    EXPECT_EQ(under.value->data.size(), 40000);

    // The program's own script carries the program's limit.
    pageHost->addDocumentScript(QStringLiteral("vantorell-bootstrap"), GeminiBridge::bootstrapScript(), patterns);
    QTest::qWait(300); // the warm-up reload
    show(gemini.url("/app"));
    const QString big = QString::number(GeminiBridge::largestMedia + 1);
    EXPECT_TRUE(settle(bridge->generate("size:" + big, 3, 0.2)).error);
    EXPECT_TRUE(logged("skipped " + big + " bytes of audio/mpeg: larger than " + QString::number(GeminiBridge::largestMedia)))
        << bridge->logs().join(" | ").toStdString();
}

// Catches a page that was never reached reported as the page: no failure, the engine's own host
// ("chromewebdata") shown, a secure page claimed.
TEST_F(WebEngineBridgeTest, APageThatCannotBeReached)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    QUrl nowhere(QStringLiteral("http://127.0.0.1/ServiceLogin"));
    nowhere.setPort(port);
    show(nowhere);
    EXPECT_EQ(pageHost->loadError(), "the connection was refused");
    EXPECT_FALSE(pageHost->isSecure());
    bridge->setStartURL(nowhere);
    await(bridge->refresh());
    EXPECT_EQ(bridge->currentHost(), GeminiBridge::hostOf(nowhere));
    show(gemini.url("/welcome"));
    EXPECT_EQ(pageHost->loadError(), "");
}

// Catches a view that is never shown (Chromium throttles those) or one left on a screen.
TEST_F(WebEngineBridgeTest, TheViewLivesShownOffScreen)
{
    auto* host = static_cast<WebEnginePageHost*>(pageHost);
    auto* view = qobject_cast<QWidget*>(pageHost->view());
    ASSERT_TRUE(view);
    EXPECT_TRUE(host->home()->isVisible());
    EXPECT_TRUE(view->isVisible());
    EXPECT_LT(host->home()->geometry().right(), 0);
    QWidget sheet;
    view->setParent(&sheet);
    bridge->parkWebView();
    EXPECT_EQ(view->parentWidget(), host->home());
    EXPECT_EQ(view->size(), host->home()->size());
}

} // namespace
