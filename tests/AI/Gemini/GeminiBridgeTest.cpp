/*
 * Drives GeminiBridge through a scripted page and a manual clock, so that time-outs of minutes are
 * checked without waiting for them. The fixture hands a FakePageHost to the bridge and keeps a raw
 * pointer to it; a test sets the page's fields, starts a task, advances the clock until the task
 * is ready, then settles it and looks at status, loads, scripts and logs. Media reaches the bridge
 * as messages posted by the fake page, and counts only while the bridge is waiting for it.
 * Expected sentences are compared word for word, so changing a text in the bridge means changing
 * it here.
 */
#include "AI/GeminiBridge.h"
#include "FakePageHost.h"
#include "support/Settle.h"

#include <QSignalSpy>
#include <QUrlQuery>
#include <gtest/gtest.h>

// The bridge's internals that no public path can reach twice at once.
struct GeminiBridgeInternals {
    // Starts a media wait without a generation around it. Through generate() a second wait can't
    // begin, as a second call is refused while the first is working.
    static QCoro::Task<GeminiBridge::Media> waitForMedia(GeminiBridge& b, double timeout)
    {
        return b.waitForMedia(timeout);
    }
};

namespace {

using Status = GeminiBridge::Status;
using Kind = GeminiBridge::Status::Kind;

// These three must equal the bridge's messages exactly: tests compare them with both the thrown
// error and the text in the failed status.
const QString busy = QStringLiteral("Gemini is already working on something.");
const QString stopped = QStringLiteral("Stopped.");
const QString timedOut = QStringLiteral(
    "Gemini didn't make anything in time. It may have hit its free limit for now, or asked a question. Try again, "
    "or open Gemini to see.");

// Builds the body the page posts for finished media, with the given number of bytes encoded as
// base64. Passing nullopt for mime or source leaves the key out altogether, which is a different
// case from an empty text. For example, 20001 bytes become 26668 characters without padding, as
// 20001 divides by 3.
QVariantMap mediaMessage(int bytes, std::optional<QString> mime = QStringLiteral("audio/mpeg"),
                         std::optional<QString> source = QStringLiteral("fetch"))
{
    QVariantMap m{{"type", "media"}, {"b64", QString::fromLatin1(QByteArray(bytes, 'x').toBase64())}};
    if (mime)
        m["mime"] = *mime;
    if (source)
        m["source"] = *source;
    return m;
}

// Gives each test its own bridge, page, settings and clock. Members are destroyed in reverse
// order, so the bridge, declared after defaults and clock, goes before the two it was built with;
// keep that order when adding fields.
class GeminiBridgeTest : public ::testing::Test {
protected:
    // The counter gives each fixture in a run its own settings file, so an account saved by one
    // test doesn't show up in the next.
    GeminiBridgeTest()
        : defaults(QDir::tempPath() + QStringLiteral("/gemini-%1.ini").arg(counter++))
    {
        auto fake = std::make_unique<FakePageHost>();
        // The pointer is taken before ownership moves into the bridge, and is valid only as long
        // as the bridge lives.
        page = fake.get();
        bridge = std::make_unique<GeminiBridge>(std::move(fake), defaults, clock);
    }

    // Advances the clock in steps until the task is ready, then returns its value or error. The
    // defaults allow 5000 steps of 100 ms, which is 500 s of manual time and well over the 180 s
    // media wait. Time moves in whole steps, so a test that measures an exact duration should pass
    // a step that divides it.
    template <class T>
    Outcome<T> drive(QCoro::Task<T>&& task, qint64 stepMs = 100, int maxSteps = 5000)
    {
        for (int i = 0; i < maxSteps && !task.isReady(); ++i)
            clock.advance(stepMs);
        if (!task.isReady()) {
            // ADD_FAILURE rather than an ASSERT, because a fatal assertion returns without a value
            // and this method has to return one. The caller then gets an empty outcome, with
            // neither the wait nor the test hanging.
            ADD_FAILURE() << "task never finished";
            return {};
        }
        return settle(std::move(task));
    }
    // The same loop for tasks without a result. A failed assertion here leaves this method only;
    // the calling test goes on to its next line.
    void driveVoid(QCoro::Task<>&& task, qint64 stepMs = 100)
    {
        for (int i = 0; i < 5000 && !task.isReady(); ++i)
            clock.advance(stepMs);
        ASSERT_TRUE(task.isReady());
        await(std::move(task));
    }
    // Runs a whole generation whose page posts media of bytes when send is pressed.
    Outcome<GeminiBridge::Media> generateWithMedia(int bytes = 30000)
    {
        // The send script runs before the bridge waits for media, and media that nobody waits for
        // is dropped. So the hook only notes the size, and the loop below posts it once the status
        // says that Gemini is making it.
        page->onSend = [this, bytes] { pendingPost = bytes; };
        auto task = bridge->generate(QStringLiteral("rain on a tin roof"), 180, 1.2);
        for (int i = 0; i < 100 && !task.isReady(); ++i) {
            clock.advance(100);
            if (pendingPost && bridge->status() == Status::working(makingIt)) {
                // The exchange empties pendingPost as it reads it, so the media is posted once
                // even if later steps still find the same status.
                page->post(mediaMessage(*std::exchange(pendingPost, std::nullopt)));
            }
        }
        return settle(std::move(task));
    }
    // Gives nullopt when the outcome holds no BridgeError, so comparing it with a sentence also
    // fails for a generation that succeeded.
    std::optional<QString> errorOf(const Outcome<GeminiBridge::Media>& o)
    {
        const auto e = o.errorAs<GeminiBridge::BridgeError>();
        return e ? std::optional(e->message) : std::nullopt;
    }

