#include "AI/Gemini/FakePageHost.h"
#include "Core/Accounts/AccountHosts.h"
#include "Core/Accounts/GoogleConfig.h"
#include "Core/Editor/EditorModel.h"
#include "Platform/AudioOutput.h"
#include "Platform/AudioPlayer.h"
#include "Platform/Workspace.h"
#include "Views/Accounts/GoogleSetupSheet.h"
#include "Views/Accounts/LoginSheet.h"
#include "Views/ContentView.h"
#include "Views/FocusRules.h"
#include "Views/KeyMonitor.h"
#include "Views/MainWindow.h"
#include "Views/Window/LibraryFixture.h"
#include "Views/Window/WindowHelpers.h"
#include "support/FakeHttpServer.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

// The desktop's convention in the program's dialogs, sheets and file dialogs, with real key
// events over the real main window: Return and Space press the focused button, Return in a field
// presses the sheet's default button, and "Cancel" or "Not Now" store nothing. In the main window
// Space still plays and presses no control.

namespace {

using Sheet = ContentView::Sheet;
using WindowHelpers::key;

const QString clientID = QStringLiteral("1234567890-abcdef") + GoogleConfig::clientIDSuffix;

void settle()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

const char* keyName(int code)
{
    return code == Qt::Key_Space ? "Space" : code == Qt::Key_Return ? "Return" : "Escape";
}

// Presses Tab in the active window until target has the focus; false when it never comes.
bool tabTo(QWidget* target)
{
    for (int n = 0; n < 60 && QApplication::focusWidget() != target; ++n) {
        QWidget* from = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        if (!from)
            return false;
        QTest::keyClick(from, Qt::Key_Tab);
    }
    return QApplication::focusWidget() == target;
}

// The main window over a library of two sounds, with its sheets over fakes: the Gemini page, the
// cloud service (which can send e-mail codes), the browser of the Google sign-in and the desktop.
class DialogKeysTest : public ::testing::Test {
protected:
    DialogKeysTest()
    {
        PageHost::setFactory([this] {
            auto made = std::make_unique<FakePageHost>();
            page = made.get();
            return made;
        });
        // Playback on a clock instead of a sound device.
        AudioPlayer::setDefaultOutputFactory([] { return std::make_unique<ClockAudioOutput>(Clock::system()); });
        cloud.on("GET", "/health", FakeHttpServer::Response::json(R"({"emailReady":true})"));
        f = std::make_unique<LibraryFixture::Model>(LibraryFixture::numbered(2), 1, LibraryStore::Opening::now,
                                                    [this](AppModel::Services& s) {
                                                        s.googleBrowser.openBrowser = [this](const QUrl& p) {
                                                            browser << p;
                                                            return true;
                                                        };
                                                        s.googleBrowser.registerScheme = [](const QString&) {};
                                                        s.googleBrowser.serverName = home.filePath("signin");
                                                    });
        AccountHosts::current().cloudBase = cloud.url("/");
        Workspace::setShared(&f->workspace);
        FocusRules::install(); // as the program's screens do
        window = std::make_unique<MainWindow>(*f->model, new ContentView(*f->model));
        window->show();
        window->activateWindow();
        ready = QTest::qWaitForWindowActive(window.get());
    }
    ~DialogKeysTest() override
    {
        for (Sheet s : {Sheet::login, Sheet::googleSetup, Sheet::gemini})
            setFlag(s, false);
        if (f->model->isSigningIn())
            f->model->googleAuthenticator().cancel();
        window.reset();
        settle();
        Workspace::setShared(nullptr);
        f.reset();
        PageHost::setFactory(nullptr);
        AudioPlayer::setDefaultOutputFactory(players);
        AccountHosts::current() = AccountHosts::defaults();
    }

