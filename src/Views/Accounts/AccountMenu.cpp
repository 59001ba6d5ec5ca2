/*
 * Keeps one toolbar button in step with the cloud session that AccountServices reports. The
 * constructor ties three change signals to updateForm(), which reads the session state afresh and
 * takes its text from labelText(). A click either raises the login sheet through the model's flag
 * or opens a menu built from items(), whose "Sign Out" runs the public signOut(). No account state
 * is stored here.
 */
#include "Views/Accounts/AccountMenu.h"

#include "Core/App/AppModel.h"
#include "Platform/Text.h"
#include "Views/Accounts/AccountServices.h"
#include "Views/ViewKit.h"

#include <QHBoxLayout>
#include <QMenu>

AccountMenu::AccountMenu(AppModel& model, AccountServices& accounts, QWidget* parent)
    : QWidget(parent), model_(model), accounts_(accounts)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    button_ = new GlassButton(QString(), {}, GlassButton::Kind::plain, this);
    button_->setObjectName(QStringLiteral("account"));
    layout->addWidget(button_);
    connect(button_, &QAbstractButton::clicked, this, [this] {
        // updateForm() disables the button in this state too; the check keeps a click from acting
        // on hasSession() while that is still a guess.
        if (!accounts_.sessionKnown())
            return;
        if (accounts_.hasSession())
            openMenu();
        else
            model_.setShowingLogin(true);
    });
    connect(&accounts_, &AccountServices::hasSessionChanged, this, [this] { updateForm(); });
    connect(&accounts_, &AccountServices::summaryChanged, this, [this] { updateForm(); });
    connect(&accounts_, &AccountServices::sessionKnownChanged, this, [this] { updateForm(); });
    // The signals tell of changes alone, so the state at construction is drawn here.
    updateForm();
}

QString AccountMenu::labelText() const
{
    if (!accounts_.sessionKnown())
        return {};
    if (!accounts_.hasSession())
        return QStringLiteral("Sign In");
    if (const auto summary = accounts_.summary()) {
        for (const QString& piece : summary->email.split(u'@'))
            if (!piece.isEmpty())
                return piece;
    }
    return QStringLiteral("Account");
}

QStringList AccountMenu::items() const
{
    if (!accounts_.sessionKnown() || !accounts_.hasSession())
        return {};
    QStringList out;
    if (const auto summary = accounts_.summary()) {
        if (!summary->email.isEmpty())
            out << summary->email;
        out << Text::counted(summary->credits, QStringLiteral("credit"), QStringLiteral("credits"));
    }
    out << QStringLiteral("-") << QStringLiteral("Sign Out");
    return out;
}

void AccountMenu::updateForm()
{
    const bool known = accounts_.sessionKnown();
    const bool signedIn = known && accounts_.hasSession();
    button_->setSymbol(signedIn ? QStringLiteral("person.crop.circle.fill") : QStringLiteral("person.crop.circle"));
    // Until the keyring answers, the neutral symbol takes the room of the "Sign In" it most often
    // becomes, so the toolbar items beside it stay where a click may be aimed.
    int room = 0;
    if (!known) {
        // Set just to be measured; labelText() replaces it below before anything is painted.
        button_->setText(QStringLiteral("Sign In"));
        room = button_->sizeHint().width();
    }
    // Once the session is known, room is 0 and the reserved width is dropped.
    button_->setMinimumWidth(room);
    button_->setText(labelText());
    button_->setToolTip(signedIn ? QStringLiteral("Your Vantorell account") : QString());
    button_->setEnabled(known);
    button_->updateGeometry();
}

void AccountMenu::signOut()
{
    // Forgets the Google account where it is stored, then ends the cloud session.
    accounts_.signOut();
}

void AccountMenu::openMenu()
{
    // exec() returns after the menu has closed, so the menu can live on the stack.
    QMenu menu(this);
    for (const QString& item : items()) {
        if (item == u"-") {
            menu.addSeparator();
        } else if (item == u"Sign Out") {
            connect(menu.addAction(item), &QAction::triggered, this, [this] { signOut(); });
        } else {
            menu.addAction(item)->setEnabled(false);
        }
    }
    menu.exec(button_->mapToGlobal(QPoint(0, button_->height())));
}
