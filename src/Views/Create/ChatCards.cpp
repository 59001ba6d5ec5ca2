/*
 * Builds the widgets of a chat conversation: each function returns a fresh widget tree made from
 * what the model, the bridge and the accounts say at that moment. bubble() is the way in for a
 * message; it picks a card by the content type and wraps it in the assistant's row, except for
 * user text, which gets the gradient row. Nothing is kept between calls, so texts, icons and
 * enabled states are snapshots, and a later change shows only when the piece is built again. Click
 * handlers hold guarded pointers and do nothing once the object behind them is gone.
 */
#include "Views/Create/ChatCards.h"

#include "AI/GeminiBridge.h"
#include "Core/App/AppModel.h"
#include "Core/Create/CreateChat.h"
#include "Core/Library/LibraryStore.h"
#include "Views/Accounts/AccountServices.h"
#include "Views/FocusRules.h"
#include "Views/Style/Brand.h"
#include "Views/Style/Glass.h"
#include "Views/Style/Spinner.h"
#include "Views/Style/Symbols.h"
#include "Views/Style/Typography.h"
#include "Views/ViewKit.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace ChatCards {

namespace {

using Kind = GeminiBridge::Status::Kind;
const QColor orange(230, 126, 34);

// Text on a rounded rectangle filled with the brand gradient.
class GradientBubble : public QLabel {
public:
    explicit GradientBubble(const QString& text) : QLabel(text)
    {
        // Without this QLabel would guess the format, and a message that contains tags would be
        // drawn as rich text instead of as typed.
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setFont(Typography::font(Typography::Style::body));
        setContentsMargins(16, 11, 16, 11);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        QPalette p = palette();
        // Must come before the setColor calls: each of them marks its own role as set here, and
        // clearing the mask afterwards would drop those marks, so the white could be replaced by
        // an inherited color.
        p.setResolveMask(0); // white text is its own; the rest follows the appearance
        p.setColor(QPalette::WindowText, Qt::white);
        p.setColor(QPalette::Text, Qt::white);
        setPalette(p);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(Glass::roundedRect(QRectF(rect()), 20), QBrush(Brand::gradient(QRectF(rect()))));
        // QLabel opens its own painter on this widget to draw the text, and a widget takes only
        // one active painter at a time, so this one has to end first.
        painter.end();
        QLabel::paintEvent(event);
    }
};

// The sparkles avatar in a gradient circle.
class Avatar : public QWidget {
public:
    Avatar() { setFixedSize(28, 28); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QBrush(Brand::gradient(QRectF(rect()))));
        painter.drawEllipse(rect());
        // Centers the symbol: 14 units in a 28 unit circle leave (28 - 14) / 2 = 7 on each side.
        Symbols::paint(painter, QStringLiteral("sparkles"), QRectF(7, 7, 14, 14), QBrush(Qt::white),
                       Symbols::Weight::semibold);
    }
};

SymbolLabel* warning(const QString& text, QWidget* parent)
{
    auto* label = new SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), text,
                                  Typography::font(Typography::Style::callout), parent);
    label->setMaximumLines(0);
    label->setWrapWidth(520);
    label->setTextColor(orange);
    return label;
}

} // namespace

// The row is returned without a parent, so the caller owns it until it puts it into a layout or
// gives it a parent.
QWidget* userBubble(const QString& text)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The fixed 80 stands beside the stretch: the stretch pushes a short bubble to the right edge
    // and can shrink to nothing, while the 80 remains as a left margin for long text.
    layout->addSpacing(80);
    layout->addStretch(1);
    auto* bubble = new GradientBubble(text);
    bubble->setObjectName(QStringLiteral("userBubble"));
    layout->addWidget(bubble);
    return row;
}

// Takes over content: adding it to the panel's layout makes the panel its parent, so content is
// deleted with the row and must not sit in another layout.
QWidget* assistantBubble(QWidget* content)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("assistantBubble"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new Avatar, 0, Qt::AlignTop);
    auto* panel = new GlassCard(20);
    auto* inner = new QVBoxLayout(panel);
    inner->setContentsMargins(16, 12, 16, 12);
    inner->addWidget(content);
    // Top alignment keeps the panel at its own height and level with the avatar. The stretch and
    // the 60 after it mirror the user's row, so replies lean left and keep a gap on the right.
    layout->addWidget(panel, 0, Qt::AlignTop);
    layout->addStretch(1);
    layout->addSpacing(60);
    return row;
}

// The role matters for text alone; sounds and failures are shown as replies whatever the role
// says. Content that matches none of the three tests becomes the working line, so a content type
// added to ChatMessage later would show a spinner until it gets a branch here.
QWidget* bubble(const Context& context, const ChatMessage& message)
{
    if (const auto* text = std::get_if<ChatMessage::Text>(&message.content)) {
        if (message.role == ChatMessage::Role::user)
            return userBubble(text->text);
        auto* label = ViewKit::label(text->text, Typography::font(Typography::Style::body));
        label->setWordWrap(true);
        return assistantBubble(label);
    }
    if (const auto* sound = std::get_if<ChatMessage::Sound>(&message.content))
        return assistantBubble(soundCard(context, *sound));
    if (const auto* failure = std::get_if<ChatMessage::Failure>(&message.content))
        return assistantBubble(failureCard(context, failure->sentence));
    return assistantBubble(workingLine(context));
}

