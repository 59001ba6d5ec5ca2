// The login sheet and the account button in the program's own window, over the real app model,
// its account services and its browser sign-in, with a browser stand-in that never answers.
#include "Core/Accounts/AccountHosts.h"
#include "Core/Accounts/GoogleConfig.h"
#include "Core/App/AppModel.h"
#include "Core/Library/LibraryStore.h"
#include "FakeAccountServices.h"
#include "Platform/Clock.h"
#include "Platform/SecretStore.h"
#include "Platform/UserDefaults.h"
#include "Platform/WebAuthenticator.h"
#include "Views/Accounts/AccountMenu.h"
#include "Views/Accounts/LoginSheet.h"
#include "Views/ContentView.h"
#include "Views/MainWindow.h"
#include "Views/Style/AppPalette.h"
#include "Views/Style/ThemeStore.h"
#include "Views/ViewKit.h"
#include "support/FakeHttpServer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

void settleUi()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

class SignInWindowTest : public ::testing::Test {
protected:
    SignInWindowTest() : defaults(home.path() + QStringLiteral("/defaults.ini"))
    {
        cloud.on("GET", "/health", FakeHttpServer::Response::json(R"({"emailReady":true})"));
        AccountHosts::current().cloudBase = cloud.url("/");
        AccountHosts::current().googleToken = cloud.url("/token");
        defaults.setString(QStringLiteral("googleClientID"), QStringLiteral("1234567890-abcdef") + GoogleConfig::clientIDSuffix);
        library = std::make_unique<LibraryStore>(home.path() + QStringLiteral("/Library"));
        AppModel::Services services;
        services.defaults = &defaults;
        services.clock = &clock;
        services.secrets = &secrets;
        services.loadSoundIndex = false;
        // A browser that opens every page (unless browserOpens is false) and never sends the
        // sign-in back.
        services.googleBrowser.openBrowser = [this](const QUrl& page) {
            if (!browserOpens)
                return false;
            opened << page;
            return true;
        };
        services.googleBrowser.registerScheme = [](const QString&) {};
        services.googleBrowser.serverName = home.path() + QStringLiteral("/signin");
        model = std::make_unique<AppModel>(library.get(), services);
    }
    ~SignInWindowTest() override
    {
        window.reset();
        settleUi();
        model.reset();
        library.reset();
        QTest::qWait(20);
        settleUi();
        AccountHosts::current() = AccountHosts::defaults();
    }

    MainWindow& makeWindow(ContentView::Hooks hooks = {})
    {
        content = new ContentView(*model, std::move(hooks));
        window = std::make_unique<MainWindow>(*model, content);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        settleUi();
        return *window;
    }

    QDialog* openLogin()
    {
        model->setShowingLogin(true);
        settleUi();
        QDialog* dialog = content->sheet(ContentView::Sheet::login);
        if (!dialog)
            return nullptr;
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
        settleUi();
        return dialog;
    }

