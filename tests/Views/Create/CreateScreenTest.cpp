/*
 * Drives the Create screen and the Gemini connect sheet over a real app model and bridge, with a
 * fake page, fake account services and a hand-moved clock behind them. Tests set the fake page's
 * flags and refresh the bridge, which turns them into a status that the widgets then show.
 * Requests sent from the screen stop in a coroutine of the fixture until the test resumes it, so
 * the working state lasts as long as a test needs. Nothing in the widgets is read until the posted
 * events have been handled. Screenshots are saved for people to look at and are compared with
 * nothing.
 */
#include "AI/Gemini/FakePageHost.h"
#include "AI/GeminiBridge.h"
#include "Core/App/AppModel.h"
#include "Core/Create/CreateChat.h"
#include "Core/Library/LibraryStore.h"
#include "Views/Accounts/FakeAccountServices.h"
#include "Views/Create/ChatCards.h"
#include "Views/Create/GeminiConnectSheet.h"
#include "Views/Create/GenerateView.h"
#include "Views/Style/AmbientBackground.h"
#include "Views/Style/AppPalette.h"
#include "Views/Style/GlassChip.h"
#include "Views/Style/Spinner.h"
#include "Views/Style/ThemeStore.h"
#include "Views/ViewKit.h"
#include "support/AudioFixtures.h"
#include "support/Settle.h"
#include "support/Still.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

using Status = GeminiBridge::Status;

