/*
 * Shows the bridge's web page in a sheet of fixed size and follows a Google sign-in until the
 * bridge is ready. Bridge signals refresh the address line and the banner, while the end of a page
 * load chooses between the page and the failure panel. Showing the sheet embeds the page and
 * starts the watch coroutine, which begins the sign-in, refreshes the bridge in a loop and calls
 * done_ on success; hiding it ends the watch and parks the view. run_ ties these together: each
 * show and hide changes it, and a watch that holds an older number stops at its next check.
 */
#include "Views/Create/GeminiConnectSheet.h"

#include "AI/GeminiBridge.h"
#include "Platform/Clock.h"
#include "Views/Accounts/AccountServices.h"
#include "Views/Style/Brand.h"
#include "Views/Style/Symbols.h"
#include "Views/Style/Typography.h"
#include "Views/ViewKit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <coroutine>
#include <memory>

namespace {

const QColor green(52, 168, 83);
const QColor orange(230, 126, 34);
const QColor blue(10, 132, 255);

QLabel* brandSymbol(const QString& name, int side, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Drawn at the label's pixel ratio so the symbol stays sharp on a scaled screen, while the
    // fixed size below is in logical pixels.
    label->setPixmap(Symbols::pixmap(name, side, QBrush(Brand::gradient()), label->devicePixelRatioF()));
    label->setFixedSize(side, side);
    return label;
}

// Without a color the label keeps its own text color, as the banner for an unknown email does.
SymbolLabel* line(const QString& symbol, const QString& text, const QFont& font, std::optional<QColor> color,
                  QWidget* parent)
{
    auto* label = new SymbolLabel(symbol, text, font, parent);
    label->setMaximumLines(0);
    label->setWrapWidth(560);
    if (color)
        label->setTextColor(*color);
    return label;
}

} // namespace

// One pause of the watch, which either the timer or a closing sheet may end. It is shared between
// them, so wake() has to bear being called twice, or before anyone waits; in the second case woke
// makes the later await return at once.
struct GeminiConnectSheet::Sleep {
    bool woke = false;
    std::coroutine_handle<> waiting;
    void wake()
    {
        woke = true;
        // The handle is taken out before it is resumed, so the coroutine resumes at most once. If
        // a hide wakes a 1500 ms pause after 400 ms, the timer still fires later, finds no handle
        // and does nothing.
        if (auto h = std::exchange(waiting, nullptr))
            h.resume();
    }
};

