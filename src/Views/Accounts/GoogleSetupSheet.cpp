/*
 * Builds the Google setup sheet and runs its one input, the client ID field. Every change of the
 * field's text goes through updateCheck(), which sets the warning and the save button from
 * canSave(). The button and the Return key both end in save(), which stores the ID, dismisses the
 * sheet and then starts the sign-in on the account services, so that it does not depend on the
 * sheet. Two small painted widgets for the header and the step numbers follow the shared theme by
 * themselves.
 */
#include "Views/Accounts/GoogleSetupSheet.h"

#include "Platform/Workspace.h"
#include "Views/Accounts/AccountServices.h"
#include "Views/Style/Brand.h"
#include "Views/Style/Symbols.h"
#include "Views/Style/ThemeStore.h"
#include "Views/Style/Typography.h"
#include "Views/ViewKit.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QColor orange(230, 126, 34);

// A step's number on a circle in the theme's tint, following a change of theme.
class StepNumber : public QWidget {
public:
    explicit StepNumber(int number, QWidget* parent) : QWidget(parent), number_(number)
    {
        setFixedSize(22, 22);
        // update() just schedules a repaint; the new tint is read in paintEvent(). With this as
        // the context object, the connection ends with the widget.
        connect(&ThemeStore::shared(), &ThemeStore::themeIDChanged, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ThemeStore::shared().theme().tint);
        painter.drawEllipse(rect());
        // The circle was filled without a pen; the digit needs one, and is drawn after the circle
        // so that it lies on top.
        painter.setPen(Qt::white);
        painter.setFont(Typography::font(Typography::Style::caption, QFont::Bold));
        painter.drawText(rect(), Qt::AlignCenter, QString::number(number_));
    }

private:
    int number_;
};

// The header symbol in the brand gradient, repainted when the theme changes.
class BrandSymbol : public QWidget {
public:
    BrandSymbol(const QString& name, int side, QWidget* parent) : QWidget(parent), name_(name)
    {
        setFixedSize(side, side);
        // The name and size stay fixed; the gradient is fetched anew at each paint, so a repaint
        // is enough to follow the theme.
        connect(&ThemeStore::shared(), &ThemeStore::themeIDChanged, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Symbols::paint(painter, name_, QRectF(rect()), QBrush(Brand::gradient()));
    }

private:
    QString name_;
};

} // namespace

// The order is that of the steps in the constructor, which picks a page by its step's index.
QList<QUrl> GoogleSetupSheet::consolePages()
{
    const QString console = QStringLiteral("https://console.cloud.google.com");
    return {QUrl(console + QStringLiteral("/projectcreate")), QUrl(console + QStringLiteral("/auth/branding")),
            QUrl(console + QStringLiteral("/auth/clients/create"))};
}

QString GoogleSetupSheet::bundleIdentifier()
{
    // The desktop file name set on the application wins; the fixed identifier is used when none is
    // set. The label and the copy button both call this, so they show and copy the same text.
    const QString fromApp = QGuiApplication::desktopFileName();
    return fromApp.isEmpty() ? QStringLiteral("com.vantorell.Vantorell") : fromApp;
}

