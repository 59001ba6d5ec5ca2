/*
 * Builds the Create page: a header with the mode, a scrolling chat and a composer in which the
 * user describes a sound effect or music. Signals from the model, the chat, the library, the
 * Gemini bridge and the account services lead to a deferred rebuild of the whole chat from current
 * state, while header and composer are updated in place. A prompt goes to the model only when the
 * composer allows it and the chosen mode is connected; otherwise sending opens the matching
 * sign-in. Showing the page prepares an idle bridge first and then refreshes the accounts.
 */
#include "Views/Create/GenerateView.h"

#include "AI/GeminiBridge.h"
#include "Core/App/AppModel.h"
#include "Core/Create/CreateChat.h"
#include "Core/Library/LibraryStore.h"
#include "Views/Accounts/AccountServices.h"
#include "Views/Create/ChatCards.h"
#include "Views/FocusRules.h"
#include "Views/SegmentedControl.h"
#include "Views/Style/FlowLayout.h"
#include "Views/Style/GlassChip.h"
#include "Views/Style/Symbols.h"
#include "Views/Style/Typography.h"
#include "Views/ViewKit.h"
#include "Platform/Text.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using Kind = GeminiBridge::Status::Kind;

// The prompt field: plain text that grows from one to five lines; Return sends, Shift+Return
// starts a new line.
class PromptField : public QPlainTextEdit {
public:
    // Called for Return and Enter. It may be empty: the key is then swallowed and adds no line.
    std::function<void()> submit;

    PromptField()
    {
        setFrameShape(QFrame::NoFrame);
        setFont(Typography::font(Typography::Style::body));
        // The height stops at five lines, so a longer prompt has to scroll inside the field.
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setTabChangesFocus(true);
        // Both the viewport's fill and the style sheet's background are off so that the glass card
        // behind the field shows through.
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
        connect(this, &QPlainTextEdit::textChanged, this, [this] { fit(); });
        fit();
    }

    // Sets the height from the wrapped text. It runs on each text change and each resize, so it
    // must not change the text itself.
    void fit()
    {
        const int lineHeight = fontMetrics().lineSpacing();
        // A plain text edit's document gives its height in lines, not pixels, which is why it can
        // be clamped to 1 to 5 directly. With a line spacing of 16 and a margin of 4, three lines
        // give 3 * 16 + 8 + 2 = 58 pixels; seven lines are held at 5 * 16 + 8 + 2 = 90.
        const int lines = std::clamp(int(document()->size().height()), 1, 5);
        setFixedHeight(lines * lineHeight + int(document()->documentMargin() * 2) + 2);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            !(event->modifiers() & Qt::ShiftModifier)) {
            if (submit)
                submit();
            // Return stops here even when the submit handler declines to send, so an unsendable
            // prompt gains no stray line. With Shift held the key falls through to the base class,
            // which breaks the line.
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
    // A new width wraps the text differently and so changes its line count without any text
    // change. The base class goes first because it lays the text out at the new width, which fit
    // then measures.
    void resizeEvent(QResizeEvent* event) override
    {
        QPlainTextEdit::resizeEvent(event);
        fit();
    }
};

} // namespace

// True marks a sound effect, false a piece of music. The text does three jobs: it becomes the
// prompt word for word, it is compared with the prompt to show a chip as chosen, and it forms the
// chip's focus key, so each text should be unique.
QList<GenerateView::Idea> GenerateView::defaultIdeas()
{
    return {
        {true, QStringLiteral("Fast whoosh transition")},
        {true, QStringLiteral("Heavy cinematic impact")},
        {true, QStringLiteral("Cute bubble pop")},
        {true, QStringLiteral("8-bit coin pickup")},
        {false, QStringLiteral("Upbeat lo-fi beat for a vlog")},
        {false, QStringLiteral("Calm oud melody")},
        {false, QStringLiteral("Tense suspense build")},
    };
}