    // Shared by all fixtures of the run, unlike the other members, which are new for each test.
    static inline int counter = 0;
    const QString makingIt = QStringLiteral("Gemini is making it. This can take a minute…");
    UserDefaults defaults;
    ManualClock clock;
    FakePageHost* page = nullptr;
    std::unique_ptr<GeminiBridge> bridge;
    // Size of the media still to be posted; empty before send is pressed and again after the post.
    std::optional<int> pendingPost;
};

// Catches a wrong order of the MIME rules or a case-sensitive match.
TEST(GeminiMedia, FileExtensionFollowsTheRulesInOrder)
{
    // The subtype alone doesn't decide: audio/mp4 gives m4a, but video/mp4 gives mp4. Types that
    // match no rule, the empty one included, fall back to mp3, and so does audio/x-m4a in spite of
    // its name.
    const std::pair<const char*, const char*> cases[] = {
        {"audio/mpeg", "mp3"},  {"audio/mp3", "mp3"},        {"audio/wav", "wav"},  {"AUDIO/WAV", "wav"},
        {"audio/aac", "aac"},   {"audio/mp4", "m4a"},        {"video/mp4", "mp4"},  {"video/quicktime", "mp4"},
        {"audio/flac", "flac"}, {"audio/ogg", "ogg"},        {"video/webm", "webm"}, {"audio/x-m4a", "mp3"},
        {"", "mp3"},            {"application/octet-stream", "mp3"}, {"audio/mpeg4-generic", "mp3"},
    };
    for (const auto& [mime, ext] : cases)
        EXPECT_EQ((GeminiBridge::Media{{}, QString::fromLatin1(mime)}.fileExtension()), QLatin1String(ext)) << mime;
}

// Catches texts ignored in equality and unescaped quotes in the report's status line.
TEST(GeminiStatus, EqualityAndDescription)
{
    EXPECT_EQ(Status::failed("a"), Status::failed("a"));
    EXPECT_NE(Status::failed("a"), Status::failed("b"));
    // The kind counts as well as the text, so a failure and a working step with the same words
    // differ.
    EXPECT_NE(Status::failed("a"), Status::working("a"));
    EXPECT_EQ(Status::ready().description(), "ready");
    EXPECT_EQ(Status::needsSignIn().description(), "needsSignIn");
    // The text holds quotes, a backslash and a real line break. Each comes out as a two-character
    // escape, the line break as a backslash and an n, so a status stays on one line of the report.
    EXPECT_EQ(Status::failed(QStringLiteral("say \"hi\"\\\n")).description(), "failed(\"say \\\"hi\\\"\\\\\\n\")");
}

// Catches a label parser that keeps the colon, loses the e-mail or accepts other buttons.
TEST(GeminiAccountLabel, ReadsNameAndEmail)
{
    using A = GeminiBridge::Account;
    // The e-mail is taken only from a closed pair of brackets at the end. With a missing or
    // reversed bracket the whole rest becomes the name and the e-mail stays empty. A label with an
    // e-mail alone uses it as the name too, while a bare prefix or another button's label gives no
    // account.
    const std::pair<const char*, std::optional<A>> cases[] = {
        {"Google Account: Jane Doe\n(jane@example.com)", A{"Jane Doe", "jane@example.com"}},
        {"  google account:  Jane (jane@x.org)  ", A{"Jane", "jane@x.org"}},
        {"Google Account: Jane (jane@x.org", A{"Jane (jane@x.org", ""}},
        {"Google Account: Jane )jane@x.org(", A{"Jane )jane@x.org(", ""}},
        {"Google Account: (only@x.org)", A{"only@x.org", "only@x.org"}},
        {"Google Account:", std::nullopt},
        {"Settings", std::nullopt},
    };
    for (const auto& [label, expected] : cases)
        EXPECT_EQ(GeminiBridge::account(QString::fromUtf8(label)), expected) << label;
}

// Catches hints added without "@" or placed before the existing continue item.
TEST(GeminiHint, AppendsEmailAndLoginHint)
{
    const QUrl base = GeminiBridge::signInURL();
    // A hint without "@" can't be an address, so the URL comes back unchanged, just as with no
    // hint.
    EXPECT_EQ(GeminiBridge::withHint(base, QStringLiteral("jane")), base);
    EXPECT_EQ(GeminiBridge::withHint(base, std::nullopt), base);
    const QUrl hinted = GeminiBridge::withHint(base, QStringLiteral("Jane@Example.com"));
    // Decoded fully, so that the "@" and the nested address of the continue item can be compared
    // as plain text.
    const QList<QPair<QString, QString>> items = QUrlQuery(hinted).queryItems(QUrl::FullyDecoded);
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].first, "continue");
    EXPECT_EQ(items[0].second, GeminiBridge::home().toString());
    EXPECT_EQ(items[1], qMakePair(QStringLiteral("Email"), QStringLiteral("Jane@Example.com")));
    EXPECT_EQ(items[2], qMakePair(QStringLiteral("login_hint"), QStringLiteral("Jane@Example.com")));
    EXPECT_EQ(hinted.path(), "/ServiceLogin");
}