    // A key as the user presses it: to the widget that has the keyboard focus.
    static void press(Qt::Key key)
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus) << "nothing has the focus";
        QTest::keyClick(focus, key);
        settleUi();
    }

    // Text as the user types it: to the widget with the keyboard focus, else to the active window,
    // where it goes nowhere.
    static void type(const QString& text)
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        ASSERT_TRUE(target) << "no window is active";
        QTest::keyClicks(target, text);
        settleUi();
    }

    // The login sheet as the user opens it: a click on the toolbar's "Sign In".
    QDialog* clickSignIn()
    {
        auto* account = window->findChild<QAbstractButton*>(QStringLiteral("account"));
        EXPECT_TRUE(account);
        if (!account || !QTest::qWaitFor([&] { return account->isEnabled(); }, 60000))
            return nullptr;
        EXPECT_EQ(account->text(), QStringLiteral("Sign In"));
        QTest::mouseClick(account, Qt::LeftButton);
        settleUi();
        QDialog* dialog = content->sheet(ContentView::Sheet::login);
        EXPECT_TRUE(dialog && QTest::qWaitForWindowActive(dialog, 60000)) << "the login sheet is not active";
        settleUi();
        return dialog;
    }

    // The setup sheet, once it is shown and active.
    QDialog* shownSetup()
    {
        QDialog* setup = content->sheet(ContentView::Sheet::googleSetup);
        EXPECT_TRUE(setup && QTest::qWaitForWindowActive(setup, 60000)) << "the setup sheet is not active";
        settleUi();
        return setup;
    }

    static QString problemLine(QDialog& dialog)
    {
        auto* line = dialog.findChild<SymbolLabel*>(QStringLiteral("problem"));
        return line && line->isVisible() ? line->text() : QString();
    }

    // How far the footer's bottom is from the sheet's bottom edge.
    static int bottomPadding(QDialog& dialog)
    {
        for (auto* label : dialog.findChildren<QLabel*>())
            if (label->text() == QStringLiteral("Vantorell never sees your password."))
                return dialog.height() - label->mapTo(&dialog, QPoint(0, label->height())).y();
        ADD_FAILURE() << "no footer";
        return -1;
    }

    static void screenshot(QDialog& dialog, const QString& name)
    {
        const QString folder = QDir::currentPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        for (bool dark : {false, true}) {
            dialog.setPalette(AppPalette::make(dark, ThemeStore::shared().theme()));
            settleUi();
            const QString file = folder + QStringLiteral("/login-%1-%2.png").arg(name, dark ? "dark" : "light");
            EXPECT_TRUE(dialog.grab().toImage().save(file)) << file.toStdString();
        }
        dialog.setPalette(QPalette());
        settleUi();
    }

    QTemporaryDir home;
    UserDefaults defaults;
    ManualClock clock;
    MemorySecretStore secrets;
    FakeHttpServer cloud;
    QList<QUrl> opened;
    bool browserOpens = true;
    std::unique_ptr<LibraryStore> library;
    std::unique_ptr<AppModel> model;
    ContentView* content = nullptr;
    std::unique_ptr<MainWindow> window;
};

// Catches Return on the freshly opened sheet closing it (the close button had the focus), and a
// Google sign-in whose browser never answers trapping the user: Escape, Cancel and the wait's
// limit each end it, and the sheet keeps its padding while it waits.
TEST_F(SignInWindowTest, LoginSheetNeverTrapsTheUser)
{
    makeWindow();
    QDialog* dialog = openLogin();
    ASSERT_TRUE(dialog);
    auto* sheet = dialog->findChild<LoginSheet*>();
    ASSERT_TRUE(sheet);
    const int padding = bottomPadding(*dialog);
    EXPECT_EQ(padding, 22);
    screenshot(*dialog, "choose");

    // Return on the sheet as it opens: the first action, Google, starts; the sheet stays.
    press(Qt::Key_Return);
    ASSERT_TRUE(model->showingLogin()) << "Return closed the sheet";
    ASSERT_EQ(opened.size(), 1);
    ASSERT_TRUE(sheet->busy());
    EXPECT_TRUE(sheet->showsBrowserWait());
    auto* cancel = dialog->findChild<QAbstractButton*>(QStringLiteral("cancelBrowser"));
    ASSERT_TRUE(cancel);
    EXPECT_TRUE(cancel->isVisible() && cancel->isEnabled());
    EXPECT_FALSE(dialog->findChild<QAbstractButton*>(QStringLiteral("close"))->isEnabled());
    EXPECT_EQ(bottomPadding(*dialog), padding) << "the layout moved while busy";
    screenshot(*dialog, "browser-wait");

    // Escape ends the wait as a cancel: no line, the sheet open and ready again.
    press(Qt::Key_Escape);
    EXPECT_FALSE(sheet->busy());
    EXPECT_FALSE(sheet->problem());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(model->showingLogin());
    EXPECT_FALSE(model->isSigningIn());
    EXPECT_FALSE(model->googleAuthenticator().isWaiting());

    // The visible Cancel does the same.
    press(Qt::Key_Return);
    ASSERT_EQ(opened.size(), 2);
    ASSERT_TRUE(sheet->showsBrowserWait());
    QTest::mouseClick(cancel, Qt::LeftButton);
    settleUi();
    EXPECT_FALSE(sheet->busy());
    EXPECT_FALSE(sheet->problem());

    // A wait left alone ends at its limit with a sentence.
    press(Qt::Key_Return);
    ASSERT_EQ(opened.size(), 3);
    ASSERT_TRUE(sheet->busy());
    clock.advance(SystemWebAuthenticator::waitLimitMs - 1);
    settleUi();
    EXPECT_TRUE(sheet->busy());
    clock.advance(1);
    settleUi();
    EXPECT_FALSE(sheet->busy());
    EXPECT_EQ(sheet->problem(), WebAuthenticator::NotFinished().sentence());
    EXPECT_EQ(bottomPadding(*dialog), padding);
    screenshot(*dialog, "not-finished");

    // Escape now closes the sheet that waits for nothing.
    press(Qt::Key_Escape);
    EXPECT_FALSE(model->showingLogin());
}