    void setFlag(Sheet which, bool on)
    {
        if (which == Sheet::login)
            f->model->setShowingLogin(on);
        else if (which == Sheet::googleSetup)
            f->model->setShowingGoogleSetup(on);
        else
            f->model->setShowingGemini(on);
        settle();
    }
    bool showing(Sheet which) const
    {
        return which == Sheet::login         ? f->model->showingLogin()
               : which == Sheet::googleSetup ? f->model->showingGoogleSetup()
                                             : f->model->showingGemini();
    }
    QDialog* open(Sheet which)
    {
        setFlag(which, true);
        QDialog* dialog = window->content()->sheet(which);
        if (!dialog || !QTest::qWaitForWindowActive(dialog, 60000))
            return nullptr;
        settle();
        return dialog;
    }
    template <typename T = QWidget>
    T* in(Sheet which, const char* name) const
    {
        QDialog* dialog = window->content()->sheet(which);
        return dialog ? dialog->findChild<T*>(QLatin1String(name)) : nullptr;
    }
    QByteArray settingsFile() const
    {
        QFile file(f->dir.filePath(QStringLiteral("settings.ini")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    }

    AudioPlayer::OutputFactory players = AudioPlayer::defaultOutputFactory();
    QTemporaryDir home;
    FakePageHost* page = nullptr;
    qsizetype loads = 0; // the page's loads before the key
    FakeHttpServer cloud;
    QList<QUrl> browser;
    std::unique_ptr<LibraryFixture::Model> f;
    std::unique_ptr<MainWindow> window;
    bool ready = false;
};

// Catches the sheets' buttons that no key pressed (Space was taken from every button, Return from
// every button in a dialog) and Return on the setup sheet's "Cancel" saving the Client ID and
// signing in: each control is reached by Tab and pressed by its key, and only "Save and Sign In"
// (the focused button, or Return from the field) writes the settings.
TEST_F(DialogKeysTest, SheetButtonsArePressedByReturnAndSpace)
{
    ASSERT_TRUE(ready);
    const auto typeID = [this] { QTest::keyClicks(in(Sheet::googleSetup, "clientID"), clientID); };
    const auto showFailure = [this] {
        page->failure = QStringLiteral("net::ERR_CONNECTION_REFUSED");
        page->finish();
        settle();
    };
    const auto webPage = [this](int step) {
        return !f->workspace.webPages.empty() && f->workspace.webPages.back() == GoogleSetupSheet::consolePages()[step];
    };
    struct Row {
        Sheet sheet;
        const char* control;
        int key;
        std::function<void()> prepare; // after the sheet opened
        std::function<bool()> done;
        bool saves = false;
    };
    const Row rows[] = {
        {Sheet::gemini, "notNow", Qt::Key_Space, {}, [&] { return !showing(Sheet::gemini); }},
        {Sheet::gemini, "notNow", Qt::Key_Return, {}, [&] { return !showing(Sheet::gemini); }},
        {Sheet::gemini, "tryAgain", Qt::Key_Space, showFailure, [&] { return page->loads.size() > loads && showing(Sheet::gemini); }},
        {Sheet::gemini, "tryAgain", Qt::Key_Return, showFailure, [&] { return page->loads.size() > loads && showing(Sheet::gemini); }},
        {Sheet::googleSetup, "cancel", Qt::Key_Return, typeID, [&] { return !showing(Sheet::googleSetup); }},
        {Sheet::googleSetup, "cancel", Qt::Key_Space, typeID, [&] { return !showing(Sheet::googleSetup); }},
        {Sheet::googleSetup, "clientID", Qt::Key_Escape, typeID, [&] { return !showing(Sheet::googleSetup); }},
        {Sheet::googleSetup, "step1", Qt::Key_Space, typeID, [&] { return webPage(0) && showing(Sheet::googleSetup); }},
        {Sheet::googleSetup, "step2", Qt::Key_Return, typeID, [&] { return webPage(1) && showing(Sheet::googleSetup); }},
        {Sheet::googleSetup, "step3", Qt::Key_Space, typeID, [&] { return webPage(2) && showing(Sheet::googleSetup); }},
        {Sheet::googleSetup, "copyBundle", Qt::Key_Return, {},
         [&] { return QApplication::clipboard()->text() == GoogleSetupSheet::bundleIdentifier(); }},
        {Sheet::googleSetup, "paste", Qt::Key_Space, [] { QApplication::clipboard()->setText(clientID); },
         [&] { return in<QLineEdit>(Sheet::googleSetup, "clientID")->text() == clientID; }},
        {Sheet::googleSetup, "paste", Qt::Key_Return, [] { QApplication::clipboard()->setText(QStringLiteral("pasted")); },
         [&] { return in<QLineEdit>(Sheet::googleSetup, "clientID")->text() == QStringLiteral("pasted"); }},
        // The field keeps Space; its Return is the default button's.
        {Sheet::googleSetup, "clientID", Qt::Key_Space, typeID,
         [&] { return in<QLineEdit>(Sheet::googleSetup, "clientID")->text() == clientID + u' '; }},
        {Sheet::googleSetup, "clientID", Qt::Key_Return, typeID, [&] { return !showing(Sheet::googleSetup); }, true},
        {Sheet::googleSetup, "save", Qt::Key_Space, typeID, [&] { return !showing(Sheet::googleSetup); }, true},
        {Sheet::login, "close", Qt::Key_Return, {}, [&] { return !showing(Sheet::login); }},
        {Sheet::login, "close", Qt::Key_Space, {}, [&] { return !showing(Sheet::login); }},
        // Without a Client ID, Google asks for the setup sheet.
        {Sheet::login, "google", Qt::Key_Space, {}, [&] { return showing(Sheet::googleSetup); }},
        {Sheet::login, "withEmail", Qt::Key_Space, {},
         [&] { return in<LoginSheet>(Sheet::login, "")->step() == LoginSheet::Step::email; }},
        {Sheet::login, "back", Qt::Key_Return,
         [&] { in<QAbstractButton>(Sheet::login, "withEmail")->click(); },
         [&] { return in<LoginSheet>(Sheet::login, "")->step() == LoginSheet::Step::choose; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.control) + " by " + keyName(row.key));
        const QByteArray settings = settingsFile();
        browser.clear();
        QDialog* dialog = open(row.sheet);
        ASSERT_TRUE(dialog);
        if (row.sheet == Sheet::gemini) {
            EXPECT_EQ(QApplication::focusWidget(), in(Sheet::gemini, "notNow")) << "the sheet opens on Not Now";
        }
        if (row.sheet == Sheet::login) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return in(Sheet::login, "withEmail")->isVisible(); }, 60000));
        }
        if (row.prepare)
            row.prepare();
        QWidget* control = in(row.sheet, row.control);
        ASSERT_TRUE(control);
        ASSERT_TRUE(tabTo(control)) << "never reached by Tab";
        loads = page ? page->loads.size() : 0;
        key(row.key);
        settle();
        EXPECT_TRUE(QTest::qWaitFor(row.done, 60000)) << "the key did nothing";
        if (row.saves) {
            EXPECT_EQ(GoogleConfig::clientID(*f->defaults), clientID);
            EXPECT_TRUE(QTest::qWaitFor([&] { return browser.size() == 1; }, 60000)) << "the sign-in did not start";
            f->model->googleAuthenticator().cancel();
            f->defaults->remove(QStringLiteral("googleClientID"));
        } else {
            EXPECT_FALSE(f->defaults->contains(QStringLiteral("googleClientID"))) << "stored the Client ID";
            EXPECT_EQ(settingsFile(), settings) << "wrote the settings";
            EXPECT_TRUE(browser.isEmpty()) << "signed in";
        }
        for (Sheet s : {Sheet::login, Sheet::googleSetup, Sheet::gemini})
            setFlag(s, false);
        page->failure.clear();
    }
}