// The references are kept, so model, bridge and account services must outlive the view. Header,
// chat and composer are built before the signals are connected and before the first update,
// because the update methods use widgets from all three.
GenerateView::GenerateView(AppModel& model, GeminiBridge& bridge, AccountServices& accounts, QList<Idea> ideas,
                           QWidget* parent)
    : QWidget(parent), model_(model), bridge_(bridge), accounts_(accounts), ideas_(std::move(ideas))
{
    FocusRules::install(); // the chat is rebuilt as it changes: its buttons keep the focus
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeader(column);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("conversation"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    // A page: Tab goes to what it shows (and scrolls it into view); its keys reach it from there.
    scroll_->setFocusPolicy(Qt::NoFocus);
    auto* holder = new QWidget;
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(0, 0, 0, 0);
    // The stretches of 1, 100 and 1 give the chat nearly all the width until it reaches its
    // maximum of 760; the sides then share the rest. In a row 1000 wide the chat gets 760 and each
    // side 120. The composer uses the same numbers, so the two stay in line.
    centre->addStretch(1);
    content_ = new QWidget(holder);
    content_->setMaximumWidth(760);
    entries_ = new QVBoxLayout(content_);
    entries_->setContentsMargins(24, 18, 24, 18);
    entries_->setSpacing(14);
    centre->addWidget(content_, 100);
    centre->addStretch(1);
    scroll_->setWidget(holder);
    // The scroll area fills the widget it is given with the window colour; the conversation shows
    // the window's background through it, as the header and the composer do.
    holder->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);
    // The conversation follows its end while the user has not scrolled up: the range grows only
    // once new bubbles are laid out, and the end is where they are.
    QScrollBar* bar = scroll_->verticalScrollBar();
    connect(bar, &QAbstractSlider::rangeChanged, this, [this](int, int maximum) {
        if (followEnd_)
            scroll_->verticalScrollBar()->setValue(maximum);
    });
    // Growth of the range alone does not change the value, so following survives it. At 400 of 400
    // the view follows, and a range grown to 650 moves it to 650. If the user then scrolls to 500,
    // 500 >= 650 is false and later growth leaves the position alone until the end is reached
    // again.
    connect(bar, &QAbstractSlider::valueChanged, this, [this](int value) {
        followEnd_ = value >= scroll_->verticalScrollBar()->maximum();
    });

    buildComposer(column);

    CreateChat& chat = model_.chat();
    connect(&chat, &CreateChat::messagesChanged, this, [this] {
        scheduleRebuild();
        updateHeader();
    });
    connect(&chat, &CreateChat::playingIDChanged, this, [this] { scheduleRebuild(); });
    connect(&model_.library(), &LibraryStore::itemsChanged, this, [this] { scheduleRebuild(); });
    connect(&model_, &AppModel::createWithCreditsChanged, this, [this] {
        scheduleRebuild();
        updateHeader();
        auto refreshing = accounts_.refresh();
        Q_UNUSED(refreshing);
    });
    connect(&model_, &AppModel::isWorkingChanged, this, [this] {
        scheduleRebuild();
        updateHeader();
        updateComposer();
    });
    // Once the Gemini sheet closes, the bridge is asked to refresh, as the user may have signed in
    // there.
    connect(&model_, &AppModel::showingGeminiChanged, this, [this] {
        if (!model_.showingGemini()) {
            auto refreshing = bridge_.refresh();
            Q_UNUSED(refreshing);
        }
    });
    connect(&bridge_, &GeminiBridge::statusChanged, this, [this] {
        scheduleRebuild();
        updateHeader();
        scrollToEnd();
    });
    for (auto signal : {&AccountServices::hasSessionChanged, &AccountServices::summaryChanged,
                        &AccountServices::googleAccountChanged}) {
        connect(&accounts_, signal, this, [this] {
            scheduleRebuild();
            updateHeader();
        });
    }
    // The composer is updated here too, since in credits mode sending is blocked until the session
    // is known.
    connect(&accounts_, &AccountServices::sessionKnownChanged, this, [this] {
        scheduleRebuild();
        updateHeader();
        updateComposer();
    });
    // Taken before the first build, so that build sees no change in the count and does not jump to
    // the end.
    lastMessageCount_ = int(chat.messages().size());
    rebuild();
    updateHeader();
    updateComposer();
}