// Builds the sheet without the web page, which is taken in only by showEvent. done may be empty;
// both places that call it test it first.
GeminiConnectSheet::GeminiConnectSheet(GeminiBridge& bridge, AccountServices& accounts, std::function<void()> done,
                                       Clock& clock, QWidget* parent)
    : QWidget(parent), bridge_(bridge), accounts_(accounts), done_(std::move(done)), clock_(clock)
{
    setFixedSize(600, 760);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    header->setSpacing(12);
    header->addWidget(brandSymbol(QStringLiteral("person.crop.circle.fill"), 28, this));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(ViewKit::label(QStringLiteral("Connect Gemini"), Typography::font(Typography::Style::headline)));
    auto* sub = ViewKit::label(QStringLiteral("Gemini makes the music inside Vantorell. This is Google's own page; "
                                              "Vantorell never sees your password."),
                               Typography::font(Typography::Style::caption), ViewKit::Tone::secondary);
    sub->setWordWrap(true);
    titles->addWidget(sub);
    header->addLayout(titles, 1);
    auto* notNow = new GlassButton(QStringLiteral("Not Now"), {}, GlassButton::Kind::plain, this);
    notNow->setObjectName(QStringLiteral("notNow"));
    connect(notNow, &QAbstractButton::clicked, this, [this] {
        if (done_)
            done_();
    });
    header->addWidget(notNow);
    column->addLayout(header);

    // Address line
    auto* addressCard = new GlassCard(8, this);
    auto* addressRow = new QHBoxLayout(addressCard);
    addressRow->setContentsMargins(12, 7, 12, 7);
    addressRow->setSpacing(8);
    QFont mono = Typography::font(Typography::Style::callout);
    mono.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    mono.setStyleHint(QFont::Monospace);
    address_ = new SymbolLabel(QStringLiteral("globe"), QString(), mono, addressCard);
    addressRow->addWidget(address_, 1);
    auto* addressPad = new QHBoxLayout;
    addressPad->setContentsMargins(16, 0, 16, 10);
    addressPad->addWidget(addressCard);
    column->addLayout(addressPad);

    // Banner
    banner_ = new QWidget(this);
    bannerLayout_ = new QVBoxLayout(banner_);
    bannerLayout_->setContentsMargins(16, 0, 16, 10);
    bannerLayout_->setSpacing(10);
    column->addWidget(banner_);

    // The page
    pageLayout_ = new QVBoxLayout;
    pageLayout_->setContentsMargins(0, 0, 0, 0);
    noPage_ = ViewKit::label(QStringLiteral("Opening Google…"), Typography::font(Typography::Style::callout),
                             ViewKit::Tone::secondary, this);
    noPage_->setAlignment(Qt::AlignCenter);
    pageLayout_->addWidget(noPage_);
    // In place of the engine's own error page, which would stand under the page's address.
    failurePanel_ = new QWidget(this);
    failurePanel_->setObjectName(QStringLiteral("pageFailure"));
    auto* failureColumn = new QVBoxLayout(failurePanel_);
    failureColumn->setContentsMargins(48, 0, 48, 0);
    failureColumn->setSpacing(10);
    failureColumn->addStretch(1);
    auto* failureSymbol = new QLabel(failurePanel_);
    failureSymbol->setPixmap(Symbols::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 30, QBrush(orange),
                                             failureSymbol->devicePixelRatioF()));
    failureColumn->addWidget(failureSymbol, 0, Qt::AlignHCenter);
    failureColumn->addWidget(ViewKit::label(QStringLiteral("The page couldn't be reached."),
                                            Typography::font(Typography::Style::headline), ViewKit::Tone::primary,
                                            failurePanel_),
                             0, Qt::AlignHCenter);
    failureText_ = ViewKit::label(QString(), Typography::font(Typography::Style::callout), ViewKit::Tone::secondary,
                                  failurePanel_);
    failureText_->setObjectName(QStringLiteral("failureText"));
    failureText_->setWordWrap(true);
    failureText_->setAlignment(Qt::AlignHCenter);
    failureColumn->addWidget(failureText_);
    auto* tryAgain = new GlassButton(QStringLiteral("Try Again"), {}, GlassButton::Kind::prominent, failurePanel_);
    tryAgain->setObjectName(QStringLiteral("tryAgain"));
    // Starts the sign-in on the bridge again and leaves the running watch alone. The failure panel
    // stays in view until a load ends without an error.
    connect(tryAgain, &QAbstractButton::clicked, this, [this] { bridge_.beginSignIn(accounts_.googleEmail()); });
    failureColumn->addSpacing(4);
    failureColumn->addWidget(tryAgain, 0, Qt::AlignHCenter);
    failureColumn->addStretch(2);
    failurePanel_->hide();
    pageLayout_->addWidget(failurePanel_, 1);
    column->addLayout(pageLayout_, 1);

    // Passwords help
    auto* help = new GlassCard(0, this);
    auto* helpRow = new QHBoxLayout(help);
    helpRow->setContentsMargins(12, 12, 12, 12);
    helpRow->setSpacing(10);
    auto* key = new SymbolLabel(QStringLiteral("key.fill"), QString(), Typography::font(Typography::Style::caption), help);
    key->setTone(ViewKit::Tone::secondary);
    helpRow->addWidget(key, 0, Qt::AlignVCenter);
    auto* helpText = ViewKit::label(
        QStringLiteral("Passwords and passkeys can't reach a page inside an app. Open your password manager, copy "
                       "your password or code, and paste it above. Or choose “Try another way” on Google's page "
                       "to approve on your phone."),
        Typography::font(Typography::Style::caption), ViewKit::Tone::secondary, help);
    helpText->setWordWrap(true);
    helpRow->addWidget(helpText, 1);
    helpRow->addSpacing(4);
    auto* pasteButton = new GlassButton(QStringLiteral("Paste"), {}, GlassButton::Kind::plain, help);
    pasteButton->setObjectName(QStringLiteral("paste"));
    pasteButton->setPadding(12, 5);
    connect(pasteButton, &QAbstractButton::clicked, this, [this] { paste(); });
    helpRow->addWidget(pasteButton, 0, Qt::AlignVCenter);
    column->addWidget(help);

    // The four signals share one handler that reads the bridge's whole state anew, so it does not
    // matter which of them comes first or whether several come together.
    connect(&bridge_, &GeminiBridge::statusChanged, this, [this] { updateFromBridge(); });
    connect(&bridge_, &GeminiBridge::signInStepChanged, this, [this] { updateFromBridge(); });
    connect(&bridge_, &GeminiBridge::currentHostChanged, this, [this] { updateFromBridge(); });
    connect(&bridge_, &GeminiBridge::accountChanged, this, [this] { updateFromBridge(); });
    // A page of the same host may load over another scheme or with a certificate error, or not
    // be reached at all. Read when a load ends, so a page that fails again and again does not
    // flicker between the page and the failure in between.
    loadError_ = bridge_.pageHost()->loadError();
    connect(bridge_.pageHost(), &PageHost::loadEnded, this, [this] {
        // Stored before the two updates because both read it: the address line for the lock, the
        // page area for the failure text.
        loadError_ = bridge_.pageHost()->loadError();
        updateAddress();
        updatePage();
    });
    // The connections report only later changes, so the present state has to be read once here.
    updateFromBridge();
}

