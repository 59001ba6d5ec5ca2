/*
 * Drives the account menu, the sign-in sheet and the Google setup sheet with mouse and key events,
 * on a real AppModel and fake account services. A test sets the fake's answers, the fake's signals
 * update the widgets, and the recorded calls together with the model's showingLogin tell what the
 * widgets did. To see a sheet while it is busy, a test sets hold, starts a request and later runs
 * the stored release, which lets the request finish. Some steps also save pictures in light and
 * dark colours.
 */
#include "Core/App/AppModel.h"
#include "Core/Library/LibraryStore.h"
#include "FakeAccountServices.h"
#include "Platform/Clock.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "Views/Accounts/AccountMenu.h"
#include "Views/Accounts/GoogleSetupSheet.h"
#include "Views/Accounts/LoginSheet.h"
#include "Views/KeyMonitor.h"
#include "Views/Style/AppPalette.h"
#include "Views/Style/ThemeStore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Deferred deletions are sent explicitly, because processEvents alone may leave them queued.
// Handling one event can post another, so this goes round three times; it is a fixed number, not a
// wait until nothing is left.
void settleUi()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Saves two pictures under the working directory: the name "account-menu" gives
// account-menu-light.png and account-menu-dark.png. Size and pending events are settled after the
// palette changes, so the grab shows the new colours.
void screenshot(QWidget& widget, const QString& name)
{
    const QString folder = QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    for (bool dark : {false, true}) {
        widget.setPalette(AppPalette::make(dark, ThemeStore::shared().theme()));
        widget.adjustSize();
        settleUi();
        const QString file = folder + QStringLiteral("/%1-%2.png").arg(name, dark ? "dark" : "light");
        EXPECT_TRUE(widget.grab().toImage().save(file)) << file.toStdString();
    }
    // An empty palette drops the widget's own colours, so it takes the inherited ones again for
    // the rest of the test.
    widget.setPalette(QPalette());
}

// Searches children at any depth by object name and type, and gives null unless both match. The
// object names in the widgets are therefore part of what these tests depend on. The default type
// suits buttons; labels and fields need theirs spelled out.
template <class T = QAbstractButton>
T* find(QWidget& root, const char* name)
{
    return root.findChild<T*>(QLatin1String(name));
}

// Gives each test its own temporary home, settings, clock, services, library and model. The model
// gets plain pointers to the library, the settings and the clock, so these have to outlive it.
class AccountViewsTest : public ::testing::Test {
protected:
    AccountViewsTest() : defaults(home.path() + QStringLiteral("/defaults.ini"))
    {
        library = std::make_unique<LibraryStore>(home.path() + QStringLiteral("/Library"));
        AppModel::Services services;
        services.defaults = &defaults;
        services.clock = &clock;
        services.loadSoundIndex = false;
        model = std::make_unique<AppModel>(library.get(), services);
    }
    ~AccountViewsTest() override
    {
        // A request still held at the end is resumed, so its coroutine does not stay suspended.
        // The exchange empties the slot before the call, so the same continuation cannot be run
        // again from there.
        if (accounts.release)
            std::exchange(accounts.release, nullptr)();
        // The model goes first because it was given a plain pointer to the library.
        model.reset();
        library.reset();
        settleUi();
    }

    // Has to stay ahead of the settings, whose path is built from it. Members are destroyed in
    // reverse order, so the directory is removed after the settings are gone.
    QTemporaryDir home;
    UserDefaults defaults;
    ManualClock clock;
    FakeAccountServices accounts;
    std::unique_ptr<LibraryStore> library;
    std::unique_ptr<AppModel> model;
};