GenerateView::~GenerateView() = default;

void GenerateView::buildHeader(QVBoxLayout* column)
{
    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 12, 24, 4);
    header->setSpacing(10);
    header->addWidget(ViewKit::label(QStringLiteral("Create"), Typography::font(Typography::Style::title2, QFont::Bold)));

    mode_ = new GlassButton(QString(), {}, GlassButton::Kind::plain, this);
    mode_->setObjectName(QStringLiteral("mode"));
    mode_->setFont(Typography::font(Typography::Style::caption, QFont::Medium));
    mode_->setPadding(10, 4);
    // The menu is made anew on each click so that its checkmark matches the current mode.
    // Dismissing it returns null, which matches neither action and leaves the mode as it is. The
    // button's text is not set here: it follows from the model's change signal.
    connect(mode_, &QAbstractButton::clicked, this, [this] {
        QMenu menu(this);
        const bool credits = model_.createWithCredits();
        QAction* free = menu.addAction(QStringLiteral("Free · your Gemini"));
        QAction* paid = menu.addAction(QStringLiteral("Credits · Vantorell"));
        (credits ? paid : free)->setIcon(Symbols::icon(QStringLiteral("checkmark")));
        QAction* chosen = menu.exec(mode_->mapToGlobal(QPoint(0, mode_->height())));
        if (chosen == free)
            model_.setCreateWithCredits(false);
        else if (chosen == paid)
            model_.setCreateWithCredits(true);
    });
    header->addWidget(mode_);

    credits_ = ViewKit::label(QString(), Typography::font(Typography::Style::caption, QFont::DemiBold),
                              ViewKit::Tone::secondary, this);
    credits_->setObjectName(QStringLiteral("credits"));
    header->addWidget(credits_);
    header->addStretch(1);

    disconnect_ = ViewKit::linkButton(QStringLiteral("Disconnect"), Typography::font(Typography::Style::caption), this);
    disconnect_->setObjectName(QStringLiteral("disconnect"));
    connect(disconnect_, &QAbstractButton::clicked, this, [this] {
        auto disconnecting = bridge_.disconnect();
        Q_UNUSED(disconnecting);
    });
    header->addWidget(disconnect_);

    newChat_ = new GlassButton(QStringLiteral("New Chat"), QStringLiteral("square.and.pencil"), GlassButton::Kind::plain, this);
    newChat_->setObjectName(QStringLiteral("newChat"));
    connect(newChat_, &QAbstractButton::clicked, this, [this] {
        model_.chat().stop();
        model_.chat().setMessages({});
    });
    header->addWidget(newChat_);
    column->addLayout(header);
}