GeminiConnectSheet::~GeminiConnectSheet()
{
    // Must come before the wake: it resumes the watch right inside this destructor, where the
    // watch's QPointer is not cleared yet, as that happens in the base class. The changed number
    // is what makes the watch return without touching the sheet.
    ++run_;
    // The watch ends now rather than waiting on a timer that dies with the sheet.
    if (auto pause = std::exchange(sleeping_, nullptr))
        pause->wake();
    // The page has been a child of this sheet since embedPage, and the base destructor deletes
    // children, so the bridge has to be told while the view still exists. After a hide this was
    // done already and watching_ is false.
    if (watching_)
        bridge_.parkWebView();
}

bool GeminiConnectSheet::isGoogleHost(const QString& host)
{
    const QString h = host.toLower();
    // The dot in the suffix is what counts: accounts.google.com passes, while a host such as
    // notgoogle.com fails although it ends in the same letters. An empty host and Google's country
    // domains fail too and get the globe.
    return h == QLatin1String("google.com") || h.endsWith(QLatin1String(".google.com"));
}

QString GeminiConnectSheet::addressSymbol() const
{
    return address_->symbol();
}

QString GeminiConnectSheet::addressText() const
{
    return address_->text();
}

QString GeminiConnectSheet::bannerText() const
{
    return bannerText_;
}

QString GeminiConnectSheet::pageFailure() const
{
    // isHidden() tells whether the panel itself was hidden. isVisible() would also be false while
    // the whole sheet is off screen and would lose a failure that still stands.
    return failurePanel_->isHidden() ? QString() : failureText_->text();
}

// Leaves the page area alone: that depends on loadError_, which changes only when a load ends.
void GeminiConnectSheet::updateFromBridge()
{
    updateAddress();
    updateBanner();
}

void GeminiConnectSheet::updateAddress()
{
    const QString host = bridge_.currentHost();
    // The lock only for Google's own pages over https that loaded without a certificate error:
    // the user types a password here.
    const bool locked = isGoogleHost(host) && bridge_.pageHost()->isSecure() && loadError_.isEmpty();
    address_->setSymbol(locked ? QStringLiteral("lock.fill") : QStringLiteral("globe"));
    address_->setSymbolBrush(locked ? std::optional<QBrush>(QBrush(green)) : std::nullopt);
    address_->setSymbolTone(ViewKit::Tone::secondary);
    address_->setText(host.isEmpty() ? QStringLiteral("Opening Google…") : host);
}

// Shows one of three things: the failure panel after a load error, else the page if one is
// embedded, else the waiting text. With a page in place the waiting text needs no handling here,
// because embedPage has hidden it.
void GeminiConnectSheet::updatePage()
{
    const bool failed = !loadError_.isEmpty();
    if (failed)
        failureText_->setText(QStringLiteral("Vantorell couldn't open it: ") + loadError_ +
                              QStringLiteral(". Check this computer's connection, then try again."));
    failurePanel_->setVisible(failed);
    if (page_)
        page_->setVisible(!failed);
    else
        noPage_->setVisible(!failed);
}