// Catches the wrong form for the session, a singular "credit", and Sign Out that keeps the account.
TEST_F(AccountViewsTest, AccountMenuForms)
{
    AccountMenu menu(*model, accounts);
    menu.show();
    EXPECT_EQ(menu.labelText(), "Sign In");
    EXPECT_TRUE(menu.items().isEmpty());
    // Without a session there are no menu items, and the click asks for the login sheet instead.
    QTest::mouseClick(find(menu, "account"), Qt::LeftButton);
    EXPECT_TRUE(model->showingLogin());

    accounts.setSession(true);
    EXPECT_EQ(menu.labelText(), "Account");
    // A dash in this list stands for a separator.
    EXPECT_EQ(menu.items(), (QStringList{"-", "Sign Out"}));
    EXPECT_EQ(find(menu, "account")->toolTip(), "Your Vantorell account");
    // With an empty address the label stays "Account" and the address line is left out. The third
    // value is the credit count: 0 and 2 take the plural, 1 does not.
    accounts.setSummary(AccountServices::Summary{"", std::nullopt, 0, 1, 2});
    EXPECT_EQ(menu.labelText(), "Account");
    EXPECT_EQ(menu.items(), (QStringList{"0 credits", "-", "Sign Out"}));
    accounts.setSummary(AccountServices::Summary{"jane@example.com", std::nullopt, 1, 1, 2});
    // The button shows only the part before the "@"; the menu keeps the full address.
    EXPECT_EQ(menu.labelText(), "jane");
    EXPECT_EQ(find(menu, "account")->text(), "jane");
    EXPECT_EQ(menu.items(), (QStringList{"jane@example.com", "1 credit", "-", "Sign Out"}));
    screenshot(menu, "account-menu");
    accounts.setSummary(AccountServices::Summary{"jane@example.com", std::nullopt, 2, 1, 2});
    EXPECT_EQ(menu.items(), (QStringList{"jane@example.com", "2 credits", "-", "Sign Out"}));

    // Written straight to the field, so no signal is sent; it is there to see that signing out
    // clears it.
    accounts.google = "jane@example.com";
    menu.signOut();
    EXPECT_TRUE(accounts.calls.contains("signOut"));
    EXPECT_FALSE(accounts.googleEmail());
    EXPECT_EQ(menu.labelText(), "Sign In");
}

// Catches an account menu the keyboard could not open: Return on the focused account button
// (under the program's rule for Return) opens the menu, whose arrows and Return sign out.
TEST_F(AccountViewsTest, AccountMenuByKeys)
{
    ReturnKey::install();
    accounts.setSession(true);
    accounts.setSummary(AccountServices::Summary{"jane@example.com", std::nullopt, 1, 1, 2});
    AccountMenu menu(*model, accounts);
    menu.show();
    menu.activateWindow();
    // A widget has keyboard focus only in an active window, so the focus check below depends on
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&menu));
    QAbstractButton* button = find(menu, "account");
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(button->hasFocus());
    bool opened = false;
    // The key press on the button does not return while the menu is open, so the menu has to be
    // operated from a timer that is already running by then.
    QTimer walker;
    QObject::connect(&walker, &QTimer::timeout, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!popup || opened)
            return;
        // Set before the keys are sent, so a further tick during their handling does nothing.
        opened = true;
        // At most six steps down, so a menu without "Sign Out" ends the loop instead of circling
        // for good.
        for (int n = 0; n < 6 && !(popup->activeAction() && popup->activeAction()->text() == u"Sign Out"); ++n)
            QTest::keyClick(popup, Qt::Key_Down);
        // If the item was not reached the menu is closed, because the key press that opened it
        // would otherwise not return.
        if (popup->activeAction() && popup->activeAction()->text() == u"Sign Out")
            QTest::keyClick(popup, Qt::Key_Return);
        else
            popup->close();
    });
    walker.start(20);
    QTest::keyClick(button, Qt::Key_Return);
    walker.stop();
    EXPECT_TRUE(opened) << "no menu";
    EXPECT_TRUE(accounts.calls.contains("signOut"));
}

// Catches "Sign In" shown (and pressable) while the keyring has not yet said a session is stored.
TEST_F(AccountViewsTest, AccountMenuWaitsForTheKeyring)
{
    // Both fields are set before the menu is built, so it starts in this state and needs no
    // signal. A session exists, but the services do not vouch for it yet.
    accounts.known = false;
    accounts.session = true;
    AccountMenu menu(*model, accounts);
    menu.show();
    EXPECT_EQ(menu.labelText(), "");
    EXPECT_FALSE(find(menu, "account")->isEnabled());
    QTest::mouseClick(find(menu, "account"), Qt::LeftButton);
    EXPECT_FALSE(model->showingLogin());
    screenshot(menu, "account-menu-waiting");
    // The session was there all along, so the label goes from empty to "Account" without passing
    // through "Sign In".
    accounts.setKnown(true);
    EXPECT_EQ(menu.labelText(), "Account");
    EXPECT_TRUE(find(menu, "account")->isEnabled());
}