GoogleSetupSheet::GoogleSetupSheet(AccountServices& accounts, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), accounts_(accounts), dismiss_(std::move(dismiss))
{
    // With the width fixed, the wrapped texts can grow in height alone.
    setFixedWidth(580);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    // Header
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new BrandSymbol(QStringLiteral("person.crop.circle.badge.checkmark"), 30, this));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(ViewKit::label(QStringLiteral("Set up Google sign-in"),
                                     Typography::font(Typography::Style::title3, QFont::DemiBold)));
    auto* sub = ViewKit::label(QStringLiteral("One time only. This is for whoever builds Vantorell; people using the "
                                              "app never see it."),
                               Typography::font(Typography::Style::callout), ViewKit::Tone::secondary);
    sub->setWordWrap(true);
    titles->addWidget(sub);
    header->addLayout(titles, 1);
    column->addLayout(header);

    // Steps
    const QString texts[] = {
        QStringLiteral("Open Google Cloud and create a project called Vantorell."),
        QStringLiteral("Set up the consent screen: External, app name Vantorell, and only the openid, email and "
                       "profile scopes. Publish it."),
        // Sign-in here returns through the client's reversed ID as a link scheme, the redirect that
        // Google gives iOS clients.
        QStringLiteral("Create an OAuth client of type iOS, with this bundle ID, and copy its Client ID. Its "
                       "reversed ID is how sign-in finds its way back to Vantorell."),
    };
    // Runs parallel to texts and consolePages(): entry i of all three belongs to the same step, so
    // a step added or moved must change in all of them and in the loop's bound.
    const QString buttons[] = {QStringLiteral("Open Google Cloud"), QStringLiteral("Open Consent Screen"),
                               QStringLiteral("Create Client")};
    auto* steps = new QVBoxLayout;
    steps->setSpacing(12);
    const QList<QUrl> pages = consolePages();
    // For i = 0 the row shows the number 1, its button is named "step1" and it opens the first
    // page, the one that creates a project.
    for (int i = 0; i < 3; ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(new StepNumber(i + 1, this), 0, Qt::AlignTop);
        auto* text = ViewKit::label(texts[i], Typography::font(Typography::Style::callout));
        text->setWordWrap(true);
        row->addWidget(text, 1, Qt::AlignTop);
        row->addSpacing(8);
        auto* open = new GlassButton(buttons[i], {}, GlassButton::Kind::plain, this);
        open->setObjectName(QStringLiteral("step%1").arg(i + 1));
        // A copy for the lambda, since pages ends with the constructor and the click comes later.
        const QUrl page = pages[i];
        connect(open, &QAbstractButton::clicked, this, [page] { Workspace::shared().openURL(page); });
        row->addWidget(open, 0, Qt::AlignTop);
        steps->addLayout(row);
    }
    auto* bundleRow = new QHBoxLayout;
    // The left margin of 32 is the 22 of a step's circle plus the 10 of the row's spacing, so the
    // bundle ID starts under the step texts. A change to either number belongs here too.
    bundleRow->setContentsMargins(32, 0, 0, 0);
    bundleRow->setSpacing(8);
    bundleRow->addWidget(ViewKit::label(QStringLiteral("Bundle ID"), Typography::font(Typography::Style::caption),
                                        ViewKit::Tone::secondary));
    QFont mono = Typography::font(Typography::Style::callout);
    // The families are tried in order, with the generic "monospace" as the fallback. The client ID
    // field below uses the same font.
    mono.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    auto* bundle = ViewKit::label(bundleIdentifier(), mono);
    // Lets the user select the identifier by hand as well as copy it with the button.
    bundle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bundleRow->addWidget(bundle);
    auto* copy = new ToolbarButton(this);
    copy->setObjectName(QStringLiteral("copyBundle"));
    copy->setIcon(Symbols::icon(QStringLiteral("doc.on.doc")));
    copy->setToolTip(QStringLiteral("Copy the bundle ID"));
    connect(copy, &QToolButton::clicked, this, [] {
        QClipboard* clipboard = QApplication::clipboard();
        clipboard->clear();
        clipboard->setText(bundleIdentifier());
    });
    bundleRow->addWidget(copy);
    bundleRow->addStretch(1);
    steps->addLayout(bundleRow);
    column->addLayout(steps);

    // Client ID
    auto* clientColumn = new QVBoxLayout;
    clientColumn->setSpacing(8);
    clientColumn->addWidget(ViewKit::label(QStringLiteral("Paste the Client ID"),
                                           Typography::font(Typography::Style::subheadline, QFont::DemiBold)));
    auto* fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(8);
    auto* capsule = new GlassCard(-1, this);
    auto* capsuleRow = new QHBoxLayout(capsule);
    capsuleRow->setContentsMargins(14, 10, 14, 10);
    field_ = new QLineEdit(capsule);
    field_->setObjectName(QStringLiteral("clientID"));
    field_->setFont(mono);
    // The placeholder ends in the same suffix that the warning names, both taken from the account
    // services.
    field_->setPlaceholderText(QStringLiteral("1234567890-abc…") + accounts_.clientIDSuffix());
    ViewKit::frameless(field_, -1, capsule);
    // textChanged also comes for text set by the program, so paste() and setClientID() are checked
    // like typing. updateCheck() uses warning_ and saveButton_, which are created further down:
    // the field must get no text before they exist.
    connect(field_, &QLineEdit::textChanged, this, [this] { updateCheck(); });
    capsuleRow->addWidget(field_);
    fieldRow->addWidget(capsule, 1);
    auto* pasteButton = new GlassButton(QStringLiteral("Paste"), {}, GlassButton::Kind::plain, this);
    pasteButton->setObjectName(QStringLiteral("paste"));
    connect(pasteButton, &QAbstractButton::clicked, this, [this] { paste(); });
    fieldRow->addWidget(pasteButton);
    clientColumn->addLayout(fieldRow);
    // The sentence is fixed here; later updateCheck() just shows or hides it.
    warning_ = new SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"),
                               QStringLiteral("That doesn't look like a Client ID. It ends in ") +
                                   accounts_.clientIDSuffix() + QStringLiteral("."),
                               Typography::font(Typography::Style::caption), this);
    warning_->setObjectName(QStringLiteral("warning"));
    warning_->setTextColor(orange);
    clientColumn->addWidget(warning_);
    column->addLayout(clientColumn);

    // Footer
    auto* footer = new QHBoxLayout;
    auto* note = ViewKit::label(QStringLiteral("To ship this in the app for everyone, put the ID in "
                                               "resources/GoogleClientID.txt of the source and rebuild. Vantorell "
                                               "reads GoogleClientID.txt beside its program or in ../share/vantorell."),
                                Typography::font(Typography::Style::caption), ViewKit::Tone::secondary);
    note->setObjectName(QStringLiteral("shipNote"));
    note->setWordWrap(true);
    footer->addWidget(note, 1);
    auto* cancel = new GlassButton(QStringLiteral("Cancel"), {}, GlassButton::Kind::plain, this);
    cancel->setObjectName(QStringLiteral("cancel"));
    // dismiss_ may be empty, and calling an empty std::function throws, hence the test here and in
    // save().
    connect(cancel, &QAbstractButton::clicked, this, [this] {
        if (dismiss_)
            dismiss_();
    });
    footer->addWidget(cancel);
    saveButton_ = new GlassButton(QStringLiteral("Save and Sign In"), {}, GlassButton::Kind::prominent, this);
    saveButton_->setObjectName(QStringLiteral("save"));
    connect(saveButton_, &QAbstractButton::clicked, this, [this] { save(); });
    footer->addWidget(saveButton_);
    column->addLayout(footer);
    // Sets the first state by hand, as no textChanged has come yet: the field is empty, so the
    // warning starts hidden. It must stay after the last of the widgets it touches.
    updateCheck();
}