// Catches the file dialog's tool buttons that no key pressed (Space did nothing; Return pressed
// "Open" instead), while Return in the file list keeps its meaning and opens the file.
TEST(FileDialogKeys, ToolButtonsArePressedByReturnAndSpace)
{
    FocusRules::install();
    ReturnKey::install();
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("a/b")));
    const QString a = root.filePath(QStringLiteral("a"));
    const QString b = root.filePath(QStringLiteral("a/b"));
    struct Row {
        const char* button;
        std::function<void(QFileDialog&)> prepare;
        std::function<bool(QFileDialog&)> done;
    };
    const Row rows[] = {
        {"backButton", {}, [&](QFileDialog& d) { return d.directory().absolutePath() == a; }},
        {"forwardButton", [](QFileDialog& d) { d.findChild<QAbstractButton*>("backButton")->click(); },
         [&](QFileDialog& d) { return d.directory().absolutePath() == b; }},
        {"toParentButton", {}, [&](QFileDialog& d) { return d.directory().absolutePath() == a; }},
        {"newFolderButton", {}, [&](QFileDialog&) { return QDir(b).exists(QStringLiteral("New Folder")); }},
        {"listModeButton", [](QFileDialog& d) { d.setViewMode(QFileDialog::Detail); },
         [](QFileDialog& d) { return d.viewMode() == QFileDialog::List; }},
        {"detailModeButton", [](QFileDialog& d) { d.setViewMode(QFileDialog::List); },
         [](QFileDialog& d) { return d.viewMode() == QFileDialog::Detail; }},
    };
    for (const Row& row : rows) {
        for (int code : {Qt::Key_Space, Qt::Key_Return}) {
            SCOPED_TRACE(std::string(row.button) + " by " + keyName(code));
            QDir(b).rmdir(QStringLiteral("New Folder"));
            // As "Choose Folder…" makes it; the toolkit's own dialog, never the platform's.
            QFileDialog dialog;
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setDirectory(a);
            dialog.setDirectory(b);
            int accepted = 0;
            QObject::connect(&dialog, &QDialog::accepted, [&] { ++accepted; });
            dialog.open();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
            if (row.prepare)
                row.prepare(dialog);
            auto* button = dialog.findChild<QAbstractButton*>(QLatin1String(row.button));
            ASSERT_TRUE(button && button->isEnabled());
            button->setFocus(Qt::TabFocusReason);
            ASSERT_EQ(QApplication::focusWidget(), button);
            key(code);
            settle();
            EXPECT_TRUE(row.done(dialog)) << "the key did nothing";
            EXPECT_EQ(accepted, 0) << "the key pressed the dialog's default button";
            EXPECT_TRUE(dialog.isVisible());
        }
    }

    // Return on a file in the list opens it, as the toolkit's dialog does.
    QFile file(root.filePath(QStringLiteral("a/x.wav")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setDirectory(a);
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_TRUE(list);
    list->setFocus(Qt::TabFocusReason);
    // The file highlighted, once the dialog has listed it.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (int r = 0; r < list->model()->rowCount(list->rootIndex()); ++r)
            if (const QModelIndex i = list->model()->index(r, 0, list->rootIndex()); i.data().toString() == "x.wav")
                list->setCurrentIndex(i);
        return list->currentIndex().data().toString() == QStringLiteral("x.wav");
    }, 60000));
    key(Qt::Key_Return);
    settle();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.selectedFiles(), QStringList{file.fileName()});
}