// Catches a Google sign-in started by the setup sheet's "Save and Sign In" that the login sheet
// under it neither showed nor let the user leave: no wait, no Cancel, and "Continue with Google"
// doing nothing at all until the wait's limit.
TEST_F(SignInWindowTest, ASignInStartedByTheSetupSheetShowsItsWait)
{
    defaults.remove(QStringLiteral("googleClientID"));
    makeWindow();
    QDialog* dialog = openLogin();
    ASSERT_TRUE(dialog);
    auto* sheet = dialog->findChild<LoginSheet*>();
    auto* google = dialog->findChild<QAbstractButton*>(QStringLiteral("google"));
    auto* cancel = dialog->findChild<QAbstractButton*>(QStringLiteral("cancelBrowser"));
    ASSERT_TRUE(sheet && google && cancel);

    // Without a client ID, "Continue with Google" asks for the setup sheet.
    QTest::mouseClick(google, Qt::LeftButton);
    settleUi();
    ASSERT_TRUE(model->showingGoogleSetup());
    QDialog* setup = content->sheet(ContentView::Sheet::googleSetup);
    ASSERT_TRUE(setup);
    ASSERT_TRUE(QTest::qWaitForWindowActive(setup));
    auto* field = setup->findChild<QLineEdit*>(QStringLiteral("clientID"));
    ASSERT_TRUE(field);
    QTest::keyClicks(field, QStringLiteral("1234567890-abcdef") + GoogleConfig::clientIDSuffix);
    QTest::mouseClick(setup->findChild<QAbstractButton*>(QStringLiteral("save")), Qt::LeftButton);
    settleUi();
    ASSERT_FALSE(model->showingGoogleSetup());
    ASSERT_EQ(opened.size(), 1) << "the sign-in did not start";
    ASSERT_TRUE(model->isSigningIn());
    // The user comes back to the login sheet.
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    settleUi();

    // The login sheet shows the wait with its Cancel, as for a sign-in it started itself.
    EXPECT_TRUE(sheet->showsBrowserWait());
    EXPECT_TRUE(cancel->isVisible() && cancel->isEnabled());
    EXPECT_FALSE(google->isVisible());
    EXPECT_FALSE(dialog->findChild<QAbstractButton*>(QStringLiteral("close"))->isEnabled());
    screenshot(*dialog, "setup-wait");

    // Escape ends it as a cancel, with no line; the sheet stays open.
    press(Qt::Key_Escape);
    EXPECT_FALSE(model->isSigningIn());
    EXPECT_FALSE(sheet->showsBrowserWait());
    EXPECT_FALSE(sheet->problem());
    EXPECT_TRUE(model->showingLogin());
    EXPECT_TRUE(google->isVisible() && google->isEnabled());

    // "Continue with Google" then signs in with the saved ID, and its Cancel ends the wait.
    QTest::mouseClick(google, Qt::LeftButton);
    settleUi();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_FALSE(model->showingGoogleSetup());
    ASSERT_TRUE(sheet->showsBrowserWait());
    QTest::mouseClick(cancel, Qt::LeftButton);
    settleUi();
    EXPECT_FALSE(model->isSigningIn());
    EXPECT_FALSE(sheet->busy());
}