// Catches a saved account read from the wrong key, or saving that skips equal values.
TEST_F(GeminiBridgeTest, SavedAccountInTheDefaults)
{
    {
        UserDefaults d(QDir::tempPath() + "/gemini-name-only.ini");
        d.setString("geminiAccountName", "Jane");
        GeminiBridge b(std::make_unique<FakePageHost>(), d, clock);
        // A saved name is enough for an account, with an empty e-mail. The next block shows that
        // the reverse doesn't hold: an e-mail without a name is no account.
        EXPECT_EQ(b.account(), (GeminiBridge::Account{"Jane", ""}));
    }
    {
        UserDefaults d(QDir::tempPath() + "/gemini-email-only.ini");
        d.setString("geminiAccountEmail", "jane@x.org");
        GeminiBridge b(std::make_unique<FakePageHost>(), d, clock);
        EXPECT_FALSE(b.account());
    }
    QSignalSpy spy(bridge.get(), &GeminiBridge::accountChanged);
    bridge->setAccount(GeminiBridge::Account{"Jane", "jane@x.org"});
    EXPECT_EQ(spy.size(), 1);
    // The key is removed without telling the bridge, which still holds the same account. Setting
    // an equal account must then write the key again, yet send no second signal, so the count
    // stays at 1.
    defaults.remove("geminiAccountName");
    bridge->setAccount(GeminiBridge::Account{"Jane", "jane@x.org"});
    EXPECT_EQ(spy.size(), 1);
    EXPECT_EQ(defaults.string("geminiAccountName").value, "Jane");
    // Setting no account removes both keys instead of storing empty texts.
    bridge->setAccount(std::nullopt);
    EXPECT_FALSE(defaults.contains("geminiAccountName"));
    EXPECT_FALSE(defaults.contains("geminiAccountEmail"));
}

// Catches a saved account shown with control and right-to-left override characters, read back
// from the settings or saved into them.
TEST_F(GeminiBridgeTest, SavedAccountIsOnePlainLine)
{
    const GeminiBridge::Account clean{"Jane Doe", "jane@x.org"};
    {
        UserDefaults d(QDir::tempPath() + "/gemini-dirty.ini");
        // A right-to-left override, a line break and a bell character. The invisible ones vanish
        // and the line break becomes a single space, which gives the plain two-word name in clean.
        d.setString("geminiAccountName", QString::fromUtf8("Jane\u202E\r\nDoe\u0007"));
        d.setString("geminiAccountEmail", QString::fromUtf8("\u200Ejane@x.org\u202C\t"));
        GeminiBridge b(std::make_unique<FakePageHost>(), d, clock);
        EXPECT_EQ(b.account(), clean);
    }
    // Here the marks come in through setAccount(), so both the account held in memory and the
    // saved texts have to be cleaned, not just what is read at the start.
    bridge->setAccount(GeminiBridge::Account{QString::fromUtf8("\u2067Jane Doe\u2069"), QString::fromUtf8("jane@x.org\u202E")});
    EXPECT_EQ(bridge->account(), clean);
    EXPECT_EQ(defaults.string("geminiAccountName").value, "Jane Doe");
    EXPECT_EQ(defaults.string("geminiAccountEmail").value, "jane@x.org");
}

// Catches the hooks reaching pages of other hosts (Google's password pages above all).
TEST_F(GeminiBridgeTest, BootstrapOnlyForTheStartHost)
{
    ASSERT_EQ(page->documentScripts.size(), 1u);
    EXPECT_EQ(page->documentScripts[0].patterns, QStringList{"https://gemini.google.com/*"});
    EXPECT_EQ(page->documentScripts[0].source, GeminiBridge::bootstrapScript());
    // The fake replaces a document script that has the same name, so a count still at 1 shows that
    // the bridge registers again under one name. Under a new name the old host's pattern would
    // stay active beside the new one. The port is part of the pattern.
    bridge->setStartURL(QUrl("http://127.0.0.1:4567/app"));
    ASSERT_EQ(page->documentScripts.size(), 1u);
    EXPECT_EQ(page->documentScripts[0].patterns, QStringList{"http://127.0.0.1:4567/*"});
    EXPECT_GE(page->parks, 1);
}

// One page state and the status that prepare() should reach from it. The fields between what and
// expected are copied to the fake page as they are.
struct ClassifyCase {
    const char* what;
    QString host;
    bool hasInput, signInLink, emailField, passwordField;
    QString text;
    Status expected;
};