// Handles events in several rounds, because one handler may post the next event, as a layout
// request does after a widget is added.
void settleUi()
{
    for (int i = 0; i < 8; ++i) {
        QCoreApplication::processEvents();
        // Deferred deletes are sent explicitly: processEvents alone does not deliver them when no
        // event loop is running, and widgets given to deleteLater would still be found by the
        // lookups below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The folder is made under the directory the tests run in; mkpath also succeeds when it already
// exists.
QString screenshotFolder()
{
    const QString folder = QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder;
}

// Writes widget in the light and the dark appearance.
void screenshot(QWidget& widget, const QString& name)
{
    for (bool dark : {false, true}) {
        // The palette is set on the widget itself and reaches its children from there, so the pass
        // depends on the current theme but not on the desktop's light or dark setting.
        widget.setPalette(AppPalette::make(dark, ThemeStore::shared().theme()));
        settleUi();
        const QImage image = widget.grab().toImage();
        // The name "create-empty" gives create-empty-light.png and then create-empty-dark.png.
        const QString file = screenshotFolder() + QStringLiteral("/%1-%2.png").arg(name, dark ? "dark" : "light");
        EXPECT_TRUE(image.save(file)) << file.toStdString();
    }
    // An empty palette takes the override away, so the checks that follow see the widget with its
    // inherited colours again.
    widget.setPalette(QPalette());
}

// Finds descendants by object name that are not hidden. Visibility is judged relative to root, so
// it does not matter whether root itself is on screen, and a widget scrolled out of view still
// counts. A null name matches widgets of any name.
template <class T = QWidget>
QList<T*> visible(QWidget& root, const QString& name)
{
    QList<T*> out;
    for (T* w : root.findChildren<T*>(name))
        if (w->isVisibleTo(&root))
            out << w;
    return out;
}

// Gives the widget only when exactly one is visible. A nullptr therefore means either none or
// several; use visible() and its size where the two must be told apart.
template <class T = QWidget>
T* one(QWidget& root, const QString& name)
{
    const auto all = visible<T>(root, name);
    return all.size() == 1 ? all[0] : nullptr;
}

// Holds one app model with its doubles and, after makeView, the screen. A typical test calls
// makeView, brings the bridge to a status with pageSays, sends a prompt and ends the request with
// finishGeneration.
class CreateScreenTest : public ::testing::Test {
protected:
    CreateScreenTest() : defaults(home.path() + QStringLiteral("/defaults.ini"))
    {
        // Must come before the model is made: some tests write to page as their first step, so the
        // bridge has to have its fake host by the end of this constructor. The caller owns the
        // host; page only observes it.
        PageHost::setFactory([this] {
            auto fake = std::make_unique<FakePageHost>();
            page = fake.get();
            return fake;
        });
        library = std::make_unique<LibraryStore>(home.path() + QStringLiteral("/Library"));
        AppModel::Services services;
        services.defaults = &defaults;
        services.clock = &clock;
        services.loadSoundIndex = false;
        // Both modes lead to the same coroutine, so requests counts what was sent whether it was
        // free or paid with credits.
        services.generateFree = [this](QString request) { return generate(std::move(request)); };
        services.generateCredits = [this](QString request, bool) { return generate(std::move(request)); };
        model = std::make_unique<AppModel>(library.get(), services);
        bridge = &model->gemini();
    }
    ~CreateScreenTest() override
    {
        // The order matters. The view is a child of the window, so it goes first; otherwise the
        // window would delete it and the unique_ptr would delete it again. drain needs the model
        // alive, because resuming a generation returns into the model's code. The library outlives
        // the model that points to it, and the factory is cleared because its lambda holds this
        // fixture.
        view.reset();
        window.reset();
        drain();
        model.reset();
        library.reset();
        PageHost::setFactory(nullptr);
        settleUi();
    }

    // Lets every wait that is still pending run out, so nothing is left suspended.
    void drain()
    {
        // A generation waits for no clock, so it has to be resumed by hand before time is moved.
        if (pending)
            finishGeneration(QStringLiteral("Stopped."));
        // Moves the clock 40 times by 10 seconds, 400 seconds in all. Going in steps also gives a
        // wait that begins when an earlier one ends the time to run out.
        for (int i = 0; i < 40; ++i)
            clock.advance(10'000);
        settleUi();
    }

    // A generation that waits until the test ends it.
    QCoro::Task<AppModel::GeneratedAudio> generate(QString request)
    {
        // A QCoro task starts running when it is called, so the request is recorded at once,
        // before the coroutine suspends. The parameter is taken by value and lives in the
        // coroutine's frame across the wait.
        requests << request;
        struct Awaiter {
            CreateScreenTest* t;
            bool await_ready() const noexcept { return false; }
            // Stores the handle and returns to the caller, leaving the generation suspended until
            // finishGeneration resumes it.
            void await_suspend(std::coroutine_handle<> h) { t->pending = h; }
            void await_resume() const
            {
                // Thrown inside generate, so the error leaves through the task and reaches the
                // model as a failed generation would.
                if (t->failWith)
                    throw GeminiBridge::BridgeError(*t->failWith);
            }
        };
        co_await Awaiter{this};
        co_return AppModel::GeneratedAudio{QByteArray(), QStringLiteral("wav")};
    }
    // Ends the waiting generation: with a text it fails with that text, without one it returns
    // empty audio marked as wav. With nothing pending it only sets failWith and settles the UI.
    void finishGeneration(std::optional<QString> failure)
    {
        // Set before the resume, since await_resume reads it as soon as the coroutine continues.
        failWith = std::move(failure);
        // The handle is cleared before it is resumed, so a generation started by the resumed code
        // can store its own handle without losing it afterwards.
        if (auto h = std::exchange(pending, nullptr))
            h.resume();
        settleUi();
    }

    // The screen over the window's ambient background, as the main window shows it.
    GenerateView& makeView()
    {
        window = std::make_unique<AmbientBackground>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The window is the view's parent while the unique_ptr also owns the view, so the view has
        // to be reset before the window.
        view = std::make_unique<GenerateView>(*model, *bridge, accounts, GenerateView::defaultIdeas(), window.get());
        layout->addWidget(view.get());
        window->resize(900, 700);
        window->show();
        settleUi();
        return *view;
    }

    // Finds the bar through the view on each call, so makeView must have run.
    QScrollBar* conversationBar() const
    {
        return view->findChild<QScrollArea*>(QStringLiteral("conversation"))->verticalScrollBar();
    }

    // Brings the bridge to a status through the page it shows.
    void pageSays(Status wanted)
    {
        // Each status has its own sign on the page: an input field for ready, a sign-in link for
        // needsSignIn, a refusal text for noGemini. With none of them on Gemini's own host, the
        // bridge reports needsSetup.
        page->hasInput = wanted.is(Status::Kind::ready);
        page->signInLink = wanted.is(Status::Kind::needsSignIn);
        page->emailField = false;
        page->passwordField = false;
        page->text = wanted.is(Status::Kind::noGemini) ? QStringLiteral("gemini isn't available in your country") : QString();
        page->host = QStringLiteral("gemini.google.com");
        page->setUrl(GeminiBridge::home());
        // The flags alone change nothing; the bridge looks at the page again only in this refresh,
        // which is awaited so that the status is final when it is checked.
        await(bridge->refresh());
        // A failed ASSERT leaves only this helper, and the calling test runs on with the wrong
        // status; the first failure in the log is then the one to read.
        ASSERT_EQ(bridge->status(), wanted);
        settleUi();
    }

    // Sets the prompt as a whole rather than key by key, replacing any earlier text. The focus is
    // moved first so that a later Return has its field.
    void type(const QString& text)
    {
        view->promptField()->setFocus();
        view->setPrompt(text);
        settleUi();
    }

    // Declared first because the paths of defaults and library lie in it: it is created before
    // them and its folder is removed after them.
    QTemporaryDir home;
    UserDefaults defaults;
    ManualClock clock;
    FakeAccountServices accounts;
    // Not owned, and not to be used once the model is gone.
    FakePageHost* page = nullptr;
    std::unique_ptr<LibraryStore> library;
    std::unique_ptr<AppModel> model;
    GeminiBridge* bridge = nullptr;
    std::unique_ptr<AmbientBackground> window;
    std::unique_ptr<GenerateView> view;
    QStringList requests;
    // Room for one suspended generation. A second one started before finishGeneration would
    // overwrite the handle, and the first could no longer be resumed.
    std::coroutine_handle<> pending;
    // Empty means that the next resumed generation succeeds; otherwise it holds the text of its
    // error.
    std::optional<QString> failWith;
};

// Catches blanks that count as text, a line break that does not, and sending while work runs.
TEST_F(CreateScreenTest, CanSendAndConnected)
{
    makeView();
    pageSays(Status::ready());
    const std::pair<const char*, bool> prompts[] = {{"", false}, {" \t ", false}, {"\n", true}, {" whoosh ", true}};
    for (const auto& [text, expected] : prompts) {
        type(QString::fromUtf8(text));
        EXPECT_EQ(view->canSend(), expected) << text;
        EXPECT_EQ(one<QAbstractButton>(*view, "send")->isEnabled(), expected) << text;
    }

    // Ready comes last on purpose: the credits check below starts from a connected page.
    const std::pair<Status, bool> free[] = {
        {Status::needsSignIn(), false}, {Status::needsSetup(), false},
        {Status::noGemini("This Google account can't use Gemini."), false}, {Status::ready(), true}};
    for (const auto& [status, expected] : free) {
        pageSays(status);
        EXPECT_EQ(view->connected(), expected) << status.description().toStdString();
        EXPECT_EQ(visible(*view, "connectCard").size(), expected ? 0 : 1) << status.description().toStdString();
    }
    // The page is still ready here, yet the screen counts as not connected: in credits mode the
    // account session decides, not the Gemini page.
    model->setCreateWithCredits(true);
    settleUi();
    EXPECT_FALSE(view->connected());
    accounts.setSession(true);
    settleUi();
    EXPECT_TRUE(view->connected());
    EXPECT_TRUE(visible(*view, "connectCard").isEmpty());
}

// Catches a send that drops the prompt while not connected, or opens the wrong sheet.
TEST_F(CreateScreenTest, SendOpensTheRightSignInOrSends)
{
    makeView();
    pageSays(Status::needsSignIn());
    type("rain on a tin roof");
    QTest::mouseClick(one<QAbstractButton>(*view, "send"), Qt::LeftButton);
    EXPECT_TRUE(model->showingGemini());
    // The prompt must survive the detour through the sheet, since the same text is sent below
    // without being typed again.
    EXPECT_EQ(view->prompt(), "rain on a tin roof");
    EXPECT_TRUE(model->chat().messages().isEmpty());

    // Closing the sheet refreshes the bridge; once ready the same prompt goes out.
    page->signInLink = false;
    // The flags are changed without pageSays, because the refresh under test is the one that
    // closing the sheet sets off.
    page->hasInput = true;
    model->setShowingGemini(false);
    settleUi();
    EXPECT_EQ(bridge->status(), Status::ready());
    QTest::keyClick(view->promptField(), Qt::Key_Return);
    settleUi();
    EXPECT_EQ(view->prompt(), "");
    EXPECT_EQ(requests.size(), 1);
    // The user's request and the assistant's working line.
    ASSERT_EQ(model->chat().messages().size(), 2);
    EXPECT_TRUE(model->isWorking());
    EXPECT_FALSE(one<QAbstractButton>(*view, "newChat")->isEnabled()) << "New Chat while working";
    // The prompt is not blank, so only the running request can keep Send disabled.
    type("another");
    EXPECT_FALSE(one<QAbstractButton>(*view, "send")->isEnabled());
    finishGeneration(QStringLiteral("Stopped."));

    model->setCreateWithCredits(true);
    settleUi();
    type("thunder");
    // No session exists in credits mode, so Send opens the login sheet instead of Gemini's and
    // again keeps the prompt.
    view->send();
    EXPECT_TRUE(model->showingLogin());
    EXPECT_EQ(view->prompt(), "thunder");
    EXPECT_TRUE(accounts.calls.contains("refresh")) << "switching the mode refreshes the summary";
}

// Catches credits mode offering a sign-in (and opening the login sheet on Send) to a user whose
// session the keyring has not yet reported.
TEST_F(CreateScreenTest, CreditsModeWaitsForTheKeyring)
{
    // A stored session that the keyring has not reported yet. The fields are written before the
    // view exists, so the screen starts in this state.
    accounts.known = false;
    accounts.session = true;
    model->setCreateWithCredits(true);
    makeView();
    type("thunder");
    EXPECT_TRUE(visible(*view, "connectCard").isEmpty()) << "a sign-in offered before the keyring answered";
    EXPECT_FALSE(one<QAbstractButton>(*view, "send")->isEnabled());
    QTest::keyClick(view->promptField(), Qt::Key_Return);
    settleUi();
    // Return must do nothing at all in this state: no login sheet, no request, and the prompt left
    // in place.
    EXPECT_FALSE(model->showingLogin());
    EXPECT_EQ(view->prompt(), "thunder");
    EXPECT_TRUE(requests.isEmpty());

    accounts.setKnown(true);
    settleUi();
    EXPECT_TRUE(visible(*view, "connectCard").isEmpty());
    EXPECT_TRUE(one<QAbstractButton>(*view, "send")->isEnabled());
    // The prompt kept from above goes out now. No page status was set in this test, so credits
    // mode sends without a ready Gemini page.
    QTest::keyClick(view->promptField(), Qt::Key_Return);
    settleUi();
    EXPECT_FALSE(model->showingLogin());
    EXPECT_EQ(requests.size(), 1);
    finishGeneration(QStringLiteral("Stopped."));

    // With no session stored, the answer brings the sign-in offer.
    accounts.known = false;
    accounts.session = false;
    accounts.setKnown(false);
    settleUi();
    EXPECT_TRUE(visible(*view, "connectCard").isEmpty());
    accounts.setKnown(true);
    settleUi();
    EXPECT_EQ(visible(*view, "connectCard").size(), 1);
}

// Runs the same rounds as settleUi, for the tests that read scroll positions, pixels or the
// spinner right after a change.
void layoutSettled()
{
    for (int i = 0; i < 8; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Catches the conversation scrolled to where its end was before the new bubbles were laid out
// (the request and its working line stayed below the fold), a reply that grows out of view, and
// a user who scrolled up pulled back down when a reply grows.
TEST_F(CreateScreenTest, LongChatFollowsItsEnd)
{
    makeView();
    pageSays(Status::ready());
    const QString timeout = QStringLiteral("Gemini didn't make anything in time. It may have hit its free limit for now, "
                                           "or asked a question. Try again, or open Gemini to see.");
    // Adds 15 requests with a failure each, 30 messages in all, which is more than the 700-pixel
    // window can show.
    for (int i = 0; i < 15; ++i) {
        model->chat().append(ChatMessage{QUuid::createUuid(), ChatMessage::Role::user,
                                         ChatMessage::Text{QStringLiteral("Whoosh number %1, short and airy").arg(i + 1)}});
        model->chat().append(ChatMessage{QUuid::createUuid(), ChatMessage::Role::assistant, ChatMessage::Failure{timeout}});
    }
    layoutSettled();
    QScrollBar* bar = conversationBar();
    // Without something to scroll, value and maximum would both be 0 and the checks for the end
    // would pass without testing anything.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    type("rain on a tin roof");
    QTest::keyClick(view->promptField(), Qt::Key_Return);
    layoutSettled();
    EXPECT_EQ(bar->value(), bar->maximum());
    QWidget* viewport = view->findChild<QScrollArea*>(QStringLiteral("conversation"))->viewport();
    QWidget* working = one(*view, "workingLine");
    ASSERT_TRUE(working);
    // The line's rectangle is moved into the viewport's coordinates, so the check demands the
    // whole line in sight, not just its top edge.
    EXPECT_TRUE(viewport->rect().contains(QRect(working->mapTo(viewport, QPoint(0, 0)), working->size())));
    screenshot(*window, "create-long-chat-working");
    finishGeneration(timeout);
    layoutSettled();
    EXPECT_EQ(bar->value(), bar->maximum()) << "the failure card is taller than the working line";
    screenshot(*window, "create-long-chat");

    type("thunder far away");
    QTest::keyClick(view->promptField(), Qt::Key_Return);
    layoutSettled();
    const QPoint inside = viewport->rect().center();
    // An angle delta of 360 is three wheel notches of 120, and a positive value scrolls up, away
    // from the end. The event is sent directly, so the bar has moved by the time it is read.
    QWheelEvent wheel(inside, viewport->mapToGlobal(inside), QPoint(), QPoint(0, 360), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    const int scrolledTo = bar->value();
    // Proves that the wheel did scroll; otherwise the last check would say nothing about a user
    // who had left the end.
    ASSERT_LT(scrolledTo, bar->maximum());
    finishGeneration(timeout);
    layoutSettled();
    // The failure card replaces the working line and changes the height, but the position the user
    // chose must stay.
    EXPECT_EQ(bar->value(), scrolledTo);
}

// Catches a flat band of window colour between the header and the composer.
TEST_F(CreateScreenTest, ConversationShowsTheWindowBackground)
{
    // Stands in for the ambient background: a colour the palette never holds.
    struct Backdrop : QWidget {
        void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::magenta); }
    } backdrop;
    auto* layout = new QVBoxLayout(&backdrop);
    layout->setContentsMargins(0, 0, 0, 0);
    // Built by hand because makeView always puts the screen over the real background. The backdrop
    // owns it and deletes it at the end of the test, while the model still exists.
    auto* screen = new GenerateView(*model, *bridge, accounts, GenerateView::defaultIdeas(), &backdrop);
    layout->addWidget(screen);
    backdrop.resize(900, 700);
    backdrop.show();
    layoutSettled();
    auto* area = screen->findChild<QScrollArea*>(QStringLiteral("conversation"));
    const QImage image = backdrop.grab().toImage();
    // Two points 8 pixels inside the area's edges, beside the bubbles. An area of 900 by 500 would
    // give (892, 250) and (8, 492). Magenta arrives there only if neither the view nor the scroll
    // area or its content paints a background.
    for (const QPoint point : {QPoint(area->width() - 8, area->height() / 2), QPoint(8, area->height() - 8)})
        EXPECT_EQ(image.pixelColor(area->mapTo(&backdrop, point)), QColor(Qt::magenta)) << point.x() << "," << point.y();
}

// Catches a working line whose spinner is a still picture.
TEST_F(CreateScreenTest, WorkingLineSpins)
{
    makeView();
    pageSays(Status::ready());
    type("rain");
    view->send();
    layoutSettled();
    auto* spinner = one<Spinner>(*view, "spinner");
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isSpinning());
    const int phase = spinner->phase();
    // The manual clock is not moved here, so the spinner has to turn by real time. The wait ends
    // at the first change of phase; 60 seconds is only the limit for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return spinner->phase() != phase; }, 60000)) << "the spinner stands still";
    finishGeneration(QStringLiteral("Stopped."));
    EXPECT_FALSE(one(*view, "spinner"));
}

// Catches chips that stay after the first message, and a chip that sets the wrong kind.
TEST_F(CreateScreenTest, IdeaChipsAndNewChat)
{
    makeView();
    pageSays(Status::ready());
    // The null name matches every chip, whatever its object name.
    const auto chips = visible<GlassChip>(*view, QString());
    ASSERT_EQ(chips.size(), 7);
    GlassChip* oud = nullptr;
    for (GlassChip* chip : chips)
        if (chip->title() == "Calm oud melody")
            oud = chip;
    ASSERT_TRUE(oud);
    // No full-song switch at first; choosing the music idea below brings it, as it also changes
    // the placeholder.
    EXPECT_FALSE(one(*view, "fullSong"));
    QTest::mouseClick(oud, Qt::LeftButton);
    settleUi();
    EXPECT_FALSE(view->soundEffect());
    EXPECT_EQ(view->prompt(), "Calm oud melody");
    EXPECT_TRUE(one(*view, "fullSong")) << "the full-song switch shows for music";
    EXPECT_EQ(view->promptField()->placeholderText(), "Describe the music… calm piano with a slow build");
    bool selected = false;
    // The chips are looked up again instead of using oud, which would dangle if the click had
    // rebuilt them.
    for (GlassChip* chip : visible<GlassChip>(*view, QString()))
        if (chip->title() == "Calm oud melody")
            selected = chip->isSelected();
    EXPECT_TRUE(selected);
    EXPECT_FALSE(one(*view, "newChat"));

    view->send();
    settleUi();
    EXPECT_TRUE(visible<GlassChip>(*view, QString()).isEmpty());
    screenshot(*window, "create-working");
    finishGeneration(QStringLiteral("Gemini didn't make anything in time. It may have hit its free limit for now, "
                                    "or asked a question. Try again, or open Gemini to see."));
    screenshot(*window, "create-failure");
    QTest::mouseClick(one<QAbstractButton>(*view, "newChat"), Qt::LeftButton);
    settleUi();
    EXPECT_TRUE(model->chat().messages().isEmpty());
    // New Chat empties the conversation, and with it the ideas return and the button itself goes.
    EXPECT_EQ(visible<GlassChip>(*view, QString()).size(), 7);
    EXPECT_FALSE(one(*view, "newChat"));
}

// Catches the connect card's texts and buttons for each mode and status.
TEST_F(CreateScreenTest, ConnectCardTexts)
{
    makeView();
    // One context serves the whole test: the texts are worked out from the live model, bridge and
    // accounts at each call, so the same object gives a new text after each change.
    const ChatCards::Context context{*model, *bridge, accounts};
    const QString start = "First, connect Gemini once. Google's own sign-in opens inside Vantorell";
    pageSays(Status::needsSignIn());
    EXPECT_EQ(ChatCards::connectText(context), start + ". Vantorell never sees your password.");
    EXPECT_EQ(ChatCards::connectButtonTitle(context), "Connect Gemini");
    screenshot(*window, "create-connect");
    accounts.google = "jane@example.com";
    EXPECT_EQ(ChatCards::connectText(context), start + ", ready for jane@example.com. Vantorell never sees your password.");
    pageSays(Status::needsSetup());
    EXPECT_EQ(ChatCards::connectText(context),
              "Gemini needs one welcome step (accepting its terms) before it can make anything.");
    EXPECT_EQ(ChatCards::connectButtonTitle(context), "Finish Setting Up Gemini");
    pageSays(Status::noGemini("This Google account can't use Gemini."));
    EXPECT_EQ(ChatCards::connectText(context),
              "This Google account can't use Gemini. Add a Google account that can use Gemini.");
    EXPECT_EQ(ChatCards::connectButtonTitle(context), "Connect Gemini");
    QTest::mouseClick(one<QAbstractButton>(*view, "connect"), Qt::LeftButton);
    EXPECT_TRUE(model->showingGemini());

    model->setCreateWithCredits(true);
    settleUi();
    EXPECT_EQ(ChatCards::connectButtonTitle(context), "Sign In");
    EXPECT_TRUE(ChatCards::connectText(context).startsWith("Sign in to use credits."));
    QTest::mouseClick(one<QAbstractButton>(*view, "connect"), Qt::LeftButton);
    EXPECT_TRUE(model->showingLogin());
    // Without a summary the text falls back to 2 credits for a full song; the summary set below
    // brings its own price, 3.
    EXPECT_TRUE(one<QLabel>(*view, "modeText")->text().contains("a full song 2. The audio")) << "no summary: cost 2";
    accounts.setSession(true);
    // The first number is shown as the balance and the last as the price of a full song.
    accounts.setSummary(AccountServices::Summary{"jane@example.com", std::nullopt, 1, 1, 3});
    settleUi();
    EXPECT_EQ(one<QLabel>(*view, "credits")->text(), "1 credit");
    // Zero takes the plural like 2 does; only exactly 1 reads "credit".
    for (const int credits : {0, 2}) {
        accounts.setSummary(AccountServices::Summary{"jane@example.com", std::nullopt, credits, 1, 3});
        settleUi();
        EXPECT_EQ(one<QLabel>(*view, "credits")->text(), QStringLiteral("%1 credits").arg(credits));
    }
    EXPECT_TRUE(one<QLabel>(*view, "modeText")->text().contains("a full song 3. The audio"));
}

// Catches the working line's text per mode and status, and Cancel outside free-mode work.
TEST_F(CreateScreenTest, WorkingLineAndCancel)
{
    makeView();
    const ChatCards::Context context{*model, *bridge, accounts};
    EXPECT_EQ(ChatCards::progressText(context), "Starting…");
    // With the page's scripts hanging, prepare cannot finish, which holds the bridge in its
    // preparing state long enough to read the text.
    page->scriptsHang = true;
    auto preparing = bridge->prepare();
    EXPECT_EQ(ChatCards::progressText(context), "Getting Gemini ready…");
    // Moves the clock in steps of 100 ms until prepare gives up, for at most 2000 steps or 200
    // seconds, so a prepare that never ends cannot loop here forever.
    for (int i = 0; i < 2000 && !preparing.isReady(); ++i)
        clock.advance(100);
    await(std::move(preparing));
    page->scriptsHang = false;
    pageSays(Status::ready());

    // A real generation through the bridge, waiting for its media.
    model->chat().append(ChatMessage{QUuid::createUuid(), ChatMessage::Role::assistant, ChatMessage::Working{}});
    // Called on the bridge itself, not through the fixture's generate, because Cancel has to stop
    // work that the bridge is doing. The message appended above gives the screen the working line
    // that carries the button.
    auto generating = bridge->generate("x", 180, 1.2);
    clock.advance(5000);
    settleUi();
    EXPECT_EQ(ChatCards::progressText(context), "Gemini is making it. This can take a minute…");
    auto* cancel = one<QAbstractButton>(*view, "cancel");
    ASSERT_TRUE(cancel);
    // The bridge keeps working while the mode changes, so the other text and the missing Cancel
    // come from the mode alone.
    model->setCreateWithCredits(true);
    settleUi();
    EXPECT_EQ(ChatCards::progressText(context), "Making it… this usually takes under a minute.");
    EXPECT_FALSE(one(*view, "cancel"));
    model->setCreateWithCredits(false);
    settleUi();
    // Looked up again, since the button was gone in between and the earlier pointer may no longer
    // be valid.
    QTest::mouseClick(one<QAbstractButton>(*view, "cancel"), Qt::LeftButton);
    EXPECT_EQ(bridge->status(), Status::failed("Stopped."));
    // Cancel must also end the waiting task with an error; a changed status alone would leave its
    // caller suspended.
    EXPECT_TRUE(settle(std::move(generating)).error);
}

// Catches "Show Gemini" reloading the page under a running request, and the report's notice.
TEST_F(CreateScreenTest, FailureCardButtons)
{
    makeView();
    pageSays(Status::ready());
    model->chat().append(ChatMessage{QUuid::createUuid(), ChatMessage::Role::assistant, ChatMessage::Failure{"It broke."}});
    settleUi();
    auto* show = one<QAbstractButton>(*view, "showGemini");
    ASSERT_TRUE(show);
    EXPECT_TRUE(show->isEnabled());
    type("next");
    view->send(); // a new request runs
    settleUi();
    // The new request shows a working line, not a failure, so there is still exactly one such
    // button. It is fetched anew in case the cards were rebuilt.
    show = one<QAbstractButton>(*view, "showGemini");
    ASSERT_TRUE(show);
    EXPECT_FALSE(show->isEnabled());
    QTest::mouseClick(show, Qt::LeftButton);
    EXPECT_FALSE(model->showingGemini());
    finishGeneration(QStringLiteral("Stopped."));
    EXPECT_TRUE(one<QAbstractButton>(*view, "showGemini") == nullptr) << "two failure cards now";
    EXPECT_EQ(visible<QAbstractButton>(*view, "showGemini").size(), 2);
    for (auto* b : visible<QAbstractButton>(*view, "showGemini"))
        EXPECT_TRUE(b->isEnabled());

    page->reportAnswer = "Page: https://gemini.google.com/app";
    QTest::mouseClick(visible<QAbstractButton>(*view, "copyReport").first(), Qt::LeftButton);
    settleUi();
    // The bridge's status comes first, then the page's own answer, then the log, which has no
    // entries here.
    EXPECT_EQ(QApplication::clipboard()->text(), "Status: ready\nPage: https://gemini.google.com/app\nLog:\n");
    ASSERT_TRUE(model->notice());
    EXPECT_EQ(model->notice()->text, "Copied. Send it along if this keeps happening.");

    model->setCreateWithCredits(true);
    settleUi();
    // The failure cards remain in the chat, but their Gemini buttons belong to free mode only.
    EXPECT_TRUE(visible(*view, "showGemini").isEmpty());
    EXPECT_TRUE(visible(*view, "copyReport").isEmpty());
}

// Catches a sound card that plays a missing sound or loses "Open in Library".
TEST_F(CreateScreenTest, SoundCards)
{
    // 96000 frames at 48000 a second make the "2.0 seconds" that the card shows below.
    const QString wav = AudioFixtures::tone(home.path(), 48000, 1, 48000 * 2);
    const SoundItem item = await(library->importFile(wav, SoundOrigin::generated));
    makeView();
    pageSays(Status::ready());
    model->chat().append(ChatMessage{QUuid::createUuid(), ChatMessage::Role::user, ChatMessage::Text{"a tone"}});
    model->chat().append(
        ChatMessage{QUuid::createUuid(), ChatMessage::Role::assistant, ChatMessage::Sound{item.id, "A tone", true}});
    // An id that was never imported stands for a sound deleted after its card was made.
    const QUuid gone = QUuid::createUuid();
    model->chat().append(
        ChatMessage{QUuid::createUuid(), ChatMessage::Role::assistant, ChatMessage::Sound{gone, "Deleted", false}});
    settleUi();
    const auto cards = visible(*view, "soundCard");
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(one<QLabel>(*cards[0], "duration")->text(), "2.0 seconds · saved to your library");
    EXPECT_TRUE(one<QAbstractButton>(*cards[0], "play")->isEnabled());
    EXPECT_FALSE(one(*cards[1], "duration"));
    EXPECT_FALSE(one<QAbstractButton>(*cards[1], "play")->isEnabled());
    screenshot(*window, "create-sound");

    // Even the card of the missing sound leads to the library, with that id as the selection.
    QTest::mouseClick(one<QAbstractButton>(*cards[1], "openInLibrary"), Qt::LeftButton);
    EXPECT_EQ(model->section(), AppSection::library);
    EXPECT_EQ(model->selection(), gone);
}

// Catches an appearance that skips preparing an idle bridge or refreshing the summary, and a
// Disconnect button outside free mode's ready page.
TEST_F(CreateScreenTest, AppearingAndDisconnect)
{
    makeView();
    // At least one, because the bridge may look at the page more than once while it prepares.
    EXPECT_GE(page->probes, 1) << "an idle bridge is prepared when the screen appears";
    EXPECT_TRUE(accounts.calls.contains("refresh"));
    pageSays(Status::ready());
    auto* disconnect = one<QAbstractButton>(*view, "disconnect");
    ASSERT_TRUE(disconnect);
    model->setCreateWithCredits(true);
    settleUi();
    EXPECT_FALSE(one(*view, "disconnect"));
    model->setCreateWithCredits(false);
    settleUi();
    QTest::mouseClick(one<QAbstractButton>(*view, "disconnect"), Qt::LeftButton);
    settleUi();
    // Disconnecting clears the page's stored data once, and the screen goes straight back to the
    // connect card.
    EXPECT_EQ(page->clears, 1);
    EXPECT_EQ(bridge->status(), Status::needsSignIn());
    EXPECT_FALSE(one(*view, "disconnect"));
    EXPECT_TRUE(one(*view, "connectCard"));
}

// Catches an empty screen that draws badly in either appearance.
TEST_F(CreateScreenTest, EmptyScreenshots)
{
    makeView();
    pageSays(Status::ready());
    screenshot(*window, "create-empty");
    // The chat has no messages, so this bubble is the screen's own greeting.
    EXPECT_EQ(visible(*view, "assistantBubble").size(), 1);
}

// ---- the Gemini connect sheet ----

class ConnectSheetTest : public CreateScreenTest {
protected:
    // Gives the sheet the fixture's manual clock, so its checks of the page and its closing delay
    // run only when a test advances time. The callback just counts: the sheet stays shown until
    // the test hides it.
    GeminiConnectSheet& makeSheet()
    {
        sheet = std::make_unique<GeminiConnectSheet>(*bridge, accounts, [this] { ++dones; }, clock);
        sheet->show();
        settleUi();
        return *sheet;
    }
    // Runs before the base destructor, so the sheet goes while the bridge, accounts, clock and
    // counter it refers to still exist.
    ~ConnectSheetTest() override
    {
        sheet.reset();
        drain();
    }
    std::unique_ptr<GeminiConnectSheet> sheet;
    int dones = 0;
};

// Catches a lock beside look-alike hosts, plain http or a certificate error.
TEST(ConnectSheetLock, OnlyGoogleItself)
{
    EXPECT_TRUE(GeminiConnectSheet::isGoogleHost("accounts.google.com"));
    EXPECT_TRUE(GeminiConnectSheet::isGoogleHost("google.com"));
    // It ends in "google.com" but without a dot before it, so a plain comparison of endings would
    // accept it. The next one has the name at the front, where it says nothing about the domain.
    EXPECT_FALSE(GeminiConnectSheet::isGoogleHost("evilgoogle.com"));
    EXPECT_FALSE(GeminiConnectSheet::isGoogleHost("google.com.evil.net"));
    EXPECT_FALSE(GeminiConnectSheet::isGoogleHost(""));
}

// Catches the refresh rhythm, done a second after ready, and the page left in the sheet.
TEST_F(ConnectSheetTest, SignsInAndCloses)
{
    // Set before the sheet opens, since the address is put into the sign-in page's URL as a hint
    // when that page is loaded.
    accounts.google = "jane@example.com";
    page->signInLink = true;
    page->hasInput = false;
    await(bridge->refresh());
    auto& s = makeSheet();
    ASSERT_FALSE(page->loads.isEmpty());
    EXPECT_EQ(page->loads.last(), GeminiBridge::withHint(GeminiBridge::signInURL(), QStringLiteral("jane@example.com")));
    EXPECT_EQ(s.addressSymbol(), "lock.fill") << s.addressText().toStdString();
    EXPECT_EQ(s.addressText(), "accounts.google.com");
    page->secure = false;
    // The end of a load makes the sheet read the page's state again; changing secure alone would
    // not update the symbol.
    page->finish();
    settleUi();
    EXPECT_EQ(s.addressSymbol(), "globe");
    page->secure = true;
    screenshot(s, "gemini-connect-signin");

    const int probes = page->probes;
    // The clock has not moved since the sheet opened, so 1400 ms is just short of the first check
    // and the next 100 ms reach it.
    clock.advance(1400);
    EXPECT_EQ(page->probes, probes);
    clock.advance(100);
    EXPECT_EQ(page->probes, probes + 1) << "one check every 1.5 s";

    page->signInLink = false;
    page->hasInput = true;
    // The page names the account in one string; the banner below shows only the address in the
    // parentheses.
    page->account = "Google Account: Jane (jane@example.com)";
    clock.advance(1500);
    settleUi();
    EXPECT_EQ(bridge->signInStep(), GeminiBridge::SignInStep::signedIn);
    EXPECT_EQ(s.bannerText(), "Signed in as jane@example.com. AI is on.");
    screenshot(s, "gemini-connect-ready");
    // The sheet reports done one second after it saw the sign-in: nothing at 900 ms, the call at
    // 1000.
    clock.advance(900);
    EXPECT_EQ(dones, 0);
    clock.advance(100);
    EXPECT_EQ(dones, 1);

    const int parks = page->parks;
    // Hiding has to park the page once and put the sign-in step back to its start, and it stops
    // the repeated checks.
    s.hide();
    EXPECT_EQ(page->parks, parks + 1);
    EXPECT_EQ(bridge->signInStep(), GeminiBridge::SignInStep::start);
    clock.advance(10'000);
    EXPECT_EQ(dones, 1) << "the watch ends with the sheet";
}

// Catches a page that could not be reached shown as if it had loaded: the engine's error page
// under Google's address with a green lock. The sheet says so in its own words and retries.
TEST_F(ConnectSheetTest, APageThatCannotBeReached)
{
    page->signInLink = true;
    page->hasInput = false;
    await(bridge->refresh());
    auto& s = makeSheet();
    EXPECT_EQ(s.addressSymbol(), "lock.fill");
    page->failure = QStringLiteral("this computer is offline");
    // The load ends with the failure set before it. The address stays, so the user sees what was
    // tried, but the lock has to go.
    page->finish();
    settleUi();
    EXPECT_EQ(s.addressSymbol(), "globe");
    EXPECT_EQ(s.addressText(), "accounts.google.com");
    EXPECT_EQ(s.pageFailure(),
              "Vantorell couldn't open it: this computer is offline. Check this computer's connection, then try again.");
    screenshot(s, "gemini-connect-offline");
    const auto loads = page->loads.size();
    // Cleared before the click, so that the repeated load does not fail again.
    page->failure.clear();
    QTest::mouseClick(one<QAbstractButton>(s, "tryAgain"), Qt::LeftButton);
    settleUi();
    ASSERT_EQ(page->loads.size(), loads + 1);
    // The retry loads the sign-in page again and takes the failure text away.
    EXPECT_EQ(page->loads.last().path(), "/ServiceLogin");
    EXPECT_EQ(s.pageFailure(), "");
    EXPECT_EQ(s.addressSymbol(), "lock.fill");
}

// Catches the banners for each step and the buttons that lead on from them.
TEST_F(ConnectSheetTest, Banners)
{
    auto& s = makeSheet();
    pageSays(Status::needsSetup());
    EXPECT_EQ(s.bannerText(), "Gemini needs one welcome step (accepting its terms) below. Vantorell carries on by itself.");
    pageSays(Status::noGemini("This Google account can't use Gemini."));
    EXPECT_EQ(s.bannerText(), "This Google account can't use Gemini. Add a Google account that can.");
    screenshot(s, "gemini-connect-refused");
    QTest::mouseClick(one<QAbstractButton>(s, "addAccount"), Qt::LeftButton);
    settleUi();
    // Adding another account signs the old one out first: the page's data is cleared and the
    // bridge forgets the account, so no hint is left for the sign-in URL.
    EXPECT_EQ(page->clears, 1);
    EXPECT_FALSE(bridge->account());
    EXPECT_EQ(page->loads.last().toString(), GeminiBridge::signInURL().toString())
        << "signed out, the sign-in page without a hint";

    // Set by hand, because pageSays always puts the page on Gemini's host with no email field, and
    // this state belongs to Google's sign-in page.
    page->host = "accounts.google.com";
    page->emailField = true;
    page->hasInput = false;
    page->text = "couldn't find your google account";
    await(bridge->refresh());
    settleUi();
    EXPECT_EQ(s.bannerText(), "Google has no account for that email.");
    screenshot(s, "gemini-connect-noaccount");
    QTest::mouseClick(one<QAbstractButton>(s, "createAccount"), Qt::LeftButton);
    settleUi();
    EXPECT_EQ(page->loads.last(), GeminiBridge::signUpURL());
    EXPECT_EQ(s.bannerText(), "Make your Google account below. When it's done, Vantorell signs you in.");

    // Closing resets the step, so the banner is gone next time.
    QTest::mouseClick(one<QAbstractButton>(s, "notNow"), Qt::LeftButton);
    // The button only reports through the callback, so the test hides the sheet itself to reset
    // the step.
    EXPECT_EQ(dones, 1);
    s.hide();
    EXPECT_EQ(bridge->signInStep(), GeminiBridge::SignInStep::start);

    bridge->setAccount(GeminiBridge::Account{"Google account", ""});
    // The sheet is hidden by now, yet its banner text still follows the bridge.
    pageSays(Status::ready());
    EXPECT_EQ(s.bannerText(), "Signed in. AI is on.");
}

} // namespace