// Catches the "@" rule applied to Return, trimmed codes, and a close on a session that already was.
TEST_F(AccountViewsTest, LoginSheetEmailCode)
{
    LoginSheet sheet(*model, accounts);
    sheet.show();
    settleUi();
    EXPECT_TRUE(accounts.calls.contains("checkServer"));
    // The e-mail choice is hidden until the services report that e-mail sign-in is ready.
    EXPECT_TRUE(find(sheet, "withEmail")->isHidden());
    accounts.setEmailReady(true);
    EXPECT_FALSE(find(sheet, "withEmail")->isHidden());
    screenshot(sheet, "login-choose");
    QTest::mouseClick(find(sheet, "withEmail"), Qt::LeftButton);
    EXPECT_EQ(sheet.step(), LoginSheet::Step::email);

    auto* email = find<QLineEdit>(sheet, "email");
    QTest::keyClicks(email, "abc");
    EXPECT_FALSE(find(sheet, "sendCode")->isEnabled());
    // The reply holds a problem and a code. A problem is shown and keeps the step, while a reply
    // without one moves on to the code step.
    accounts.codeAnswer = {QStringLiteral("Couldn't send the code."), std::nullopt};
    QTest::keyClick(email, Qt::Key_Return);
    EXPECT_EQ(accounts.calls.count("code"), 1) << "Return sends without the @ test";
    EXPECT_EQ(sheet.problem(), "Couldn't send the code.");
    EXPECT_EQ(sheet.step(), LoginSheet::Step::email);
    screenshot(sheet, "login-email-problem");

    // The address is trimmed for the request only. The field keeps the blanks and the tab, and the
    // "sent to" line repeats the text as typed.
    email->setText("  jane@example.com\t");
    EXPECT_TRUE(find(sheet, "sendCode")->isEnabled());
    accounts.codeAnswer = {std::nullopt, QStringLiteral("123456")};
    QTest::mouseClick(find(sheet, "sendCode"), Qt::LeftButton);
    EXPECT_EQ(accounts.lastEmail, "jane@example.com");
    EXPECT_EQ(sheet.step(), LoginSheet::Step::code);
    EXPECT_EQ(find<QLabel>(sheet, "sentTo")->text(), "We sent a six-digit code to   jane@example.com\t.");
    EXPECT_EQ(find<QLineEdit>(sheet, "code")->text(), "123456");
    // A code in the reply is filled in, and the line otherwise used for problems explains why,
    // although nothing failed.
    EXPECT_EQ(sheet.problem(), "Test mode: no email is sent yet, so the code was filled in.");
    EXPECT_TRUE(find(sheet, "signIn")->isEnabled());
    screenshot(sheet, "login-code");

    auto* code = find<QLineEdit>(sheet, "code");
    // Only the length counts: five digits leave the button off, six letters turn it on, and " 1234
    // " with its blanks is also six long and is sent unchanged.
    code->setText("12345");
    EXPECT_FALSE(find(sheet, "signIn")->isEnabled());
    code->setText("abcdef");
    EXPECT_TRUE(find(sheet, "signIn")->isEnabled());
    code->setText(" 1234 ");
    accounts.signInAnswer = QStringLiteral("That sign-in didn't work. Try again.");
    QTest::keyClick(code, Qt::Key_Return);
    EXPECT_EQ(accounts.lastBody, (QMap<QString, QString>{{"provider", "email"}, {"email", "jane@example.com"}, {"code", " 1234 "}}));
    EXPECT_EQ(sheet.problem(), "That sign-in didn't work. Try again.");
    EXPECT_EQ(code->text(), " 1234 ");

    // Busy: nothing reacts, the close button included.
    accounts.hold = true;
    accounts.signInAnswer.reset();
    accounts.openSessionOnSignIn = true;
    // Set by hand, because this sheet was not opened through the menu. The click on the disabled
    // close button needs a true value that it could wrongly clear.
    model->setShowingLogin(true);
    QTest::mouseClick(find(sheet, "signIn"), Qt::LeftButton);
    EXPECT_TRUE(sheet.busy());
    EXPECT_FALSE(sheet.problem()) << "the old line goes before the next attempt";
    EXPECT_FALSE(find(sheet, "close")->isEnabled());
    QTest::mouseClick(find(sheet, "close"), Qt::LeftButton);
    EXPECT_TRUE(model->showingLogin());
    // Switched off first, so later requests answer at once. Running the continuation then opens
    // the session, which closes the sheet.
    accounts.hold = false;
    std::exchange(accounts.release, nullptr)();
    EXPECT_FALSE(model->showingLogin()) << "a new session closes the sheet";

    // Going back to the address drops the old code but keeps the address as typed, and so does the
    // step back to the choice.
    QTest::mouseClick(find(sheet, "differentEmail"), Qt::LeftButton);
    EXPECT_EQ(sheet.step(), LoginSheet::Step::email);
    EXPECT_EQ(code->text(), "");
    EXPECT_EQ(email->text(), "  jane@example.com\t");
    QTest::mouseClick(find(sheet, "back"), Qt::LeftButton);
    EXPECT_EQ(sheet.step(), LoginSheet::Step::choose);
    EXPECT_EQ(email->text(), "  jane@example.com\t");
}

