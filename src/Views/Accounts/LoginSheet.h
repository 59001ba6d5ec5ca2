#pragma once

#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class AccountServices;
class AppModel;
class GlassButton;
class QLabel;
class QLineEdit;
class QStackedWidget;
class SymbolLabel;

// The sheet that signs the user in to the cloud service: with Google, or with a six-digit code
// sent by e-mail. It closes itself when a session comes into existence while it is open.
class LoginSheet : public QWidget {
    Q_OBJECT
public:
    enum class Step { choose, email, code };

    LoginSheet(AppModel& model, AccountServices& accounts, QWidget* parent = nullptr);

    Step step() const { return step_; }
    std::optional<QString> problem() const { return problem_; }
    bool busy() const { return busy_; }
    // A Google sign-in waits for the browser: the sheet shows that wait with its Cancel, also for
    // a sign-in that another sheet started.
    bool showsBrowserWait() const;

    QCoro::Task<> google();
    QCoro::Task<> sendCode();
    QCoro::Task<> verify();

protected:
    void showEvent(QShowEvent* event) override;
    // Return and Escape for the whole sheet, also where the dialog around it would take them.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setStep(Step step);
    // Shows the step's page, or the browser wait while a Google sign-in waits for it.
    void showPage();
    // The field or action that takes the focus in the page shown.
    QWidget* firstControl() const;
    void setProblem(std::optional<QString> problem);
    // Follows a change of the content's height.
    void fitContent();
    void setBusy(bool busy);
    // This sheet's own operation runs, or a Google sign-in started elsewhere: nothing else starts.
    bool inProgress() const;
    void updateControls();
    QString address() const;
    // Return: the focused button, else the step's own action (a field's Return).
    void pressReturn();

    AppModel& model_;
    AccountServices& accounts_;
    Step step_ = Step::choose;
    std::optional<QString> problem_;
    bool busy_ = false;
    bool hadSession_ = false;

    QWidget* content_ = nullptr;
    GlassButton* close_ = nullptr;
    QStackedWidget* steps_ = nullptr;
    GlassButton* withGoogle_ = nullptr;
    GlassButton* cancelWait_ = nullptr;
    GlassButton* withEmail_ = nullptr;
    QLineEdit* emailField_ = nullptr;
    GlassButton* sendButton_ = nullptr;
    QLabel* sentTo_ = nullptr;
    QLineEdit* codeField_ = nullptr;
    GlassButton* signInButton_ = nullptr;
    SymbolLabel* problemLine_ = nullptr;
};