void GenerateView::buildComposer(QVBoxLayout* column)
{
    auto* holder = new QHBoxLayout;
    holder->setContentsMargins(24, 6, 24, 16);
    holder->addStretch(1);
    auto* composer = new QWidget(this);
    composer->setMaximumWidth(760);
    auto* rows = new QVBoxLayout(composer);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);

    auto* kindRow = new QHBoxLayout;
    kindRow->setSpacing(8);
    kind_ = new SegmentedControl({QStringLiteral("Sound Effect"), QStringLiteral("Music")}, composer);
    kind_->setObjectName(QStringLiteral("kind"));
    kind_->setAccessibleName(QStringLiteral("Type"));
    // Segment 0 is the sound effect and segment 1 music; setSoundEffect relies on the same order.
    connect(kind_, &SegmentedControl::currentChanged, this, [this](int index) { setSoundEffect(index == 0); });
    kindRow->addWidget(kind_);
    fullSongSwitch_ = new Toggle(QStringLiteral("Full song (~2 min)"), composer);
    fullSongSwitch_->setObjectName(QStringLiteral("fullSong"));
    fullSongSwitch_->setFont(Typography::font(Typography::Style::caption));
    connect(fullSongSwitch_, &QAbstractButton::toggled, this, [this](bool on) { fullSong_ = on; });
    kindRow->addWidget(fullSongSwitch_);
    kindRow->addStretch(1);
    rows->addLayout(kindRow);

    auto* panel = new GlassCard(26, composer);
    auto* input = new QHBoxLayout(panel);
    input->setContentsMargins(18, 12, 18, 12);
    input->setSpacing(10);
    auto* field = new PromptField;
    field->setObjectName(QStringLiteral("prompt"));
    field->submit = [this] { send(); };
    field_ = field;
    // Each edit can turn sending on or off. The chat needs a rebuild only while it is empty,
    // because the idea chips are shown only then.
    connect(field_, &QPlainTextEdit::textChanged, this, [this] {
        updateComposer();
        if (model_.chat().messages().isEmpty())
            scheduleRebuild(); // the chip of the idea typed shows as chosen
    });
    input->addWidget(field_, 1, Qt::AlignBottom);
    ViewKit::showFocusRing(field_, 26, panel);
    sendButton_ = new GlassButton(QString(), QStringLiteral("arrow.up"), GlassButton::Kind::prominent, panel);
    sendButton_->setObjectName(QStringLiteral("send"));
    sendButton_->setCircle(true, 32);
    connect(sendButton_, &QAbstractButton::clicked, this, [this] { send(); });
    // Field and button are both aligned to the bottom, so the button stays beside the last line as
    // the field grows.
    input->addWidget(sendButton_, 0, Qt::AlignBottom);
    rows->addWidget(panel);

    holder->addWidget(composer, 100);
    holder->addStretch(1);
    column->addLayout(holder);

    // Lets Return send while the focus is on another part of the page. It goes through send as the
    // field's own Return does, so the same checks apply.
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Return), this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { send(); });
}

QString GenerateView::prompt() const
{
    return field_->toPlainText();
}

// Setting equal text is skipped because it would move the cursor to the start and signal a change
// that did not happen.
void GenerateView::setPrompt(const QString& text)
{
    if (field_->toPlainText() != text)
        field_->setPlainText(text);
}

// Reached both from the segmented control and from an idea chip. The flag is stored first and the
// control is touched only if it differs, so a change signal coming back from the control finds the
// index already right and the exchange ends.
void GenerateView::setSoundEffect(bool on)
{
    soundEffect_ = on;
    if (kind_->currentIndex() != (on ? 0 : 1))
        kind_->setCurrentIndex(on ? 0 : 1);
    updateComposer();
}

// Being connected is deliberately no condition here: the button stays usable so that send can open
// the sign-in.
bool GenerateView::canSend() const
{
    return !Text::trimSpacesAndTabs(prompt()).isEmpty() && !model_.isWorking() && !waitingForKeyring();
}

// In credits mode an unknown session is not the same as none. While this is true, sending is held
// back and no connect card is shown; in free mode it is always false.
bool GenerateView::waitingForKeyring() const
{
    return model_.createWithCredits() && !accounts_.sessionKnown();
}

// Credits mode needs a session. Free mode counts every bridge status as connected except the three
// that need the user to act, so an idle bridge passes and the prompt goes on to the model.
bool GenerateView::connected() const
{
    if (model_.createWithCredits())
        return accounts_.hasSession();
    const auto status = bridge_.status();
    return !(status.is(Kind::noGemini) || status.is(Kind::needsSignIn) || status.is(Kind::needsSetup));
}