// Catches Return pressing the dialog's default button ("Back") instead of the focused button or
// the step's own action, and Escape closing the sheet under a running request.
TEST_F(AccountViewsTest, LoginSheetReturnAndEscapeInItsDialog)
{
    // Set before the sheet is built, so the e-mail choice is there from the start. The failing
    // answer keeps the sheet on the e-mail step, which gives both rounds of the first loop the
    // same starting point.
    accounts.email = true;
    accounts.codeAnswer = {QStringLiteral("Couldn't send the code."), std::nullopt};
    QDialog dialog(nullptr, Qt::Sheet);
    auto* layout = new QVBoxLayout(&dialog);
    auto* sheet = new LoginSheet(*model, accounts, &dialog);
    layout->addWidget(sheet);
    dialog.show();
    settleUi();
    QTest::mouseClick(find(*sheet, "withEmail"), Qt::LeftButton);
    find<QLineEdit>(*sheet, "email")->setText("jane@example.com");

    // Where the focus is when Return is pressed; each time one code request and the step stays.
    for (const char* focus : {"sendCode", "email"}) {
        QWidget* target = find<QWidget>(*sheet, focus);
        target->setFocus();
        // Counted afresh in each round, so that Return handled by both the focused widget and the
        // dialog would show as two requests.
        const qsizetype before = accounts.calls.count("code");
        QTest::keyClick(target, Qt::Key_Return);
        settleUi();
        EXPECT_EQ(accounts.calls.count("code"), before + 1) << focus;
        EXPECT_EQ(sheet->step(), LoginSheet::Step::email) << focus;
    }
    // Return and Space on the focused "Back" press it, as a click does, and send nothing.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        QWidget* back = find<QWidget>(*sheet, "back");
        back->setFocus();
        QTest::keyClick(back, key);
        settleUi();
        // The two requests come from the two rounds above; pressing "Back" must not add a third.
        EXPECT_EQ(accounts.calls.count("code"), 2);
        EXPECT_EQ(sheet->step(), LoginSheet::Step::choose);
        // Returns to the e-mail step, where the next round and the steps after the loop begin.
        QTest::mouseClick(find(*sheet, "withEmail"), Qt::LeftButton);
    }

    // Return on the e-mail field sends without the "@" test.
    auto* email = find<QLineEdit>(*sheet, "email");
    email->setText("abc");
    QTest::keyClick(email, Qt::Key_Return);
    EXPECT_EQ(accounts.lastEmail, "abc");

    // The next Return starts a request that stays open, which makes the sheet busy while the
    // dialog gets its keys.
    accounts.hold = true;
    QTest::keyClick(email, Qt::Key_Return);
    ASSERT_TRUE(sheet->busy());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible()) << "Escape while the request runs";
    // Two requests from the loop, one for "abc" and the held one make four; Return on the busy
    // dialog must not make a fifth.
    EXPECT_EQ(accounts.calls.count("code"), 4);
    accounts.hold = false;
    std::exchange(accounts.release, nullptr)();
    EXPECT_FALSE(sheet->busy());
    // Sent to the field and not to the dialog, so Escape also has to work from where the user
    // types.
    QTest::keyClick(find<QLineEdit>(*sheet, "email"), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible()) << "Escape closes the sheet that waits for nothing";
}

// Catches Return in the field saving the ID twice and starting two sign-ins.
TEST_F(AccountViewsTest, GoogleSetupReturnSavesOnce)
{
    int dismissed = 0;
    GoogleSetupSheet sheet(accounts, [&] { ++dismissed; });
    sheet.show();
    auto* field = find<QLineEdit>(sheet, "clientID");
    field->setText("1234567890-abcdef.apps.googleusercontent.com");
    QTest::keyClick(field, Qt::Key_Return);
    // Lets queued events arrive before the counts are taken, so a second save that comes late is
    // seen too.
    settleUi();
    EXPECT_EQ(accounts.savedIDs.size(), 1);
    EXPECT_EQ(accounts.calls.count("google(0)"), 1);
    EXPECT_EQ(dismissed, 1);
}

