#pragma once

#include <QWidget>
#include <functional>

class AccountServices;
class GlassButton;
class QLineEdit;
class SymbolLabel;

// The one-time guide for whoever builds the program: three steps in Google's developer console,
// the application identifier to copy, and the client ID field with a live check. "Save and Sign
// In" stores the ID and starts the Google sign-in; it is the sheet's default button, pressed by a
// Return from the field. "Cancel" stores nothing.
class GoogleSetupSheet : public QWidget {
    Q_OBJECT
public:
    // dismiss ends the presentation (the main window sets its flag back to false).
    GoogleSetupSheet(AccountServices& accounts, std::function<void()> dismiss, QWidget* parent = nullptr);

    // The console's pages of the three steps, in order.
    static QList<QUrl> consolePages();
    // The identifier the client is registered with.
    static QString bundleIdentifier();

    QString clientID() const;
    void setClientID(const QString& text);
    bool warningShown() const;
    bool canSave() const;
    // "Paste": the clipboard's text, exactly, when it holds text.
    void paste();
    // "Save and Sign In".
    void save();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateCheck();

    AccountServices& accounts_;
    std::function<void()> dismiss_;
    QLineEdit* field_ = nullptr;
    SymbolLabel* warning_ = nullptr;
    GlassButton* saveButton_ = nullptr;
};
