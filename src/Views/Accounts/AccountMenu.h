#pragma once

#include <QStringList>
#include <QWidget>

class AccountServices;
class AppModel;
class GlassButton;

// The account control of the toolbar: with a cloud session a menu with the account's e-mail,
// its balance and "Sign Out"; without one a "Sign In" button that opens the login sheet. Until
// the keyring has said whether a session is stored, a quiet symbol that does nothing, so a stored
// session does not first show "Sign In".
class AccountMenu : public QWidget {
    Q_OBJECT
public:
    AccountMenu(AppModel& model, AccountServices& accounts, QWidget* parent = nullptr);

    // The text of the control's label ("Sign In", or the account's name before the "@"); empty
    // while the keyring has not answered.
    QString labelText() const;
    // The menu's items in order ("-" for the divider); empty without a session.
    QStringList items() const;
    // Runs "Sign Out" as the menu item does.
    void signOut();

private:
    void updateForm();
    void openMenu();

    AppModel& model_;
    AccountServices& accounts_;
    GlassButton* button_ = nullptr;
};