// Catches a message box whose buttons Space did not press: the focused button is pressed by
// Space and by Return, the default one only when it has the focus.
TEST(MessageBoxKeys, TheFocusedButtonIsPressed)
{
    FocusRules::install();
    ReturnKey::install();
    for (QMessageBox::StandardButton focused : {QMessageBox::Cancel, QMessageBox::Save}) {
        for (int code : {Qt::Key_Space, Qt::Key_Return}) {
            SCOPED_TRACE(std::string(focused == QMessageBox::Cancel ? "Cancel" : "Save") + " by " + keyName(code));
            QMessageBox box(QMessageBox::Question, QStringLiteral("Keys"), QStringLiteral("Save it?"),
                            QMessageBox::Save | QMessageBox::Cancel);
            box.setDefaultButton(QMessageBox::Save);
            box.open();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
            box.button(focused)->setFocus(Qt::TabFocusReason);
            key(code);
            settle();
            EXPECT_EQ(box.clickedButton(), box.button(focused));
            EXPECT_FALSE(box.isVisible());
        }
    }
}

// Guards the main window's own rule: Space on a focused button plays the shown sound and
// presses nothing; Return presses it.
TEST_F(DialogKeysTest, MainWindowSpacePlaysAndPressesNoButton)
{
    ASSERT_TRUE(ready);
    f->model->setSelection(f->library->items().first().id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(f->model->editor().item()); }, 60000));
    auto* account = window->findChild<QAbstractButton*>(QStringLiteral("account"));
    ASSERT_TRUE(account);
    ASSERT_TRUE(QTest::qWaitFor([&] { return account->isEnabled(); }, 60000));
    ASSERT_TRUE(tabTo(account));
    key(Qt::Key_Space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f->model->editor().isPlaying() || f->model->editor().isStarting(); }, 60000));
    settle();
    EXPECT_FALSE(showing(Sheet::login)) << "Space pressed Sign In";
    EXPECT_FALSE(account->isDown());
    f->model->editor().stop();
    key(Qt::Key_Return);
    EXPECT_TRUE(showing(Sheet::login)) << "Return did not press Sign In";
}

} // namespace
