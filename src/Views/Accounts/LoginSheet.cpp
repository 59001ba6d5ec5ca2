#include "Views/Accounts/LoginSheet.h"

#include "Core/App/AppModel.h"
#include "Platform/Text.h"
#include "Views/Accounts/AccountServices.h"
#include "Views/Style/Brand.h"
#include "Views/Style/Symbols.h"
#include "Views/Style/Typography.h"
#include "Views/ViewKit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const QColor orange(230, 126, 34);

GlassButton* actionButton(const QString& title, const QString& symbol, bool prominent, QWidget* parent)
{
    auto* button = new GlassButton(title, symbol, prominent ? GlassButton::Kind::prominent : GlassButton::Kind::plain,
                                   parent);
    button->setFont(Typography::font(Typography::Style::body, QFont::DemiBold));
    button->setMinimumHeight(32);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

QLineEdit* field(const QString& placeholder, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    edit->setFont(Typography::font(Typography::Style::body));
    edit->setMinimumHeight(30);
    return edit;
}

} // namespace

LoginSheet::LoginSheet(AppModel& model, AccountServices& accounts, QWidget* parent)
    : QWidget(parent), model_(model), accounts_(accounts)
{
    setFixedWidth(380);
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget(this);
    outer->addWidget(content_);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(18);

    // Close row
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    close_ = new GlassButton(QString(), QStringLiteral("xmark"), GlassButton::Kind::plain, content_);
    close_->setObjectName(QStringLiteral("close"));
    close_->setCircle(true, 26);
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (!inProgress())
            model_.setShowingLogin(false);
    });
    closeRow->addWidget(close_);
    column->addLayout(closeRow);

    // Header
    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    auto* symbol = new QLabel(content_);
    symbol->setPixmap(Symbols::pixmap(QStringLiteral("waveform.circle.fill"), 40, QBrush(Brand::gradient()),
                                      symbol->devicePixelRatioF()));
    header->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* title = ViewKit::label(QStringLiteral("Sign in to Vantorell"), Typography::font(Typography::Style::title2, QFont::Bold));
    header->addWidget(title, 0, Qt::AlignHCenter);
    auto* sub = ViewKit::label(QStringLiteral("Your account keeps your credits for AI sounds and songs. Free mode with "
                                              "your own Gemini needs no account."),
                               Typography::font(Typography::Style::callout), ViewKit::Tone::secondary);
    sub->setWordWrap(true);
    sub->setAlignment(Qt::AlignHCenter);
    header->addWidget(sub);
    column->addLayout(header);

    // Steps
    steps_ = new QStackedWidget(content_);
    auto* choose = new QWidget;
    auto* chooseColumn = new QVBoxLayout(choose);
    chooseColumn->setContentsMargins(0, 0, 0, 0);
    chooseColumn->setSpacing(10);
    withGoogle_ = actionButton(QStringLiteral("Continue with Google"), QStringLiteral("g.circle.fill"), false, choose);
    withGoogle_->setObjectName(QStringLiteral("google"));
    connect(withGoogle_, &QAbstractButton::clicked, this, [this] { google(); });
    chooseColumn->addWidget(withGoogle_);
    withEmail_ = actionButton(QStringLiteral("Continue with Email"), QStringLiteral("envelope.fill"), false, choose);
    withEmail_->setObjectName(QStringLiteral("withEmail"));
    connect(withEmail_, &QAbstractButton::clicked, this, [this] {
        setProblem(std::nullopt);
        setStep(Step::email);
        emailField_->setFocus();
    });
    chooseColumn->addWidget(withEmail_);
    chooseColumn->addStretch(1);
    steps_->addWidget(choose);

    auto* email = new QWidget;
    auto* emailColumn = new QVBoxLayout(email);
    emailColumn->setContentsMargins(0, 0, 0, 0);
    emailColumn->setSpacing(10);
    emailField_ = field(QStringLiteral("you@example.com"), email);
    emailField_->setObjectName(QStringLiteral("email"));
    connect(emailField_, &QLineEdit::textChanged, this, [this] { updateControls(); });
    emailColumn->addWidget(emailField_);
    sendButton_ = actionButton(QStringLiteral("Send me a code"), {}, true, email);
    sendButton_->setObjectName(QStringLiteral("sendCode"));
    connect(sendButton_, &QAbstractButton::clicked, this, [this] { sendCode(); });
    emailColumn->addWidget(sendButton_);
    auto* back = ViewKit::linkButton(QStringLiteral("Back"), std::nullopt, email);
    back->setObjectName(QStringLiteral("back"));
    connect(back, &QAbstractButton::clicked, this, [this] {
        setProblem(std::nullopt);
        setStep(Step::choose);
    });
    emailColumn->addWidget(back, 0, Qt::AlignHCenter);
    steps_->addWidget(email);

    auto* code = new QWidget;
    auto* codeColumn = new QVBoxLayout(code);
    codeColumn->setContentsMargins(0, 0, 0, 0);
    codeColumn->setSpacing(10);
    sentTo_ = ViewKit::label(QString(), Typography::font(Typography::Style::callout), ViewKit::Tone::primary, code);
    sentTo_->setObjectName(QStringLiteral("sentTo"));
    sentTo_->setWordWrap(true);
    codeColumn->addWidget(sentTo_);
    codeField_ = field(QStringLiteral("123456"), code);
    codeField_->setObjectName(QStringLiteral("code"));
    connect(codeField_, &QLineEdit::textChanged, this, [this] { updateControls(); });
    codeColumn->addWidget(codeField_);
    signInButton_ = actionButton(QStringLiteral("Sign in"), {}, true, code);
    signInButton_->setObjectName(QStringLiteral("signIn"));
    connect(signInButton_, &QAbstractButton::clicked, this, [this] { verify(); });
    codeColumn->addWidget(signInButton_);
    auto* other = ViewKit::linkButton(QStringLiteral("Use a different email"), std::nullopt, code);
    other->setObjectName(QStringLiteral("differentEmail"));
    connect(other, &QAbstractButton::clicked, this, [this] {
        codeField_->clear();
        setProblem(std::nullopt);
        setStep(Step::email);
    });
    codeColumn->addWidget(other, 0, Qt::AlignHCenter);
    steps_->addWidget(code);

    // The wait for the browser. The user's own browser never tells when its tab was closed, so
    // this is the way out of a sign-in left unfinished there.
    auto* wait = new QWidget;
    wait->setObjectName(QStringLiteral("browserWait"));
    auto* waitColumn = new QVBoxLayout(wait);
    waitColumn->setContentsMargins(0, 0, 0, 0);
    waitColumn->setSpacing(10);
    auto* waitText = ViewKit::label(QStringLiteral("Finish signing in with Google in your browser, then come back here."),
                                    Typography::font(Typography::Style::callout), ViewKit::Tone::primary, wait);
    waitText->setWordWrap(true);
    waitText->setAlignment(Qt::AlignHCenter);
    waitColumn->addWidget(waitText);
    cancelWait_ = actionButton(QStringLiteral("Cancel"), {}, false, wait);
    cancelWait_->setObjectName(QStringLiteral("cancelBrowser"));
    connect(cancelWait_, &QAbstractButton::clicked, this, [this] { accounts_.cancelGoogleSignIn(); });
    waitColumn->addWidget(cancelWait_);
    steps_->addWidget(wait);
    column->addWidget(steps_);

    problemLine_ = new SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), QString(),
                                   Typography::font(Typography::Style::callout), content_);
    problemLine_->setObjectName(QStringLiteral("problem"));
    problemLine_->setMaximumLines(0);
    problemLine_->setWrapWidth(300);
    problemLine_->setTextColor(orange);
    column->addWidget(problemLine_);

    auto* footer = ViewKit::label(QStringLiteral("Vantorell never sees your password."),
                                  Typography::font(Typography::Style::caption), ViewKit::Tone::secondary);
    column->addWidget(footer, 0, Qt::AlignHCenter);

    connect(&accounts_, &AccountServices::emailReadyChanged, this, [this] { updateControls(); });
    // A Google sign-in shows its wait whoever started it: the setup sheet's "Save and Sign In"
    // starts one while this sheet is open under it.
    connect(&accounts_, &AccountServices::waitingForBrowserChanged, this, [this] { showPage(); });
    connect(&accounts_, &AccountServices::signingInChanged, this, [this] {
        // A sign-in that starts takes away the line of the one before.
        if (accounts_.signingIn())
            setProblem(std::nullopt);
        showPage();
    });
    // A sign-in that the setup sheet started says here why it failed, as one started here does.
    connect(&accounts_, &AccountServices::googleSignInFailed, this,
            [this](const QString& sentence) { setProblem(sentence); });
    // Closes when a session appears while the sheet is open, not for one that was already there.
    hadSession_ = accounts_.hasSession();
    connect(&accounts_, &AccountServices::hasSessionChanged, this, [this] {
        const bool now = accounts_.hasSession();
        if (!hadSession_ && now)
            model_.setShowingLogin(false);
        hadSession_ = now;
    });
    setStep(Step::choose);
    setProblem(std::nullopt);
}