// Catches the setup sheet opening with no focus, so that a Client ID typed at once went nowhere;
// opened from the toolbar's "Sign In" and the login sheet's Return, as a user opens it.
TEST_F(SignInWindowTest, SetupSheetTakesTheClientIDAtOnce)
{
    defaults.remove(QStringLiteral("googleClientID"));
    makeWindow();
    QDialog* login = clickSignIn();
    ASSERT_TRUE(login);
    press(Qt::Key_Return); // "Continue with Google" without a client ID asks for the setup sheet
    ASSERT_TRUE(model->showingGoogleSetup());
    QDialog* setup = shownSetup();
    ASSERT_TRUE(setup);
    auto* field = setup->findChild<QLineEdit*>(QStringLiteral("clientID"));
    ASSERT_TRUE(field);

    const QString id = QStringLiteral("1234567890-abcdef") + GoogleConfig::clientIDSuffix;
    type(id);
    EXPECT_EQ(field->text(), id);
    EXPECT_EQ(QApplication::focusWidget(), field);
    // Return then saves it and signs in.
    press(Qt::Key_Return);
    EXPECT_FALSE(model->showingGoogleSetup());
    EXPECT_EQ(GoogleConfig::clientID(defaults), id);
    EXPECT_EQ(opened.size(), 1);
    // The browser never answers: the wait ends as the login sheet's Cancel ends it.
    model->googleAuthenticator().cancel();
    settleUi();
    EXPECT_FALSE(model->isSigningIn());
}

// Catches a sign-in started by the setup sheet's "Save and Sign In" that failed without a word
// when no browser could open, while the same failure started from the login sheet said why: both
// now show the same sentence in the login sheet, and with the login sheet closed the window says it.
TEST_F(SignInWindowTest, ABrowserThatCannotOpenIsSaidWhoeverStartedTheSignIn)
{
    const QString sentence = QStringLiteral("The sign-in didn't complete: the sign-in window couldn't open.");
    browserOpens = false;
    makeWindow();
    QDialog* login = clickSignIn();
    ASSERT_TRUE(login);
    auto* sheet = login->findChild<LoginSheet*>();
    ASSERT_TRUE(sheet);

    // From the login sheet, with a client ID.
    press(Qt::Key_Return);
    EXPECT_FALSE(model->isSigningIn());
    EXPECT_EQ(problemLine(*login), sentence);

    // From the setup sheet: the login sheet's Return asks for it, and its line goes.
    defaults.remove(QStringLiteral("googleClientID"));
    press(Qt::Key_Return);
    ASSERT_TRUE(model->showingGoogleSetup());
    EXPECT_EQ(problemLine(*login), QString());
    QDialog* setup = shownSetup();
    ASSERT_TRUE(setup);
    QTest::keyClicks(setup->findChild<QLineEdit*>(QStringLiteral("clientID")),
                     QStringLiteral("1234567890-abcdef") + GoogleConfig::clientIDSuffix);
    QTest::mouseClick(setup->findChild<QAbstractButton*>(QStringLiteral("save")), Qt::LeftButton);
    settleUi();
    EXPECT_FALSE(model->showingGoogleSetup());
    EXPECT_FALSE(model->isSigningIn());
    EXPECT_TRUE(model->showingLogin());
    EXPECT_EQ(problemLine(*login), sentence);
    EXPECT_EQ(sheet->problem(), sentence);
    EXPECT_FALSE(model->notice()) << "said twice";
    screenshot(*login, "browser-failed");

    // The setup sheet's sign-in after the login sheet was closed under it: the window says it.
    defaults.remove(QStringLiteral("googleClientID"));
    login->activateWindow(); // the user comes back to the login sheet
    ASSERT_TRUE(QTest::qWaitForWindowActive(login, 60000));
    settleUi();
    press(Qt::Key_Return);
    setup = shownSetup();
    ASSERT_TRUE(setup);
    QTest::mouseClick(login->findChild<QAbstractButton*>(QStringLiteral("close")), Qt::LeftButton);
    settleUi();
    ASSERT_FALSE(model->showingLogin());
    QTest::keyClicks(setup->findChild<QLineEdit*>(QStringLiteral("clientID")),
                     QStringLiteral("1234567890-abcdef") + GoogleConfig::clientIDSuffix);
    QTest::mouseClick(setup->findChild<QAbstractButton*>(QStringLiteral("save")), Qt::LeftButton);
    settleUi();
    ASSERT_TRUE(model->notice());
    EXPECT_EQ(model->notice()->text, sentence);
    EXPECT_TRUE(model->notice()->isError);
}

