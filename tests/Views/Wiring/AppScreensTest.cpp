/*
 * Opens the real main window over a fixture model and checks that the model's flags and the
 * window's sheets stay in step. Tests drive it both ways: they set a section or flag on the model
 * and look for the matching widget, or click and press keys and read the flag back. A counter in
 * the fake page factory shows when the Gemini bridge is first made. The model has to exist before
 * the window and outlive it, which decides the order of set-up and teardown. The last test saves
 * pictures instead of comparing them.
 */
#include "AI/Gemini/FakePageHost.h"
#include "Core/Accounts/VantorellCloud.h"
#include "Views/Accounts/AccountMenu.h"
#include "Views/Accounts/GoogleSetupSheet.h"
#include "Views/Accounts/LoginSheet.h"
#include "Views/ContentView.h"
#include "Views/Create/GeminiConnectSheet.h"
#include "Views/Create/GenerateView.h"
#include "Views/MainWindow.h"
#include "Views/Style/AppPalette.h"
#include "Views/Style/ThemeStore.h"
#include "Views/Window/LibraryFixture.h"
#include "support/Still.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

// The main window as the program opens it: the Create section and the toolbar's account item are
// the real screens, and each flag of the model opens its real sheet over the window.

namespace {

using Sheet = ContentView::Sheet;

// The constructor installs only the page factory. A test has to build f and window, normally
// through open(), before it calls setFlag() or flag(), because both dereference f.
class AppScreensTest : public ::testing::Test {
protected:
    AppScreensTest()
    {
        // The bridge's page is a fake: no web engine starts, and the test sees when a page is made.
        PageHost::setFactory([this] {
            ++pagesMade;
            return std::make_unique<FakePageHost>();
        });
    }
    ~AppScreensTest() override
    {
        // The window was built over a reference to the model, so it goes first.
        window.reset();
        f.reset();
        // The factory captures this fixture; left installed, it would count into a destroyed
        // object when a later test makes a page.
        PageHost::setFactory(nullptr);
        // No event loop runs between tests, so objects waiting in deleteLater() are deleted here
        // instead of lingering into the next one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A failed ASSERT in here returns from open() only; the calling test carries on with its next
    // line.
    void open()
    {
        f = std::make_unique<LibraryFixture::Model>();
        window = std::make_unique<MainWindow>(*f->model, new ContentView(*f->model));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Any value other than login and googleSetup falls through to Gemini, here and in flag(). A
    // new sheet needs its own branch in both.
    void setFlag(Sheet which, bool on)
    {
        if (which == Sheet::login)
            f->model->setShowingLogin(on);
        else if (which == Sheet::googleSetup)
            f->model->setShowingGoogleSetup(on);
        else
            f->model->setShowingGemini(on);
    }
    bool flag(Sheet which) const
    {
        return which == Sheet::login         ? f->model->showingLogin()
               : which == Sheet::googleSetup ? f->model->showingGoogleSetup()
                                             : f->model->showingGemini();
    }

    int pagesMade = 0;
    // Declared before window, so that the implicit destruction, which runs in reverse, also takes
    // the window before the model.
    std::unique_ptr<LibraryFixture::Model> f;
    std::unique_ptr<MainWindow> window;
};

// The folder sits beside the program's own: a test in /build/tests writes to /build/screenshots.
// mkpath() also succeeds when the folder is already there.
QString shotFolder()
{
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
    QDir().mkpath(folder);
    return folder;
}

// The window with the sheet centred over it, as on a screen large enough for both (the test's
// screen is smaller than the window, so the real position is pushed inside it), on one picture.
QImage windowWithSheet(QWidget& window, QWidget& sheet)
{
    // With a 1200x800 window at (100,100) and a 400x900 sheet, the centre is (699,499) and the
    // sheet lands at (500,50). The union is then 1200x900 from (100,50), so the window is drawn at
    // (0,50) and the sheet at (400,0).
    const QRect w = window.geometry();
    QRect s(QPoint(), sheet.size());
    s.moveCenter(w.center());
    const QRect all = w.united(s);
    QImage image(all.size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and a sheet taller than the window leaves corners that
    // neither picture covers.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.drawPixmap(w.topLeft() - all.topLeft(), window.grab());
    // The shade covers the window's area only and is painted before the sheet, which therefore
    // keeps its own colours.
    p.fillRect(QRect(w.topLeft() - all.topLeft(), w.size()), QColor(0, 0, 0, 60));
    p.drawPixmap(s.topLeft() - all.topLeft(), sheet.grab());
    return image;
}

TEST_F(AppScreensTest, CreateSectionAndAccountItemAreTheRealScreens)
{
    open();
    EXPECT_EQ(pagesMade, 0) << "the Gemini bridge waits until something needs it";
    AccountMenu* account = window->findChild<AccountMenu*>();
    ASSERT_NE(account, nullptr);
    EXPECT_TRUE(account->isVisible());
    EXPECT_EQ(account->labelText(), QStringLiteral("Sign In"));
    EXPECT_EQ(pagesMade, 0);

    f->model->setSection(AppSection::generate);
    auto* create = qobject_cast<GenerateView*>(window->content()->screen());
    ASSERT_NE(create, nullptr);
    EXPECT_TRUE(create->isVisible());
    EXPECT_EQ(create->geometry(), window->content()->rect());
    EXPECT_EQ(pagesMade, 1) << "opening Create makes the bridge, once";
    // Leaving Create and returning has to reuse the page, so the count stays at 1.
    f->model->setSection(AppSection::library);
    f->model->setSection(AppSection::generate);
    EXPECT_EQ(pagesMade, 1);

    // "Sign In" in the toolbar opens the login sheet.
    auto* button = account->findChild<QAbstractButton*>(QStringLiteral("account"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(f->model->showingLogin());
    QDialog* sheet = window->content()->sheet(Sheet::login);
    ASSERT_NE(sheet, nullptr);
    EXPECT_NE(sheet->findChild<LoginSheet*>(), nullptr);
}

TEST_F(AppScreensTest, AccountItemFollowsTheStoredSession)
{
    f = std::make_unique<LibraryFixture::Model>();
    // The token is stored after the model is made but before the window is, a gap that open() does
    // not offer; hence the set-up by hand.
    f->secrets.secrets.insert(VantorellCloud::tokenKey, QByteArrayLiteral("session"));
    window = std::make_unique<MainWindow>(*f->model, new ContentView(*f->model));
    window->show();
    auto* account = window->findChild<AccountMenu*>();
    ASSERT_NE(account, nullptr);
    // Any label but "Sign In" counts as signed in. The wait ends as soon as the condition holds;
    // the minute is only the upper limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return account->labelText() != QStringLiteral("Sign In"); }, 60000)) << "the session is read";
    EXPECT_EQ(account->items().last(), QStringLiteral("Sign Out"));
    account->signOut();
    ASSERT_TRUE(QTest::qWaitFor([&] { return account->labelText() == QStringLiteral("Sign In"); }, 60000));
}

TEST_F(AppScreensTest, EachFlagOpensItsSheetAndEachWayOfClosingClearsIt)
{
    open();
    struct Case {
        Sheet sheet;
        // Compared through QObject::inherits(), so it must be the class name exactly as the
        // meta-object reports it.
        const char* type;
        // How the user ends it; nothing means by Escape.
        const char* button;
    };
    const Case cases[] = {
        {Sheet::login, "LoginSheet", "close"},
        {Sheet::googleSetup, "GoogleSetupSheet", nullptr},
        {Sheet::gemini, "GeminiConnectSheet", "notNow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        setFlag(c.sheet, true);
        // A QPointer turns null when the dialog is deleted, which the end of the loop relies on; a
        // plain pointer would dangle there.
        QPointer<QDialog> dialog = window->content()->sheet(c.sheet);
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_EQ(dialog->parentWidget(), window.get());
        QWidget* content = nullptr;
        // Only direct children are searched, so the sheet must be the dialog's immediate content
        // and not nested in another widget.
        for (QWidget* child : dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (child->inherits(c.type))
                content = child;
        ASSERT_NE(content, nullptr);
        // The dialog is exactly the sheet's size and lies over the window's middle.
        EXPECT_EQ(dialog->size(), content->size());
        // The expected left edge is the centred one, pushed inside the screen. On a screen from 0
        // to 799, a 400 wide dialog centred on 640 would start at 440 and is held at 400.
        // QRect::right() is the last pixel inside, hence the + 1. The std::max keeps the upper
        // bound from dropping below the lower one when the dialog is wider than the screen, as
        // std::clamp requires.
        const QRect screen = window->screen()->availableGeometry();
        const int left = std::clamp(window->geometry().center().x() - dialog->width() / 2, screen.left(),
                                    std::max(screen.left(), screen.right() + 1 - dialog->width()));
        // Two pixels of slack absorb the rounding of the halves; the vertical position is not
        // checked.
        EXPECT_NEAR(dialog->x(), left, 2);

        if (c.button) {
            auto* b = content->findChild<QAbstractButton*>(QLatin1String(c.button));
            ASSERT_NE(b, nullptr);
            QTest::mouseClick(b, Qt::LeftButton);
        } else {
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
        EXPECT_FALSE(flag(c.sheet));
        EXPECT_EQ(window->content()->sheet(c.sheet), nullptr);
        // A dialog released by deleteLater() lives until this event is delivered, so the null
        // check has to come after it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(dialog.isNull()) << "a closed sheet goes with its state";
    }
    EXPECT_EQ(pagesMade, 1) << "only the Gemini sheet made the bridge";
}

// Pictures of the Create section and of each sheet over the main window, light and dark.
TEST_F(AppScreensTest, Screenshots)
{
    for (bool dark : {false, true}) {
        // The appearance is set before open(), so each pass builds its window under the theme it
        // photographs.
        ThemeStore::shared().setAppearance(dark ? Appearance::dark : Appearance::light);
        AppPalette::follow(ThemeStore::shared());
        open();
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        f->model->setSection(AppSection::generate);
        // Grabbing waits for the window to stop changing, so no half-finished transition ends up
        // in the picture.
        ASSERT_TRUE(waitUntilStill(*window));
        EXPECT_TRUE(window->grab().save(shotFolder() + QStringLiteral("/window-create") + suffix));
        const std::pair<Sheet, QString> sheets[] = {
            {Sheet::login, QStringLiteral("login")},
            {Sheet::googleSetup, QStringLiteral("google-setup")},
            {Sheet::gemini, QStringLiteral("gemini-connect")},
        };
        for (const auto& [which, name] : sheets) {
            setFlag(which, true);
            QDialog* dialog = window->content()->sheet(which);
            ASSERT_NE(dialog, nullptr);
            ASSERT_TRUE(waitUntilStill(*window));
            EXPECT_TRUE(windowWithSheet(*window, *dialog).save(shotFolder() + QStringLiteral("/window-sheet-") + name + suffix));
            // Each sheet is closed before the next flag is set, so that one sheet at a time is
            // over the window.
            setFlag(which, false);
        }
        // open() replaces f before window, so the old window must be gone by then or it would
        // outlive its model.
        window.reset();
        f.reset();
    }
    // The theme store is shared by the whole process, so the choice is handed back to the system
    // for later tests.
    ThemeStore::shared().setAppearance(Appearance::system);
}

} // namespace