// Catches each classification rule out of order.
TEST_F(GeminiBridgeTest, PrepareClassifiesThePage)
{
    const QString gemini = "gemini.google.com";
    // Several rows meet more than one rule on purpose. The account host and the other site both
    // have a message box and still need sign-in, so host and sign-in link are judged before the
    // box. The refusal is written with a curly apostrophe, as a page may show it. A page with no
    // box, no sign-in sign and no refusal counts as unfinished setup.
    const ClassifyCase cases[] = {
        {"account host", "accounts.google.com", true, false, false, false, "", Status::needsSignIn()},
        {"sign-in link beats the box", gemini, true, true, false, false, "", Status::needsSignIn()},
        {"e-mail field", gemini, false, false, true, false, "", Status::needsSignIn()},
        {"password field", gemini, false, false, false, true, "", Status::needsSignIn()},
        {"other site", "example.com", true, false, false, false, "", Status::needsSignIn()},
        {"message box", gemini, true, false, false, false, "", Status::ready()},
        {"refusal, curly apostrophe", gemini, false, false, false, false,
         QString::fromUtf8("gemini isn\u2019t available in your country"),
         Status::noGemini("This Google account can't use Gemini.")},
        {"admin", gemini, false, false, false, false, "contact your administrator", Status::noGemini("This Google account can't use Gemini.")},
        {"welcome", gemini, false, false, false, false, "welcome to gemini", Status::needsSetup()},
    };
    for (const auto& c : cases) {
        // Each field is set for each row, since the page is shared and a value left from the row
        // before could decide the result.
        page->host = c.host;
        page->hasInput = c.hasInput;
        page->signInLink = c.signInLink;
        page->emailField = c.emailField;
        page->passwordField = c.passwordField;
        page->text = c.text;
        driveVoid(bridge->prepare());
        EXPECT_EQ(bridge->status(), c.expected) << c.what;
    }
}

// Catches a wrong probe count or spacing, and a script failure read as a usable page.
TEST_F(GeminiBridgeTest, SignedInCheckProbesFifteenTimesThenGivesUp)
{
    page->hasInput = false;
    page->signInLink = true;
    auto task = bridge->prepare();
    // Checked before the clock moves: the task runs up to its first wait as soon as it is called.
    EXPECT_EQ(bridge->status(), Status::checking());
    driveVoid(std::move(task), 10);
    EXPECT_EQ(page->probes, 15);
    // Fifteen probes have fourteen gaps of 300 ms between them, 4200 ms in all. The 10 ms step
    // above keeps the clock from overshooting that moment.
    EXPECT_EQ(clock.nowMs(), 14 * 300);
    EXPECT_EQ(bridge->status(), Status::needsSignIn());

    page->probes = 0;
    page->signInLink = false;
    page->hasInput = true;
    driveVoid(bridge->prepare());
    // A usable page ends the check at its first probe. With no account label on it, a general name
    // stands in until a label can be read.
    EXPECT_EQ(page->probes, 1);
    EXPECT_EQ(bridge->account(), (GeminiBridge::Account{"Google account", ""}));

    page->account = "Google Account: Jane\n(jane@x.org)";
    driveVoid(bridge->prepare());
    EXPECT_EQ(bridge->account(), (GeminiBridge::Account{"Jane", "jane@x.org"}));
    page->account = "";
    driveVoid(bridge->prepare());
    EXPECT_EQ(bridge->account(), (GeminiBridge::Account{"Jane", "jane@x.org"})) << "a known account is kept";

    page->scriptsFail = true;
    driveVoid(bridge->prepare());
    EXPECT_EQ(bridge->status(), Status::needsSignIn());
}