// Catches the e-mail steps' padding lost while a request runs, and shows each step.
TEST_F(SignInWindowTest, LoginSheetStepsKeepTheirLayout)
{
    cloud.on("POST", "/v1/email/start", FakeHttpServer::Response::json(R"({"testCode":"123456"})").withDelay(300));
    makeWindow();
    QDialog* dialog = openLogin();
    ASSERT_TRUE(dialog);
    auto* sheet = dialog->findChild<LoginSheet*>();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* withEmail = dialog->findChild<QAbstractButton*>(QStringLiteral("withEmail"));
        return withEmail && withEmail->isVisible();
    }, 60000));
    const int padding = bottomPadding(*dialog);
    QTest::mouseClick(dialog->findChild<QAbstractButton*>(QStringLiteral("withEmail")), Qt::LeftButton);
    settleUi();
    ASSERT_EQ(sheet->step(), LoginSheet::Step::email);
    EXPECT_EQ(QApplication::focusWidget(), dialog->findChild<QLineEdit*>(QStringLiteral("email")));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("jane@example.com"));
    screenshot(*dialog, "email");
    // Only posted events (the busy sheet's layout) are handled: the fake server answers from the
    // event loop, so the request is still running whatever the machine's load.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(sheet->busy());
    EXPECT_EQ(bottomPadding(*dialog), padding) << "the layout moved while busy";
    screenshot(*dialog, "email-busy");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->busy(); }, 60000));
    settleUi();
    EXPECT_EQ(sheet->step(), LoginSheet::Step::code);
    EXPECT_EQ(bottomPadding(*dialog), padding);
    screenshot(*dialog, "code");
}

// Catches the toolbar items moving left when the account button turns from its neutral symbol
// into "Sign In" as the keyring answers.
TEST_F(SignInWindowTest, ToolbarKeepsItsPlacesWhenTheKeyringAnswers)
{
    FakeAccountServices accounts;
    accounts.known = false;
    ContentView::Hooks hooks;
    hooks.makeAccountMenu = [&](QWidget* parent) { return new AccountMenu(*model, accounts, parent); };
    MainWindow& shown = makeWindow(std::move(hooks));
    QToolButton* add = nullptr;
    for (auto* button : shown.findChildren<QToolButton*>())
        if (button->text() == QStringLiteral("Add Files") && button->isVisible())
            add = button;
    ASSERT_TRUE(add);
    const auto place = [&] {
        settleUi();
        return add->mapTo(&shown, QPoint(0, 0));
    };
    const QPoint before = place();
    accounts.setKnown(true);
    const QPoint after = place();
    EXPECT_EQ(after, before) << "Add Files moved by " << after.x() - before.x() << " px";
    EXPECT_EQ(shown.findChild<QAbstractButton*>(QStringLiteral("account"))->text(), "Sign In");
}

} // namespace