QWidget* soundCard(const Context& context, const ChatMessage::Sound& sound)
{
    AppModel& model = context.model;
    // A copy of the library entry, found by id. It stays empty when the library does not hold the
    // sound, for instance after a removal; the card is then still built from the message's own
    // title, but play is disabled and the duration line is left out.
    std::optional<SoundItem> item;
    for (const SoundItem& candidate : model.library().items()) {
        if (candidate.id == sound.id) {
            item = candidate;
            break;
        }
    }
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("soundCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(ViewKit::label(sound.soundEffect ? QStringLiteral("Here's your sound effect.")
                                                       : QStringLiteral("Here's your track."),
                                     Typography::font(Typography::Style::body)));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    // Read once, while the card is built. The icon does not follow the player by itself; it turns
    // from play to stop because the card is made again.
    const bool playing = model.chat().playingID() == sound.id;
    auto* play = new GlassButton(QString(), playing ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"),
                                 GlassButton::Kind::prominent, card);
    play->setObjectName(QStringLiteral("play"));
    // The chat is rebuilt when the playing changes: the focus stays with this sound's buttons.
    FocusRules::setKey(play, QStringLiteral("create.play:") + sound.id.toString());
    play->setCircle(true, 34);
    play->setEnabled(item.has_value());
    if (item) {
        // The path is worked out now and captured by value, so the handler needs neither the
        // library nor the item, which is a local of this function.
        const QString path = QDir(model.library().folder()).filePath(item->fileName);
        QPointer<CreateChat> chat(&model.chat());
        const QUuid id = sound.id;
        // The card is the context object, so the connection ends with it. One handler serves both
        // icons: toggle gets the same id and path whether the sound is playing or not.
        QObject::connect(play, &QAbstractButton::clicked, card, [chat, id, path] {
            if (chat)
                chat->toggle(id, path);
        });
    }
    row->addWidget(play);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = ViewKit::label(sound.title, Typography::font(Typography::Style::callout, QFont::DemiBold));
    title->setObjectName(QStringLiteral("title"));
    texts->addWidget(title);
    if (item) {
        // Rounds to one decimal: a duration of 12.34 reads as 12.3 seconds.
        auto* detail = ViewKit::label(QString::asprintf("%.1f seconds · saved to your library", item->duration),
                                      Typography::font(Typography::Style::caption), ViewKit::Tone::secondary);
        detail->setObjectName(QStringLiteral("duration"));
        texts->addWidget(detail);
    }
    row->addLayout(texts);
    row->addStretch(1);
    auto* open = new GlassButton(QStringLiteral("Open in Library"), {}, GlassButton::Kind::plain, card);
    open->setObjectName(QStringLiteral("openInLibrary"));
    FocusRules::setKey(open, QStringLiteral("create.open:") + sound.id.toString());
    QPointer<AppModel> modelPtr(&model);
    const QUuid id = sound.id;
    // Works without a library entry too, since only the id is captured. The section is switched
    // only if it differs, and the selection is set last, so it is the final word whatever the
    // switch does to the selection.
    QObject::connect(open, &QAbstractButton::clicked, card, [modelPtr, id] {
        if (!modelPtr)
            return;
        if (modelPtr->section() != AppSection::library)
            modelPtr->setSection(AppSection::library);
        modelPtr->setSelection(id);
    });
    row->addWidget(open);
    column->addLayout(row);
    card->setMinimumWidth(380);
    return card;
}

// Credits mode is decided first and does not look at the bridge at all. Otherwise a working bridge
// supplies its own text, a checking one gets a fixed sentence, and every remaining status,
// including a ready one before the request has begun, falls through to the last line.
QString progressText(const Context& context)
{
    if (context.model.createWithCredits())
        return QStringLiteral("Making it… this usually takes under a minute.");
    const auto status = context.bridge.status();
    if (status.isWorking())
        return status.text;
    if (status.is(Kind::checking))
        return QStringLiteral("Getting Gemini ready…");
    return QStringLiteral("Starting…");
}