// The bridge's status is tested before the sign-in step, so a ready bridge says so even if the
// step still stands at noAccount. Where neither matches, for instance while the user is simply
// typing on Google's page, the text stays empty and there is no banner.
void GeminiConnectSheet::updateBanner()
{
    while (QLayoutItem* item = bannerLayout_->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const QFont callout = Typography::font(Typography::Style::callout);
    const QFont semibold = Typography::font(Typography::Style::callout, QFont::DemiBold);
    const auto status = bridge_.status();
    const auto step = bridge_.signInStep();
    bannerText_.clear();
    using Kind = GeminiBridge::Status::Kind;
    if (status.is(Kind::ready)) {
        const auto account = bridge_.account();
        // The email part is left out when there is no account or its email is empty, which gives
        // just: Signed in. AI is on.
        bannerText_ = QStringLiteral("Signed in") +
                      (account && !account->email.isEmpty() ? QStringLiteral(" as ") + account->email : QString()) +
                      QStringLiteral(". AI is on.");
        bannerLayout_->addWidget(line(QStringLiteral("checkmark.circle.fill"), bannerText_, callout, green, banner_));
    } else if (status.is(Kind::noGemini)) {
        bannerText_ = status.text + QStringLiteral(" Add a Google account that can.");
        bannerLayout_->addWidget(line(QStringLiteral("exclamationmark.triangle.fill"), bannerText_, callout, orange, banner_));
        auto* add = new GlassButton(QStringLiteral("Add Another Google Account"),
                                    QStringLiteral("person.crop.circle.badge.plus"), GlassButton::Kind::prominent, banner_);
        add->setObjectName(QStringLiteral("addAccount"));
        add->setFont(semibold);
        connect(add, &QAbstractButton::clicked, this, [this] { addAnotherAccount(); });
        bannerLayout_->addWidget(add, 0, Qt::AlignLeft);
    } else if (status.is(Kind::needsSetup)) {
        bannerText_ = QStringLiteral("Gemini needs one welcome step (accepting its terms) below. Vantorell carries on by itself.");
        bannerLayout_->addWidget(line(QStringLiteral("hand.tap.fill"), bannerText_, callout, blue, banner_));
    } else if (step == GeminiBridge::SignInStep::noAccount) {
        bannerText_ = QStringLiteral("Google has no account for that email.");
        bannerLayout_->addWidget(
            line(QStringLiteral("person.crop.circle.badge.questionmark"), bannerText_, semibold, std::nullopt, banner_));
        auto* explain = ViewKit::label(
            QStringLiteral("You'll need a Google account to use AI. Everything else in Vantorell works without one."),
            callout, ViewKit::Tone::secondary, banner_);
        explain->setWordWrap(true);
        bannerLayout_->addWidget(explain);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(10);
        auto* create = new GlassButton(QStringLiteral("Create a Google Account"),
                                       QStringLiteral("person.crop.circle.badge.plus"), GlassButton::Kind::prominent, banner_);
        create->setObjectName(QStringLiteral("createAccount"));
        create->setFont(semibold);
        connect(create, &QAbstractButton::clicked, this, [this] { bridge_.showSignUp(); });
        auto* other = new GlassButton(QStringLiteral("Try Another Email"), {}, GlassButton::Kind::plain, banner_);
        other->setObjectName(QStringLiteral("tryAnother"));
        // Passes no email, unlike Try Again and the watch, which hand over the one from accounts_;
        // that may be the very email Google did not know.
        connect(other, &QAbstractButton::clicked, this, [this] { bridge_.beginSignIn(std::nullopt); });
        buttons->addWidget(create);
        buttons->addWidget(other);
        buttons->addStretch(1);
        bannerLayout_->addLayout(buttons);
    } else if (step == GeminiBridge::SignInStep::creatingAccount) {
        bannerText_ = QStringLiteral("Make your Google account below. When it's done, Vantorell signs you in.");
        bannerLayout_->addWidget(line(QStringLiteral("person.crop.circle.badge.plus"), bannerText_, callout, blue, banner_));
    }
    // The text doubles as the switch for the whole banner, so a branch that adds widgets must also
    // set bannerText_ or they stay hidden. Hiding the widget also removes its margins from the
    // column.
    banner_->setVisible(!bannerText_.isEmpty());
}

QCoro::Task<> GeminiConnectSheet::addAnotherAccount()
{
    // A local pointer, because the sheet may be gone when the coroutine resumes, and reading
    // bridge_ would then go through a dead object.
    GeminiBridge* bridge = &bridge_;
    auto disconnecting = bridge->disconnect();
    // disconnect() here is the bridge's own task, not the removal of signal connections. The new
    // sign-in waits for it, so the two do not run at once.
    co_await disconnecting;
    auto signingIn = bridge->beginSignIn(std::nullopt);
    co_await signingIn;
}

void GeminiConnectSheet::embedPage()
{
    // Null when the host has no view or its view is not a widget. page_ then stays empty and
    // updatePage shows the waiting text, or the failure if a load error stands.
    auto* view = qobject_cast<QWidget*>(bridge_.pageHost()->view());
    if (!view) {
        updatePage();
        return;
    }
    noPage_->hide();
    page_ = view;
    // Changing the parent hides a widget, which is why show() has to follow.
    view->setParent(this);
    pageLayout_->insertWidget(0, view, 1);
    view->show();
    // Comes after show(), so that a load error from before the sheet was opened hides the page
    // again and brings up the failure panel.
    updatePage();
}

// Pastes by sending Ctrl+V to the page, as if the user had pressed it. The clipboard is not read
// here; the page takes the text into whichever of its fields has the focus. Without an embedded
// page the button does nothing.
void GeminiConnectSheet::paste()
{
    if (page_) {
        page_->setFocus(Qt::OtherFocusReason);
        // Asked after setFocus because the page may pass the focus on to an inner widget, and that
        // is the one that handles keys. It is null when no widget of the program has the focus,
        // and then nothing is sent.
        if (QWidget* target = QApplication::focusWidget()) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QStringLiteral("v"));
            QApplication::sendEvent(target, &press);
            // Completes the key stroke, so the page does not take the key as still held down.
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_V, Qt::ControlModifier, QStringLiteral("v"));
            QApplication::sendEvent(target, &release);
        }
    }
}