void LoginSheet::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Keys the focused control leaves alone reach the window last; while the sheet is busy its
    // content is disabled and keys go to the window straight away.
    window()->installEventFilter(this);
    // The step's first control, never the close button: Return there would close the sheet.
    if (QWidget* first = firstControl())
        first->setFocus(Qt::OtherFocusReason);
    auto checking = accounts_.checkServer();
    Q_UNUSED(checking);
}

bool LoginSheet::eventFilter(QObject* watched, QEvent* event)
{
    // Coming back from the setup sheet, the focus that a sign-in left on a hidden or disabled
    // control, or on the close button, goes to the page's first control: Return presses the
    // focused button, and would close the sheet.
    if (watched == window() && event->type() == QEvent::WindowActivate)
        QMetaObject::invokeMethod(this, &LoginSheet::showPage, Qt::QueuedConnection);
    if (watched != window() || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Escape && showsBrowserWait()) {
        // The browser may never answer: Escape ends the wait, as Cancel does.
        event->accept();
        accounts_.cancelGoogleSignIn();
        return true;
    }
    if (key == Qt::Key_Escape && inProgress()) {
        // The request runs on; the sheet closes once it has its answer, not under it.
        event->accept();
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        event->accept();
        pressReturn();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void LoginSheet::pressReturn()
{
    auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    // Return presses the focused button, whichever it is (a link goes back, the close button
    // closes), as the program's Return rule does where it runs.
    if (focused && content_->isAncestorOf(focused) && focused->isVisible()) {
        if (focused->isEnabled())
            focused->click();
        return;
    }
    // A field's Return, or one with the focus on no button: the step's action, unless one runs.
    // In the e-mail step it sends whatever was typed, "@" or not: the service's answer decides.
    if (inProgress())
        return;
    switch (step_) {
    case Step::choose:
        google();
        break;
    case Step::email:
        sendCode();
        break;
    case Step::code:
        verify();
        break;
    }
}

QString LoginSheet::address() const
{
    return Text::trimSpacesAndTabs(emailField_->text());
}

bool LoginSheet::showsBrowserWait() const
{
    return inProgress() && accounts_.waitingForBrowser();
}

bool LoginSheet::inProgress() const
{
    return busy_ || accounts_.signingIn();
}

void LoginSheet::setStep(Step step)
{
    step_ = step;
    if (step == Step::code)
        sentTo_->setText(QStringLiteral("We sent a six-digit code to ") + emailField_->text() + QStringLiteral("."));
    showPage();
}

void LoginSheet::showPage()
{
    const int page = showsBrowserWait() ? steps_->count() - 1 : int(step_);
    steps_->setCurrentIndex(page);
    // The stack is as tall as the page shown, not as its tallest page.
    for (int i = 0; i < steps_->count(); ++i)
        steps_->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                         i == page ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    // While busy only the browser wait's Cancel reacts.
    for (int i = 0; i + 1 < steps_->count(); ++i)
        steps_->widget(i)->setEnabled(!inProgress());
    close_->setEnabled(!inProgress());
    updateControls();
    fitContent();
    // A focus lost to a hidden or disabled control goes to the page's first control, so Return
    // and Escape keep reaching the sheet.
    QWidget* focus = QApplication::focusWidget();
    const bool lost = !focus || !isAncestorOf(focus) || !focus->isEnabled() || !focus->isVisibleTo(this) || focus == close_;
    if (isVisible() && lost && window()->isActiveWindow()) {
        if (QWidget* first = firstControl(); first && first->isEnabled())
            first->setFocus(Qt::OtherFocusReason);
    }
}

QWidget* LoginSheet::firstControl() const
{
    if (showsBrowserWait())
        return cancelWait_;
    switch (step_) {
    case Step::choose: return withGoogle_;
    case Step::email: return emailField_;
    case Step::code: return codeField_;
    }
    return nullptr;
}

void LoginSheet::setProblem(std::optional<QString> problem)
{
    problem_ = std::move(problem);
    problemLine_->setText(problem_.value_or(QString()));
    problemLine_->setVisible(problem_.has_value());
    fitContent();
}

void LoginSheet::fitContent()
{
    // Inside a dialog the dialog's layout gives the sheet its height for its width; sizing the
    // sheet here to its plain size hint (taller: the wrapped lines counted at their narrowest)
    // would push its bottom out of the dialog.
    if (isWindow())
        adjustSize();
    else
        updateGeometry();
}

void LoginSheet::setBusy(bool busy)
{
    busy_ = busy;
    showPage();
}

void LoginSheet::updateControls()
{
    withEmail_->setVisible(accounts_.emailReady());
    sendButton_->setEnabled(emailField_->text().contains(u'@'));
    signInButton_->setEnabled(codeField_->text().size() >= 6);
}

QCoro::Task<> LoginSheet::google()
{
    QPointer<LoginSheet> self(this);
    setBusy(true);
    setProblem(std::nullopt);
    auto signingIn = accounts_.signInWithGoogle(false);
    const auto result = co_await signingIn;
    if (!self)
        co_return;
    setProblem(result);
    setBusy(false);
}

QCoro::Task<> LoginSheet::sendCode()
{
    QPointer<LoginSheet> self(this);
    setBusy(true);
    setProblem(std::nullopt);
    auto requesting = accounts_.requestEmailCode(address());
    const auto reply = co_await requesting;
    if (!self)
        co_return;
    setBusy(false);
    if (reply.message) {
        setProblem(reply.message);
        co_return;
    }
    setStep(Step::code);
    codeField_->setFocus();
    if (reply.testCode) {
        codeField_->setText(*reply.testCode);
        setProblem(QStringLiteral("Test mode: no email is sent yet, so the code was filled in."));
    }
}

QCoro::Task<> LoginSheet::verify()
{
    QPointer<LoginSheet> self(this);
    setBusy(true);
    setProblem(std::nullopt);
    QMap<QString, QString> body;
    body.insert(QStringLiteral("provider"), QStringLiteral("email"));
    body.insert(QStringLiteral("email"), address());
    body.insert(QStringLiteral("code"), codeField_->text());
    auto signingIn = accounts_.signIn(body);
    const auto result = co_await signingIn;
    if (!self)
        co_return;
    setProblem(result);
    setBusy(false);
}