QWidget* workingLine(const Context& context)
{
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("workingLine"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* spinner = new Spinner(16, line);
    spinner->setObjectName(QStringLiteral("spinner"));
    row->addWidget(spinner);
    auto* text = ViewKit::label(progressText(context), Typography::font(Typography::Style::callout));
    text->setObjectName(QStringLiteral("progress"));
    row->addWidget(text);
    // Cancel acts on the bridge, so it appears only while the bridge itself reports work. In
    // credits mode, and while the line still says that Gemini is getting ready or starting, there
    // is just the spinner and the text.
    if (!context.model.createWithCredits() && context.bridge.status().isWorking()) {
        auto* cancel = ViewKit::linkButton(QStringLiteral("Cancel"), Typography::font(Typography::Style::caption), line);
        cancel->setObjectName(QStringLiteral("cancel"));
        QPointer<GeminiBridge> bridge(&context.bridge);
        QObject::connect(cancel, &QAbstractButton::clicked, line, [bridge] {
            if (bridge)
                bridge->cancel();
        });
        row->addWidget(cancel);
    }
    row->addStretch(1);
    return line;
}

QWidget* failureCard(const Context& context, const QString& message)
{
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("failureCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(warning(message, card));
    // Both buttons are about the bridge, its page and its report, so in credits mode the card
    // holds the warning alone.
    if (!context.model.createWithCredits()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* show = new GlassButton(QStringLiteral("Show Gemini"), {}, GlassButton::Kind::plain, card);
        show->setObjectName(QStringLiteral("showGemini"));
        // Opening the page while a request runs would reload it from under the request.
        show->setEnabled(!context.model.isWorking());
        QPointer<AppModel> model(&context.model);
        // The state is tested again on the click because the button was enabled or disabled when
        // the card was built, and a request may have started since then.
        QObject::connect(show, &QAbstractButton::clicked, card, [model] {
            if (model && !model->isWorking())
                model->setShowingGemini(true);
        });
        auto* copy = new GlassButton(QStringLiteral("Copy Report"), {}, GlassButton::Kind::plain, card);
        copy->setObjectName(QStringLiteral("copyReport"));
        QPointer<GeminiBridge> bridge(&context.bridge);
        QObject::connect(copy, &QAbstractButton::clicked, card, [model, bridge] {
            if (!bridge)
                return;
            // The pointers are passed as parameters, not captured: a coroutine keeps copies of its
            // parameters in its frame, while the captures live in the lambda object, which is gone
            // after this statement although the coroutine may still wait for the report.
            [](QPointer<AppModel> m, QPointer<GeminiBridge> b) -> QCoro::Task<> {
                auto reporting = b->report();
                const QString report = co_await reporting;
                QClipboard* clipboard = QApplication::clipboard();
                clipboard->clear();
                clipboard->setText(report);
                // The model may have gone during the wait. The report is on the clipboard by then
                // either way; only the notice is skipped.
                if (m)
                    m->say(QStringLiteral("Copied. Send it along if this keeps happening."));
            }(model, bridge);
        });
        row->addWidget(show);
        row->addWidget(copy);
        row->addStretch(1);
        column->addLayout(row);
    }
    return card;
}

// Tests run from the mode to the bridge's status, and the general invitation is the fallback for
// every status not named here. It reads well with and without a known email: the middle part, a
// comma and the words before the email, is simply empty when there is none.
QString connectText(const Context& context)
{
    if (context.model.createWithCredits())
        return QStringLiteral("Sign in to use credits. Google or email only tell Vantorell who you are, and it "
                              "never sees your password.");
    const auto status = context.bridge.status();
    if (status.is(Kind::noGemini))
        return status.text + QStringLiteral(" Add a Google account that can use Gemini.");
    if (status.is(Kind::needsSetup))
        return QStringLiteral("Gemini needs one welcome step (accepting its terms) before it can make anything.");
    const auto email = context.accounts.googleEmail();
    return QStringLiteral("First, connect Gemini once. Google's own sign-in opens inside Vantorell") +
           (email ? QStringLiteral(", ready for ") + *email : QString()) +
           QStringLiteral(". Vantorell never sees your password.");
}

QString connectButtonTitle(const Context& context)
{
    if (context.model.createWithCredits())
        return QStringLiteral("Sign In");
    // A bridge with the noGemini status keeps the general title, although connectText has a
    // sentence of its own for it; only needsSetup changes both. Keep the two functions in step
    // when a status is added.
    return context.bridge.status().is(Kind::needsSetup) ? QStringLiteral("Finish Setting Up Gemini")
                                                       : QStringLiteral("Connect Gemini");
}

QWidget* connectCard(const Context& context)
{
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("connectCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* text = ViewKit::label(connectText(context), Typography::font(Typography::Style::callout));
    text->setObjectName(QStringLiteral("connectText"));
    text->setWordWrap(true);
    column->addWidget(text);
    // Read once and captured by the click handler, so the button opens the sign-in that its title
    // and icon promise, even if the mode changes while the card is on screen.
    const bool credits = context.model.createWithCredits();
    auto* button = new GlassButton(connectButtonTitle(context),
                                   credits ? QStringLiteral("person.crop.circle.badge.checkmark") : QStringLiteral("link"),
                                   GlassButton::Kind::prominent, card);
    button->setObjectName(QStringLiteral("connect"));
    FocusRules::setKey(button, QStringLiteral("create.connect"));
    button->setFont(Typography::font(Typography::Style::body, QFont::DemiBold));
    QPointer<AppModel> model(&context.model);
    QObject::connect(button, &QAbstractButton::clicked, card, [model, credits] {
        if (!model)
            return;
        if (credits)
            model->setShowingLogin(true);
        else
            model->setShowingGemini(true);
    });
    column->addWidget(button, 0, Qt::AlignLeft);
    return card;
}

} // namespace ChatCards