// Catches an evaluation that never answers leaving the bridge checking forever.
TEST_F(GeminiBridgeTest, UnansweredScriptsFailAfterTenSeconds)
{
    page->scriptsHang = true;
    auto task = bridge->refresh();
    // Just short of the 10 s limit for one script, so the task must still be waiting.
    clock.advance(9'900);
    EXPECT_FALSE(task.isReady());
    driveVoid(std::move(task));
    // The two scripts run one after the other, so their limits add up: 10 s for the probe, then 10
    // s for the host.
    EXPECT_EQ(clock.nowMs(), 20'000) << "the probe and the host query each wait 10 s";
    EXPECT_EQ(bridge->status(), Status::needsSignIn());
    EXPECT_EQ(bridge->currentHost(), "");
}

// Catches the wander rule reloading blank pages, or not reloading pages of other sites.
TEST_F(GeminiBridgeTest, RefreshBringsAWanderedPageBack)
{
    // An empty host or a blank page has not wandered anywhere, so refresh() must leave it as it
    // is.
    for (const QString& host : {QString(), QStringLiteral("about:blank")}) {
        page->host = host;
        page->loads.clear();
        driveVoid(bridge->refresh());
        EXPECT_TRUE(page->loads.isEmpty()) << host.toStdString();
    }
    page->host = "myaccount.example.com";
    // The fake keeps the host it reports apart from the address it loaded. Without this hook the
    // page would still claim to be on the other site after the start page was loaded.
    page->onLoad = [this](const QUrl& u) { page->host = GeminiBridge::hostOf(u); };
    const qint64 start = clock.nowMs();
    driveVoid(bridge->refresh(), 10);
    ASSERT_EQ(page->loads.size(), 1);
    EXPECT_EQ(page->loads[0], GeminiBridge::home());
    // After bringing the page back, the bridge gives it one second before it looks again.
    EXPECT_EQ(clock.nowMs() - start, 1000);
    EXPECT_EQ(bridge->status(), Status::ready());
    EXPECT_EQ(bridge->currentHost(), "gemini.google.com");
}

// Catches a check of the page taking the engine's error page for one that wandered off, and
// loading the start page (on another address) over the sign-in page that failed.
TEST_F(GeminiBridgeTest, RefreshLeavesAPageThatFailedAlone)
{
    bridge->signInURLOverride = QUrl("http://127.0.0.1:4001/ServiceLogin");
    bridge->setStartURL(QUrl("http://127.0.0.1:4002/app"));
    page->setUrl(QUrl("http://127.0.0.1:4001/ServiceLogin"));
    // The host that the engine's error page reports belongs to neither address, so by itself it
    // would look like a page that wandered off. The load error set below tells the two apart.
    page->host = "chromewebdata";
    page->hasInput = false;
    page->failure = "the connection was refused";
    driveVoid(bridge->refresh(), 10);
    EXPECT_TRUE(page->loads.isEmpty()) << page->loads.value(0).toString().toStdString();
    // With a failed load the host comes from the page's address, port included, and not from the
    // script's answer.
    EXPECT_EQ(bridge->currentHost(), "127.0.0.1:4001");
    EXPECT_EQ(bridge->status(), Status::needsSignIn());
}

// Catches the no-account step not being set or not being left.
TEST_F(GeminiBridgeTest, RefreshTracksTheNoAccountStep)
{
    page->host = "accounts.google.com";
    page->text = QString::fromUtf8("couldn\u2019t find your google account");
    driveVoid(bridge->refresh());
    EXPECT_EQ(bridge->signInStep(), GeminiBridge::SignInStep::noAccount);
    // With the message gone from the page, the step must fall back to start.
    page->text = "enter your password";
    driveVoid(bridge->refresh());
    EXPECT_EQ(bridge->signInStep(), GeminiBridge::SignInStep::start);
    // This step was set by the program and not read from the page, so a refresh of the same page
    // must keep it.
    bridge->setSignInStep(GeminiBridge::SignInStep::creatingAccount);
    driveVoid(bridge->refresh());
    EXPECT_EQ(bridge->signInStep(), GeminiBridge::SignInStep::creatingAccount);
}

// Catches sign-in opening the wrong page, and disconnect leaving the account behind.
TEST_F(GeminiBridgeTest, SignInSignUpAndDisconnect)
{
    page->signInLink = true;
    driveVoid(bridge->prepare());
    ASSERT_EQ(bridge->status(), Status::needsSignIn());
    page->loads.clear();
    driveVoid(bridge->beginSignIn(QStringLiteral("jane@x.org")));
    ASSERT_EQ(page->loads.size(), 1);
    EXPECT_EQ(page->loads[0], GeminiBridge::withHint(GeminiBridge::signInURL(), QStringLiteral("jane@x.org")));
    // The override takes the place of the usual sign-in address; with no hint it is loaded without
    // any change.
    bridge->signInURLOverride = QUrl("http://127.0.0.1:9/ServiceLogin");
    driveVoid(bridge->beginSignIn(std::nullopt));
    EXPECT_EQ(page->loads.last(), QUrl("http://127.0.0.1:9/ServiceLogin"));
    driveVoid(bridge->showSignUp());
    EXPECT_EQ(page->loads.last(), GeminiBridge::signUpURL());
    EXPECT_EQ(bridge->signInStep(), GeminiBridge::SignInStep::creatingAccount);

    page->signInLink = false;
    driveVoid(bridge->prepare());
    ASSERT_EQ(bridge->status(), Status::ready());
    // When the page is already usable there is nothing to sign in to, so the start page is loaded
    // instead and the step goes back to start, even with an e-mail given.
    driveVoid(bridge->beginSignIn(QStringLiteral("jane@x.org")));
    EXPECT_EQ(page->loads.last(), GeminiBridge::home());
    EXPECT_EQ(bridge->signInStep(), GeminiBridge::SignInStep::start);

    driveVoid(bridge->disconnect());
    EXPECT_EQ(page->clears, 1);
    EXPECT_EQ(page->loads.last(), QUrl("about:blank"));
    EXPECT_FALSE(bridge->account());
    EXPECT_FALSE(defaults.contains("geminiAccountName"));
    EXPECT_EQ(bridge->status(), Status::needsSignIn());
}

// Catches a successful generation's steps, texts and the fresh page used next time.
TEST_F(GeminiBridgeTest, GenerateTypesSendsAndReturnsTheMedia)
{
    // Collects the description at each change, so the list compared below also catches a step that
    // is repeated, missing or out of order.
    QStringList seen;
    QObject::connect(bridge.get(), &GeminiBridge::statusChanged, [&] { seen << bridge->status().description(); });
    const auto result = generateWithMedia(30000);
    ASSERT_TRUE(result.value) << errorOf(result).value_or("?").toStdString();
    EXPECT_EQ(result.value->data.size(), 30000);
    EXPECT_EQ(result.value->mime, "audio/mpeg");
    EXPECT_EQ(seen, (QStringList{"working(\"Opening Gemini…\")", "working(\"Sending your idea…\")",
                                 "working(\"Gemini is making it. This can take a minute…\")", "ready"}));
    EXPECT_EQ(bridge->logs(), QStringList{"got 30000 bytes of audio/mpeg via fetch"});
    // The page's hooks are armed once and disarmed once, also when the generation succeeds.
    EXPECT_EQ(page->count("window.__vt && window.__vt.arm()"), 1);
    EXPECT_EQ(page->count("window.__vt && window.__vt.disarm()"), 1);
    EXPECT_EQ(page->count(GeminiBridge::typeScript("rain on a tin roof")), 1);
    EXPECT_EQ(page->loads.size(), 2) << "the page loaded before and warmed up after";

    // The warmed-up page is used at once: no load, no settle, "Sending your idea…" from the start.
    seen.clear();
    const qint64 start = clock.nowMs();
    const auto again = generateWithMedia(25000);
    ASSERT_TRUE(again.value);
    EXPECT_EQ(page->loads.size(), 3) << "only the warm-up after the second one";
    EXPECT_EQ(seen.first(), "working(\"Sending your idea…\")");
    // The bound matches the 1.2 s passed to generate() as its last argument, so a run that still
    // let the page settle first would exceed it.
    EXPECT_LT(clock.nowMs() - start, 1200);
}

// Catches the failure sentences and the disarm and status that go with each.
TEST_F(GeminiBridgeTest, GenerateFailures)
{
    struct Case {
        const char* what;
        std::function<void(FakePageHost&)> set;
        QString sentence;
    };
    // Each row changes only what makes it fail. An answer of the wrong type from the typing script
    // is treated like a missing box. The last row leaves the page working but posts no media, so
    // it has to run into the time-out.
    const Case cases[] = {
        {"refused", [](FakePageHost& p) { p.hasInput = false; p.text = "gemini is not available"; },
         "This Google account can't use Gemini. Add a Google account that can use it."},
        {"welcome", [](FakePageHost& p) { p.hasInput = false; }, "Finish Gemini's welcome steps first."},
        {"signed out", [](FakePageHost& p) { p.signInLink = true; }, "Sign in with Google first."},
        {"no box", [](FakePageHost& p) { p.typeAnswer = "no-input"; },
         "Couldn't find Gemini's message box. Open Gemini from the Create screen to see what it shows."},
        {"box answer not a string", [](FakePageHost& p) { p.typeAnswer = 1; },
         "Couldn't find Gemini's message box. Open Gemini from the Create screen to see what it shows."},
        {"no send", [](FakePageHost& p) { p.sendAnswer = "no-send"; }, "Couldn't press Gemini's send button."},
        {"nothing made", [](FakePageHost&) {}, timedOut},
    };
    for (const auto& c : cases) {
        // Puts the page back into a working state, because the rows don't undo their own changes.
        page->hasInput = true;
        page->signInLink = false;
        page->text.clear();
        page->typeAnswer = "typed";
        page->sendAnswer = "sent";
        c.set(*page);
        // The fake's list of scripts grows over all rows, so the count is compared with the one
        // before this row. One disarm is expected for each failure, even those that happen before
        // anything is typed.
        const int disarms = page->count("window.__vt && window.__vt.disarm()");
        const auto result = drive(bridge->generate("x", 180, 1.2), 1000);
        EXPECT_EQ(errorOf(result), c.sentence) << c.what;
        EXPECT_EQ(bridge->status(), Status::failed(c.sentence)) << c.what;
        EXPECT_EQ(page->count("window.__vt && window.__vt.disarm()"), disarms + 1) << c.what;
    }
}

// Catches a second generation disturbing the running one, and the wait while checking.
TEST_F(GeminiBridgeTest, GenerateRefusedWhileBusy)
{
    auto running = bridge->generate("x", 180, 1.2);
    // Five seconds are enough for the load, settling, typing and sending, and leave the generation
    // waiting for media.
    clock.advance(5000);
    ASSERT_EQ(bridge->status(), Status::working(makingIt));
    // Settled without moving the clock: while a generation works, a second one is refused at once.
    const auto refused = settle(bridge->generate("y", 180, 1.2));
    EXPECT_EQ(errorOf(refused), busy);
    EXPECT_EQ(bridge->status(), Status::working(makingIt));
    page->post(mediaMessage(20001));
    EXPECT_TRUE(settle(std::move(running)).value);

    // Still checking after 150 × 0.2 s: refused, and the status stays.
    page->scriptsHang = true;
    auto preparing = bridge->prepare();
    const qint64 start = clock.nowMs();
    auto waiting = bridge->generate("x", 180, 1.2);
    // The loop allows 40 s, so the refusal ends it and not the count: 150 waits of 0.2 s make
    // exactly 30 s.
    for (int i = 0; i < 200 && !waiting.isReady(); ++i)
        clock.advance(200);
    EXPECT_EQ(clock.nowMs() - start, 30'000);
    EXPECT_EQ(errorOf(settle(std::move(waiting))), busy);
    EXPECT_EQ(bridge->status(), Status::checking());
    // Lets the unanswered check run to its end, so no task is left waiting when the test finishes.
    driveVoid(std::move(preparing), 1000);
}

// Catches cancel before the wait stopping nothing, and late media after a cancel being taken.
TEST_F(GeminiBridgeTest, CancelStopsOnlyTheMediaWait)
{
    // This cancel comes while the send script runs, before there is a media wait for it to end.
    page->onSend = [this] { bridge->cancel(); };
    auto task = bridge->generate("x", 180, 1.2);
    clock.advance(5000);
    ASSERT_EQ(bridge->status(), Status::working(makingIt)) << "cancel before the wait stops nothing";
    bridge->cancel();
    const auto result = settle(std::move(task));
    EXPECT_EQ(errorOf(result), stopped);
    EXPECT_EQ(bridge->status(), Status::failed(stopped));
    // After a cancel nobody waits, so the late media must neither be logged nor turn the failure
    // into a success.
    page->post(mediaMessage(30000));
    EXPECT_TRUE(bridge->logs().isEmpty());
    EXPECT_EQ(bridge->status(), Status::failed(stopped));
}

// Catches an old media timer failing a later generation before its own time-out.
TEST_F(GeminiBridgeTest, MediaTimerEndsOnlyItsOwnWait)
{
    auto first = bridge->generate("x", 180, 1.2);
    clock.advance(5000);
    bridge->cancel();
    ASSERT_EQ(errorOf(settle(std::move(first))), stopped);
    const qint64 secondStart = clock.nowMs();
    auto second = bridge->generate("y", 180, 1.2);
    // The clock now reads 183 s. The first wait began within the first 5 s, so its timer is due
    // between 180 and 185 s; the second wait began after 5 s and ends after 185 s.
    clock.advance(178'000);
    EXPECT_FALSE(second.isReady()) << "the first generation's timer fired into the second";
    EXPECT_EQ(bridge->status(), Status::working(makingIt));
    // At 189 s the second wait's own timer has run out as well.
    clock.advance(6'000);
    ASSERT_TRUE(second.isReady());
    EXPECT_EQ(errorOf(settle(std::move(second))), timedOut);
    EXPECT_GE(clock.nowMs() - secondStart, 180'000);
}

// Catches a second media wait leaving the first hanging forever.
TEST_F(GeminiBridgeTest, ANewMediaWaitStopsTheOlderOne)
{
    auto older = GeminiBridgeInternals::waitForMedia(*bridge, 180);
    auto newer = GeminiBridgeInternals::waitForMedia(*bridge, 180);
    // Ready without moving the clock: starting the newer wait is what ends the older one.
    ASSERT_TRUE(older.isReady());
    const auto o = settle(std::move(older));
    EXPECT_EQ(o.errorAs<GeminiBridge::BridgeError>()->message, stopped);
    // Nothing has been loaded in this test, and post() uses the page's current address. Without
    // this line the message would come from an empty address and be ignored.
    page->setUrl(GeminiBridge::home());
    page->post(mediaMessage(20001));
    EXPECT_EQ(settle(std::move(newer)).value->data.size(), 20001);
}

// Catches an old 25 s load guard releasing a later load early.
TEST_F(GeminiBridgeTest, LoadGuardReleasesOnlyItsOwnLoad)
{
    // Loads now end only through the 25 s guard. The first load starts at 0 s and the second at 10
    // s, so the guards are due at 25 s and 35 s. The checks stand at exactly those two moments.
    page->finishLoads = false;
    auto first = bridge->prepare(); // waits for its load
    clock.advance(10'000);
    auto second = bridge->beginSignIn(std::nullopt); // loads again
    clock.advance(15'000);
    EXPECT_TRUE(page->probes > 0) << "the first load's guard let prepare() go on";
    EXPECT_FALSE(second.isReady()) << "the first load's guard released the second load";
    clock.advance(10'000);
    EXPECT_TRUE(second.isReady());
    driveVoid(std::move(first));
    await(std::move(second));

    // A navigation of the page releases every waiting load at once.
    auto a = bridge->beginSignIn(std::nullopt);
    auto b = bridge->showSignUp();
    page->finish();
    EXPECT_TRUE(a.isReady());
    EXPECT_TRUE(b.isReady());
    await(std::move(a));
    await(std::move(b));
}

// Catches page navigation while a generation runs.
TEST_F(GeminiBridgeTest, SignInOperationsWaitForTheGeneration)
{
    auto task = bridge->generate("x", 180, 1.2);
    clock.advance(5000);
    ASSERT_TRUE(bridge->status().isWorking());
    // Counted after the generation's own load, so any further load must come from the calls below.
    const auto loads = page->loads.size();
    // Each of these five calls has to finish while the generation is still working, and leave the
    // page, its data and the status alone.
    driveVoid(bridge->beginSignIn(QStringLiteral("a@b.c")));
    driveVoid(bridge->showSignUp());
    driveVoid(bridge->disconnect());
    driveVoid(bridge->refresh());
    driveVoid(bridge->prepare());
    EXPECT_EQ(page->loads.size(), loads);
    EXPECT_EQ(page->clears, 0);
    EXPECT_EQ(bridge->status(), Status::working(makingIt));
    page->post(mediaMessage(30000));
    EXPECT_TRUE(settle(std::move(task)).value);
}

// Catches the size floor, lax base64, missing keys and media from the wrong frame or page.
TEST_F(GeminiBridgeTest, ReceivedMessages)
{
    page->setUrl(GeminiBridge::home());
    // A log message without a text is still recorded, as an empty line. A type that isn't a text,
    // as in the last message of this group, makes the bridge ignore the message.
    page->post({{"type", "log"}});
    page->post({{"type", "log"}, {"text", "armed"}});
    page->post(mediaMessage(30000)); // nobody waits
    page->post({{"type", 3}, {"text", "x"}});
    EXPECT_EQ(bridge->logs(), (QStringList{"", "armed"}));

    auto wait = GeminiBridgeInternals::waitForMedia(*bridge, 180);
    // The floor itself is refused: 20000 bytes are too few and 20001, posted further down, are the
    // first to pass. All the messages in between go to the same wait, so accepting any of them
    // would end it early.
    page->post(mediaMessage(19999));
    page->post(mediaMessage(20000));
    QVariantMap broken = mediaMessage(30000);
    // A line break after 76 characters is how wrapped base64 looks; the bridge takes only the
    // unbroken form.
    broken["b64"] = broken["b64"].toString().insert(76, QChar(u'\n'));
    page->post(broken);
    // One byte more than elsewhere, because 30000 divides by 3 and has no padding to remove. 30001
    // bytes give 40004 characters ending in two "=", and 40002 without them.
    QVariantMap unpadded = mediaMessage(30001);
    unpadded["b64"] = unpadded["b64"].toString().remove('=');
    page->post(unpadded);
    page->post(mediaMessage(30000), false);                            // a frame
    page->post(mediaMessage(30000), true, QUrl("https://evil.example/app")); // another page
    page->post(mediaMessage(30000), true, QUrl("http://gemini.google.com/app")); // not the same origin
    EXPECT_FALSE(wait.isReady());
    // Missing keys don't make media invalid: the type falls back to audio/mpeg, while the log
    // shows a question mark for each of the two.
    page->post(mediaMessage(20001, std::nullopt, std::nullopt));
    ASSERT_TRUE(wait.isReady());
    const auto media = settle(std::move(wait));
    EXPECT_EQ(media.value->data, QByteArray(20001, 'x'));
    EXPECT_EQ(media.value->mime, "audio/mpeg");
    EXPECT_EQ(bridge->logs().last(), "got 20001 bytes of ? via ?");
}

// Catches media above the limit taken (or media at the limit refused) when the page's own check
// was bypassed: the program keeps its check.
TEST_F(GeminiBridgeTest, MediaAtTheLimitIsTakenAboveItIsNot)
{
    page->setUrl(GeminiBridge::home());
    // Base64 of zero bytes is all "A"; padded to the byte count's remainder.
    const auto zeros = [](qint64 bytes) {
        QString b64(4 * ((bytes + 2) / 3), QLatin1Char('A'));
        if (bytes % 3 != 0)
            b64.replace(b64.size() - (3 - bytes % 3), 3 - bytes % 3, QString(3 - bytes % 3, QLatin1Char('=')));
        return QVariantMap{{"type", "media"}, {"mime", "video/mp4"}, {"b64", b64}};
    };
    auto wait = GeminiBridgeInternals::waitForMedia(*bridge, 180);
    // One byte over the limit must leave the wait open, so that the same wait can then take media
    // of exactly the limit.
    page->post(zeros(GeminiBridge::largestMedia + 1));
    EXPECT_FALSE(wait.isReady());
    page->post(zeros(GeminiBridge::largestMedia));
    ASSERT_TRUE(wait.isReady());
    EXPECT_EQ(settle(std::move(wait)).value->data.size(), GeminiBridge::largestMedia);
}

// Catches a report without the page's fallback line or the log.
TEST_F(GeminiBridgeTest, Report)
{
    page->reportAnswer = "Page: https://gemini.google.com/app\nTitle: Gemini";
    // An empty log still leaves its heading, and the report then ends with the line break after
    // it.
    EXPECT_EQ(settle(bridge->report()).value, "Status: idle\nPage: https://gemini.google.com/app\nTitle: Gemini\nLog:\n");
    page->setUrl(GeminiBridge::home());
    page->post({{"type", "log"}, {"text", "armed"}});
    page->post({{"type", "log"}, {"text", "two"}});
    page->scriptsFail = true;
    // A failed script costs only the page's part: status and log still appear, with the log's
    // lines joined and no break after the last.
    EXPECT_EQ(settle(bridge->report()).value, "Status: idle\n(the page didn't answer)\nLog:\narmed\ntwo");
}

} // namespace

namespace {

// Catches tasks left suspended for ever (and leaked) when the bridge goes while they wait.
TEST(GeminiBridgeEnd, WaitingTasksEndWithTheBridge)
{
    // Built by hand and not with the fixture, because the bridge has to go in the middle of the
    // test while its clock and settings live on.
    UserDefaults defaults(QDir::tempPath() + QStringLiteral("/gemini-end.ini"));
    ManualClock clock;
    auto fake = std::make_unique<FakePageHost>();
    FakePageHost* page = fake.get();
    auto bridge = std::make_unique<GeminiBridge>(std::move(fake), defaults, clock);
    page->finishLoads = false;
    page->scriptsHang = true;
    auto refreshing = bridge->refresh();                 // waiting for a script
    auto signingIn = bridge->showSignUp();               // waiting for a page
    auto generating = bridge->generate("x", 180, 1.2);  // waiting for the start page
    // One second is far below the 10 s script limit and the 25 s load guard, so none of the three
    // waits can end by itself.
    clock.advance(1000);
    ASSERT_FALSE(generating.isReady());
    ASSERT_FALSE(refreshing.isReady());
    ASSERT_FALSE(signingIn.isReady());
    // This also destroys the page host that the bridge owns, so page must not be used from here
    // on.
    bridge.reset();
    EXPECT_TRUE(refreshing.isReady());
    EXPECT_TRUE(signingIn.isReady());
    // Fatal, because the outcome is read next, and settling a task that isn't ready could not give
    // one.
    ASSERT_TRUE(generating.isReady());
    const auto outcome = settle(std::move(generating));
    // The generation has to end with an error its caller can show, and not with an empty result.
    ASSERT_TRUE(outcome.errorAs<GeminiBridge::BridgeError>());
    EXPECT_EQ(outcome.errorAs<GeminiBridge::BridgeError>()->message, "Stopped.");
}

} // namespace