QString GoogleSetupSheet::clientID() const
{
    return field_->text();
}

void GoogleSetupSheet::setClientID(const QString& text)
{
    field_->setText(text);
}

bool GoogleSetupSheet::canSave() const
{
    // Trimmed for the check alone, so an ID pasted with a space or line end around it can pass
    // while the field keeps the text as it is.
    return accounts_.isValidClientID(field_->text().trimmed());
}

bool GoogleSetupSheet::warningShown() const
{
    // isHidden() tells what updateCheck() set even before the sheet is on screen; isVisible()
    // would be false until then.
    return !warning_->isHidden();
}

void GoogleSetupSheet::updateCheck()
{
    // An empty field is no mistake yet, so it gets no warning. Any other text that fails the check
    // does.
    warning_->setHidden(field_->text().isEmpty() || canSave());
    saveButton_->setEnabled(canSave());
}

void GoogleSetupSheet::paste()
{
    const QClipboard* clipboard = QApplication::clipboard();
    const QString text = clipboard->text();
    // Without this test a clipboard that holds no text, such as a plain image, would empty the
    // field.
    if (clipboard->mimeData() && clipboard->mimeData()->hasText())
        field_->setText(text);
}

void GoogleSetupSheet::save()
{
    // Return in the field calls save() directly, past the disabled button, so the check is made
    // again here.
    if (!canSave())
        return;
    // Takes the untrimmed text, since saveClientID() trims it itself. When nothing was stored, the
    // sheet stays open with the text still in the field.
    if (!accounts_.saveClientID(field_->text()))
        return;
    // Taken before dismiss_(), which may destroy the sheet and accounts_ with it; from then on
    // just this local copy is used.
    QPointer<AccountServices> accounts(&accounts_);
    if (dismiss_)
        dismiss_();
    // The sign-in outlives the sheet; a sentence it ends with reaches the user through the
    // account services' googleSignInFailed.
    [](QPointer<AccountServices> a) -> QCoro::Task<> {
        // The pointer is a parameter, not a capture: a coroutine keeps its parameters in its own
        // frame, while captures would go with the temporary lambda.
        if (!a)
            co_return;
        // false leaves chooseAccount off, as the login sheet's own Google button does.
        auto signingIn = a->signInWithGoogle(false);
        co_await signingIn;
    }(accounts);
}

void GoogleSetupSheet::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The sheet is there for the ID: it is typed or pasted at once.
    field_->setFocus(Qt::OtherFocusReason);
}

void GoogleSetupSheet::keyPressEvent(QKeyEvent* event)
{
    // Return presses the focused button ("Cancel" only closes); with the focus in the field or on
    // no button it is "Save and Sign In". The one place Return saves: the field lets Return go on
    // to here, so a handler of its own would save a second time and start a second sign-in.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepted in every case, so that Return does not travel on to the parent widgets.
        event->accept();
        auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        // Buttons outside this sheet do not count. A disabled button in it swallows Return instead
        // of letting it fall through to save().
        if (focused && isAncestorOf(focused)) {
            if (focused->isEnabled())
                focused->click();
            return;
        }
        save();
        return;
    }
    // Other keys, Escape among them, get QWidget's default handling and can go on to the parent.
    QWidget::keyPressEvent(event);
}