// Catches the sheet closing for a session that existed before it opened, and Google's sentence.
TEST_F(AccountViewsTest, LoginSheetGoogle)
{
    // Set before the sheet exists, so this session is not news to it.
    accounts.session = true;
    LoginSheet sheet(*model, accounts);
    sheet.show();
    model->setShowingLogin(true);
    accounts.googleAnswer = QStringLiteral("Google sign-in failed.");
    QTest::mouseClick(find(sheet, "google"), Qt::LeftButton);
    EXPECT_EQ(accounts.calls.last(), "google(0)");
    EXPECT_EQ(sheet.problem(), "Google sign-in failed.");
    accounts.googleAnswer.reset();
    // The fake's setSession returns early when the value is unchanged, so no session signal is
    // sent and the sheet has no new session to close for.
    accounts.openSessionOnSignIn = true;
    QTest::mouseClick(find(sheet, "google"), Qt::LeftButton);
    EXPECT_FALSE(sheet.problem());
    EXPECT_TRUE(model->showingLogin()) << "the session was there before; only the close button closes";
    QTest::mouseClick(find(sheet, "close"), Qt::LeftButton);
    EXPECT_FALSE(model->showingLogin());
}

// Catches the warning rules, Paste that trims, and Save that keeps the sheet or skips the sign-in.
TEST_F(AccountViewsTest, GoogleSetupSheet)
{
    RecordingWorkspace workspace;
    // Pages that the sheet opens through the shared workspace are recorded here and do not reach a
    // browser.
    Workspace::setShared(&workspace);
    int dismissed = 0;
    GoogleSetupSheet sheet(accounts, [&] { ++dismissed; });
    sheet.show();
    settleUi();
    const QString id = "1234567890-abcdef.apps.googleusercontent.com";
    // Each row holds the text, whether a warning shows and whether Save is on. Empty text gives
    // neither, but blanks alone already warn. A blank inside the ID or a missing ending is wrong,
    // while blanks and line breaks around a good ID are accepted.
    const std::tuple<QString, bool, bool> cases[] = {
        {"", false, false},
        {"   ", true, false},
        {"1234 567.apps.googleusercontent.com", true, false},
        {"1234567890-abcdef", true, false},
        {" " + id + "\n", false, true},
    };
    for (const auto& [text, warning, enabled] : cases) {
        sheet.setClientID(text);
        EXPECT_EQ(sheet.warningShown(), warning) << text.toStdString();
        EXPECT_EQ(find(sheet, "save")->isEnabled(), enabled) << text.toStdString();
    }
    // The note says where this program reads the file, not a macOS bundle's Resources folder.
    EXPECT_EQ(find<QLabel>(sheet, "shipNote")->text(),
              "To ship this in the app for everyone, put the ID in resources/GoogleClientID.txt of the source and "
              "rebuild. Vantorell reads GoogleClientID.txt beside its program or in ../share/vantorell.");
    sheet.setClientID("wrong");
    screenshot(sheet, "google-setup-warning");
    // Return must obey the same rule as the Save button: a wrong ID is neither saved nor does it
    // dismiss the sheet.
    QTest::keyClick(find<QLineEdit>(sheet, "clientID"), Qt::Key_Return);
    EXPECT_TRUE(accounts.savedIDs.isEmpty());
    EXPECT_EQ(dismissed, 0);

    QApplication::clipboard()->setText(id + "\n");
    QTest::mouseClick(find(sheet, "paste"), Qt::LeftButton);
    EXPECT_EQ(sheet.clientID(), id + "\n") << "pasted exactly";
    EXPECT_TRUE(find(sheet, "save")->isEnabled());
    screenshot(sheet, "google-setup");

    QTest::mouseClick(find(sheet, "step2"), Qt::LeftButton);
    QTest::mouseClick(find(sheet, "copyBundle"), Qt::LeftButton);
    // The clipboard held the pasted ID until now, so a match shows that the button really copied.
    EXPECT_EQ(QApplication::clipboard()->text(), GoogleSetupSheet::bundleIdentifier());

    accounts.saveResult = false;
    QTest::mouseClick(find(sheet, "save"), Qt::LeftButton);
    EXPECT_EQ(dismissed, 0) << "a save that fails keeps the sheet";
    accounts.saveResult = true;
    QTest::mouseClick(find(sheet, "save"), Qt::LeftButton);
    // The text reaches the services untrimmed, line break included. The fake trims it only to
    // judge it, so the save succeeds.
    EXPECT_EQ(accounts.savedIDs.last(), id + "\n");
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(accounts.calls.last(), "google(0)");

    // Cancel runs the same callback as a successful save. Here the callback only counts, so the
    // sheet is still there to be clicked.
    QTest::mouseClick(find(sheet, "cancel"), Qt::LeftButton);
    EXPECT_EQ(dismissed, 2);
    // The recorder is a local object, so the shared pointer is cleared before it goes out of
    // scope.
    Workspace::setShared(nullptr);
}

} // namespace
