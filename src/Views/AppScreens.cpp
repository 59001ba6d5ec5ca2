/*
 * Builds the account and AI screens over one model and gives them the same account services
 * object. That object is kept as a named child of the model, so accounts() can find it again
 * without a global. createScreen(), accountMenu() and sheet() each go through accounts(), and
 * whichever runs first creates it. The sheets do not close their dialog from here: their callbacks
 * clear a flag on the model.
 */
#include "Views/AppScreens.h"

#include "Core/App/AppModel.h"
#include "Platform/Clock.h"
#include "Platform/UserDefaults.h"
#include "Views/Accounts/AccountMenu.h"
#include "Views/Accounts/AccountServices.h"
#include "Views/Accounts/AppAccountServices.h"
#include "Views/Accounts/GoogleSetupSheet.h"
#include "Views/Accounts/LoginSheet.h"
#include "Views/Create/GeminiConnectSheet.h"
#include "Views/Create/GenerateView.h"

#include <QDialog>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char* const accountsName = "vantorell-account-services";

} // namespace

namespace AppScreens {

// The name is set after construction, and without it the next call would not find the object and
// would make a second one. The model is the parent, so callers must not delete the result.
AccountServices& accounts(AppModel& model)
{
    const QString name = QLatin1String(accountsName);
    if (auto* existing = model.findChild<AccountServices*>(name, Qt::FindDirectChildrenOnly))
        return *existing;
    // A model without its own defaults falls back to the standard ones.
    UserDefaults* defaults = model.services().defaults;
    auto* made = new AppAccountServices(model, defaults ? *defaults : UserDefaults::standard(), &model);
    made->setObjectName(name);
    return *made;
}

QWidget* createScreen(AppModel& model, QWidget* parent)
{
    return new GenerateView(model, model.gemini(), accounts(model), GenerateView::defaultIdeas(), parent);
}

QWidget* accountMenu(AppModel& model, QWidget* parent) { return new AccountMenu(model, accounts(model), parent); }

QDialog* sheet(AppModel& model, ContentView::Sheet which, QWidget* parent)
{
    auto* dialog = new QDialog(parent, Qt::Sheet);
    dialog->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // Ties the dialog to its content's size hint, so it follows the content as that grows or
    // shrinks and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    QWidget* content = nullptr;
    switch (which) {
    case ContentView::Sheet::login:
        dialog->setWindowTitle(QStringLiteral("Sign In"));
        content = new LoginSheet(model, accounts(model), dialog);
        break;
    case ContentView::Sheet::googleSetup:
        dialog->setWindowTitle(QStringLiteral("Set Up Google Sign-In"));
        // The lambda holds the model's address, so the model must outlive the dialog.
        content = new GoogleSetupSheet(accounts(model), [m = &model] { m->setShowingGoogleSetup(false); }, dialog);
        break;
    case ContentView::Sheet::gemini: {
        dialog->setWindowTitle(QStringLiteral("Connect Gemini"));
        Clock* clock = model.services().clock;
        content = new GeminiConnectSheet(model.gemini(), accounts(model), [m = &model] { m->setShowingGemini(false); },
                                         clock ? *clock : Clock::system(), dialog);
        // Its page gives up height so that the sheet stays within the window it covers.
        if (QWidget* window = parent ? parent->window() : nullptr)
            content->setFixedHeight(std::clamp(window->height() - 40, 520, content->height()));
        break;
    }
    }
    layout->addWidget(content);
    // Sized now, so that showing it centres the finished sheet over the window.
    dialog->adjustSize();
    return dialog;
}

} // namespace AppScreens