void GeminiConnectSheet::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A second show without a hide in between must not start another watch beside the running one.
    if (watching_)
        return;
    watching_ = true;
    embedPage();
    // The page is embedded first because the coroutine starts at once: beginSignIn is called
    // before this line returns. The number handed over marks this watch as the current one.
    watch(++run_);
}

void GeminiConnectSheet::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!watching_)
        return;
    watching_ = false;
    // Raised before the wake, since waking resumes the watch inside this call and it checks the
    // number straight away.
    ++run_;
    // Ends a pause now instead of at its timer. If the watch is waiting for the bridge at this
    // moment, the wake resumes nothing and the changed number stops the watch after that wait.
    if (auto pause = std::exchange(sleeping_, nullptr))
        pause->wake();
    if (page_)
        pageLayout_->removeWidget(page_);
    // Forgotten here, so that a load ending while the sheet is hidden does not show or hide a view
    // that was given back to the bridge.
    page_.clear();
    bridge_.parkWebView();
    // Otherwise a step such as noAccount would survive, and the next opening would start with its
    // old banner.
    bridge_.setSignInStep(GeminiBridge::SignInStep::start);
}

QCoro::Task<> GeminiConnectSheet::sleep(qint64 ms)
{
    struct Awaiter {
        std::shared_ptr<Sleep> state;
        bool await_ready() const noexcept { return state->woke; }
        void await_suspend(std::coroutine_handle<> h) noexcept { state->waiting = h; }
        void await_resume() const noexcept {}
    };
    // Shared by the timer, sleeping_ and the awaiter, so it lives until the last of them lets go,
    // whichever ends first. Storing it in sleeping_ is what lets hideEvent and the destructor cut
    // the pause short.
    auto state = std::make_shared<Sleep>();
    sleeping_ = state;
    clock_.singleShot(ms, this, [state] { state->wake(); });
    Awaiter awaiter{state};
    co_await awaiter;
}

// Runs for one showing of the sheet. After each co_await the sheet may be hidden, shown again or
// deleted, so alive() has to be tested before any member is used; a new await in here needs the
// same test after it.
QCoro::Task<> GeminiConnectSheet::watch(quint64 run)
{
    QPointer<GeminiConnectSheet> self(this);
    // The pointer is tested first, so run_ is read only if the sheet still exists. The number
    // covers a quick reopening: a show that gives 5, a hide that makes it 6 and a new show with 7
    // leave the first watch holding 5, and it stops.
    const auto alive = [&] { return self && run_ == run; };
    auto signingIn = bridge_.beginSignIn(accounts_.googleEmail());
    co_await signingIn;
    if (!alive())
        co_return;
    for (;;) {
        // The pause starts only after the last refresh has finished, so refreshes from this loop
        // do not overlap, and the real interval is 1500 ms plus the time a refresh takes.
        auto pause = sleep(1500);
        co_await pause;
        if (!alive())
            co_return;
        using Kind = GeminiBridge::Status::Kind;
        // A failed bridge that already has an account is not refreshed; the loop goes on and only
        // looks for a status that something else changes. A failure without an account is
        // refreshed like any other status.
        if (!(bridge_.status().is(Kind::failed) && bridge_.account())) {
            auto refreshing = bridge_.refresh();
            co_await refreshing;
            if (!alive())
                co_return;
        }
        if (bridge_.status().is(Kind::ready)) {
            bridge_.setSignInStep(GeminiBridge::SignInStep::signedIn);
            // Leaves the signed-in banner up for a second before the sheet is done. The user may
            // close the sheet in that time, hence the test after it, which keeps done_ from being
            // called for a closed sheet.
            auto confirm = sleep(1000);
            co_await confirm;
            if (!alive())
                co_return;
            // The last use of the sheet in this coroutine, since the callback may well close or
            // delete it. With an empty done_ the watch just ends and the sheet stays open.
            if (done_)
                done_();
            co_return;
        }
    }
}