void GenerateView::send()
{
    if (!canSend())
        return;
    // The prompt stays in the field when a sign-in is opened, so the user can send it afterwards
    // without typing it again.
    if (!connected()) {
        if (model_.createWithCredits())
            model_.setShowingLogin(true);
        else
            model_.setShowingGemini(true);
        return;
    }
    // The text is copied before the field is cleared. Clearing it signals a text change, which
    // disables the send button through updateComposer.
    const QString text = prompt();
    setPrompt(QString());
    auto sending = model_.sendCreate(text, soundEffect_, fullSong_);
    Q_UNUSED(sending);
}

QWidget* GenerateView::conversation() const
{
    return content_;
}

void GenerateView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The lambda captures nothing and takes its pointers as parameters: a coroutine keeps its
    // parameters across a suspension, whereas captures would die with the temporary lambda. Only
    // an idle bridge is prepared, so showing the page again does not prepare one that has moved
    // on.
    [](QPointer<GenerateView> self, GeminiBridge* bridge, AccountServices* accounts) -> QCoro::Task<> {
        if (bridge->status().is(Kind::idle)) {
            auto preparing = bridge->prepare();
            co_await preparing;
        }
        // The view may have been deleted while the bridge was preparing; the guarded pointer is
        // then null and the accounts are left alone.
        if (!self)
            co_return;
        auto refreshing = accounts->refresh();
        co_await refreshing;
    }(this, &bridge_, &accounts_);
}

void GenerateView::updateHeader()
{
    const bool credits = model_.createWithCredits();
    mode_->setText(credits ? QStringLiteral("Credits · Vantorell") : QStringLiteral("Free · your Gemini"));
    mode_->updateGeometry();
    const auto summary = accounts_.summary();
    // The label needs both credits mode and a known summary. Without a summary its old text stays
    // but is hidden.
    credits_->setVisible(credits && summary.has_value());
    if (summary)
        credits_->setText(Text::counted(summary->credits, QStringLiteral("credit"), QStringLiteral("credits")));
    disconnect_->setVisible(!credits && bridge_.status().is(Kind::ready));
    newChat_->setVisible(!model_.chat().messages().isEmpty());
    // Disabled while the model works, so the messages cannot be cleared in the middle of a
    // request.
    newChat_->setEnabled(!model_.isWorking());
}

void GenerateView::updateComposer()
{
    // Hiding the switch does not reset it: going from Music to Sound Effect and back finds the
    // full song choice as it was left.
    fullSongSwitch_->setVisible(!soundEffect_);
    field_->setPlaceholderText(soundEffect_ ? QStringLiteral("Describe a sound… a quick whoosh with a soft thud")
                                            : QStringLiteral("Describe the music… calm piano with a slow build"));
    sendButton_->setEnabled(canSend());
}

// Fills in the composer but does not send, so the user can still edit the idea. The text change it
// causes schedules the rebuild that marks the chip as chosen.
void GenerateView::chooseIdea(const Idea& idea)
{
    setSoundEffect(idea.soundEffect);
    setPrompt(idea.text);
    field_->setFocus(Qt::OtherFocusReason);
    QTextCursor cursor = field_->textCursor();
    // Replacing the text puts the cursor at the start; moving it to the end lets the user type on
    // after the idea.
    cursor.movePosition(QTextCursor::End);
    field_->setTextCursor(cursor);
}

// Merges the changes of one pass of the event loop: if messages, mode and summary all change in
// one go, the first call starts the timer, the others return, and the chat is built once from the
// final state. The timer is bound to the view and does not fire after its deletion.
void GenerateView::scheduleRebuild()
{
    if (rebuildPending_)
        return;
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] { rebuild(); });
}

// Throws away all entries and builds them again from current state, so nothing stored in a
// bubble's widgets outlasts a change. The flag is cleared first so that a change signalled during
// the build can schedule another one.
void GenerateView::rebuild()
{
    rebuildPending_ = false;
    while (QLayoutItem* item = entries_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion waits for the event loop, as a widget may still be handling an event.
            // Hiding it at once keeps the old entry from showing over the new ones until then.
            w->hide();
            w->deleteLater();
        }
        // An item taken from a layout belongs to the caller, and deleting it does not delete its
        // widget. The closing stretch is an item without a widget.
        delete item;
    }
    const ChatCards::Context context{model_, bridge_, accounts_};
    const bool credits = model_.createWithCredits();

    // The welcome
    auto* welcome = new QWidget;
    auto* welcomeColumn = new QVBoxLayout(welcome);
    welcomeColumn->setContentsMargins(0, 0, 0, 0);
    welcomeColumn->setSpacing(8);
    welcomeColumn->addWidget(ViewKit::label(QStringLiteral("Tell me a sound or a piece of music and I'll make it."),
                                            Typography::font(Typography::Style::body, QFont::Medium)));
    const auto summary = accounts_.summary();
    // Until a summary has arrived, the price of a full song is given as 2 credits.
    const QString modeText =
        credits ? QStringLiteral("Credits mode uses Vantorell's own music service: no Gemini account needed, and no "
                                 "daily limit but your credits. A sound effect or 30-second clip costs 1 credit, a "
                                 "full song ") +
                      QString::number(summary ? summary->songCost : 2) +
                      QStringLiteral(". The audio carries Google's SynthID watermark.")
                : QStringLiteral("Free mode runs Gemini in the background through your own Google account, with "
                                 "Google's daily limits. The audio carries Google's SynthID watermark. Results vary, "
                                 "so make a few and keep the best.");
    auto* modeLabel = ViewKit::label(modeText, Typography::font(Typography::Style::callout), ViewKit::Tone::secondary);
    modeLabel->setObjectName(QStringLiteral("modeText"));
    modeLabel->setWordWrap(true);
    welcomeColumn->addWidget(modeLabel);
    entries_->addWidget(ChatCards::assistantBubble(welcome));

    const auto& messages = model_.chat().messages();
    if (messages.isEmpty()) {
        auto* chips = new QWidget;
        chips->setObjectName(QStringLiteral("ideas"));
        auto* flow = new FlowLayout(8, chips);
        flow->setContentsMargins(4, 0, 0, 0);
        const QString typed = prompt();
        for (const Idea& idea : ideas_) {
            auto* chip = new GlassChip(idea.text, std::nullopt, typed == idea.text, false,
                                       [this, idea] { chooseIdea(idea); }, chips);
            // The key names the idea rather than the widget, so the focus can pass to the chip
            // that replaces this one in the next rebuild.
            FocusRules::setKey(chip, QStringLiteral("create.idea:") + idea.text);
            flow->addWidget(chip);
        }
        entries_->addWidget(chips);
    }
    for (const ChatMessage& message : messages)
        entries_->addWidget(ChatCards::bubble(context, message));
    // Until the keyring says whether a session is stored, credits mode offers no sign-in.
    if (!connected() && !waitingForKeyring())
        entries_->addWidget(ChatCards::assistantBubble(ChatCards::connectCard(context)));
    // A marker one pixel high after the last entry. The stretch added behind it takes up spare
    // height, so a short chat stays at the top.
    auto* end = new QWidget;
    end->setObjectName(QStringLiteral("end"));
    end->setFixedHeight(1);
    entries_->addWidget(end);
    entries_->addStretch(1);

    const int count = int(messages.size());
    // Only a changed number of messages moves the view to the end. A rebuild for playback or a
    // library change does not pull a user who has scrolled up back down.
    if (count != lastMessageCount_) {
        lastMessageCount_ = count;
        scrollToEnd();
    }
}

void GenerateView::scrollToEnd()
{
    // Now, and again once the new content is laid out and has grown the range.
    followEnd_ = true;
    QScrollBar* bar = scroll_->verticalScrollBar();
    // Landing on the present maximum keeps followEnd_ true, so the range handler carries the view
    // on when the new bubbles are laid out.
    bar->setValue(bar->maximum());
}
