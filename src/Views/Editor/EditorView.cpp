#include "Views/Editor/EditorView.h"

#include "Core/App/AppModel.h"
#include "Core/Delivery/FinalCut.h"
#include "Core/Editor/EditorModel.h"
#include "Core/Library/LibraryStore.h"
#include "Core/Library/NamePolicy.h"
#include "Platform/Workspace.h"
#include "Views/DragSource.h"
#include "Views/Editor/EffectControls.h"
#include "Views/Editor/WaveformEditor.h"
#include "Views/Editor/WavePieces.h"
#include "Views/SegmentedControl.h"
#include "Views/SettingsView.h"
#include "Views/Style/Brand.h"
#include "Views/Style/FlowLayout.h"
#include "Views/Style/Glass.h"
#include "Views/Style/GlassChip.h"
#include "Views/Style/ThemeStore.h"
#include "Views/ViewKit.h"
#include "Views/ToolTips.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

using Typography::Style;

const QColor orange(0xff, 0x95, 0x00);
const QColor green(0x34, 0xc7, 0x59);

QScrollArea* scroller(QWidget* content, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setWidget(content);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setAttribute(Qt::WA_TranslucentBackground);
    area->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    area->setStyleSheet(ViewKit::thinScrollBars(QStringLiteral("QScrollArea")));
    return area;
}

// A square of the brand gradient with a white symbol: the icon of the drag tiles.
class IconSquare : public QWidget {
public:
    IconSquare(const QString& symbol, QWidget* parent) : QWidget(parent), symbol_(symbol) { setFixedSize(42, 42); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Brand::gradient(QRectF(rect())));
        p.drawPath(Glass::roundedRect(QRectF(rect()), 11));
        Symbols::paint(p, symbol_, QRectF(rect()).adjusted(10, 10, -10, -10), Qt::white, Symbols::Weight::semibold);
    }

private:
    QString symbol_;
};

// A symbol drawn at a size in a colour or the brand band.
class SymbolView : public QWidget {
public:
    SymbolView(const QString& symbol, int side, std::optional<QColor> color, QWidget* parent)
        : QWidget(parent), symbol_(symbol), color_(color)
    {
        setFixedSize(side, side);
    }
    void setColor(std::optional<QColor> color)
    {
        color_ = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QBrush brush = color_ ? QBrush(*color_) : QBrush(ViewKit::secondary(palette()));
        Symbols::paint(p, symbol_, QRectF(rect()), brush);
    }

private:
    QString symbol_;
    std::optional<QColor> color_;
};

// Keeps overlay over the whole of tile as the tile changes size.
void coverWith(QWidget* tile, QWidget* overlay)
{
    struct Fit : QObject {
        Fit(QWidget* t, QWidget* o) : QObject(t), cover(o) {}
        bool eventFilter(QObject* watched, QEvent* e) override
        {
            if (e->type() == QEvent::Resize || e->type() == QEvent::Show)
                cover->setGeometry(static_cast<QWidget*>(watched)->rect());
            return false;
        }
        QWidget* cover;
    };
    tile->installEventFilter(new Fit(tile, overlay));
    overlay->setGeometry(tile->rect());
    overlay->raise();
}

bool isTextObject(QWidget* w)
{
    return qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w);
}

} // namespace

// ---- NameField

NameField::NameField(AppModel& model, const SoundItem& item, QWidget* parent)
    : QLineEdit(parent), model_(model), item_(item)
{
    setPlaceholderText(QStringLiteral("Name"));
    setFrame(false);
    setFont(Typography::system(34, QFont::Bold));
    setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    setText(stored());
    setCursorPosition(0);
    connect(&model_.library(), &LibraryStore::itemsChanged, this, &NameField::storedChanged);
    connect(this, &QLineEdit::returnPressed, this, [this] {
        commit();
        clearFocus();
    });
}

NameField::~NameField() { commit(); }

QString NameField::stored() const
{
    for (const SoundItem& s : model_.library().items())
        if (s.id == item_.id)
            return s.name;
    return item_.name;
}

void NameField::storedChanged()
{
    // While the user types, the draft stays as typed.
    if (!hasFocus() && text() != stored()) {
        setText(stored());
        setCursorPosition(0);
    }
}

void NameField::commit()
{
    if (committing_)
        return;
    committing_ = true;
    const QString trimmed = text().trimmed();
    if (trimmed.isEmpty()) {
        setText(stored());
    } else if (trimmed != stored()) {
        // The library is asked only while the sound is still in it.
        for (const SoundItem& s : model_.library().items())
            if (s.id == item_.id) {
                model_.library().rename(s, trimmed, false);
                break;
            }
        setText(stored());
    }
    committing_ = false;
}

void NameField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    commit();
}

void NameField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        clearFocus();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// ---- EditorView

QString EditorView::toString(Tool tool) { return tool == Tool::sound ? QStringLiteral("Sound") : QStringLiteral("Voice"); }

std::optional<EditorView::Tool> EditorView::toolFromString(const QString& raw)
{
    if (raw == u"Sound")
        return Tool::sound;
    if (raw == u"Voice")
        return Tool::voice;
    return std::nullopt;
}

EditorView::EditorView(AppModel& model, QWidget* parent) : EditorView(model, Hooks{}, parent) {}

EditorView::EditorView(AppModel& model, Hooks hooks, QWidget* parent)
    : QWidget(parent), model_(model), editor_(model.editor()), hooks_(std::move(hooks))
{
    if (!hooks_.makeWaveform)
        hooks_.makeWaveform = [](EditorModel& e, QWidget* p) -> QWidget* { return new WaveformEditor(e, 0.03, p); };
    if (!hooks_.makeEffects)
        hooks_.makeEffects = [](EditorModel& e, std::function<double()> longestFade, QWidget* p) -> QWidget* {
            auto* controls = new EffectControls(e.effects(), longestFade(), false, p);
            // Two-way: the controls write the editor's settings and follow every change of them.
            QObject::connect(controls, &EffectControls::fxChanged, &e, &EditorModel::setEffects);
            QObject::connect(&e, &EditorModel::effectsChanged, controls, [controls, &e] { controls->setFx(e.effects()); });
            for (auto signal : {&EditorModel::startChanged, &EditorModel::endChanged})
                QObject::connect(&e, signal, controls, [controls, longestFade] { controls->setMaxFade(longestFade()); });
            return controls;
        };
    if (!hooks_.makeVoices)
        hooks_.makeVoices = [](EditorModel& e, QWidget* p) -> QWidget* {
            auto* picker = new VoicePicker(e.effects(), p);
            QObject::connect(picker, &VoicePicker::fxChanged, &e, &EditorModel::setEffects);
            QObject::connect(&e, &EditorModel::effectsChanged, picker, [picker, &e] { picker->setFx(e.effects()); });
            return picker;
        };
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    outer->addWidget(pages_);

    // Nothing open.
    emptyPage_ = new QWidget(pages_);
    auto* empty = new QVBoxLayout(emptyPage_);
    empty->addStretch(1);
    empty->addWidget(new SymbolView(QStringLiteral("waveform"), 44, std::nullopt, emptyPage_), 0, Qt::AlignHCenter);
    auto* emptyTitle = ViewKit::label(QStringLiteral("No Sound Selected"), Typography::font(Style::title2, QFont::Bold),
                                      ViewKit::Tone::primary, emptyPage_);
    emptyTitle->setAlignment(Qt::AlignCenter);
    empty->addWidget(emptyTitle);
    auto* emptyText = ViewKit::label(QStringLiteral("Choose a sound from the list, or drop a video or audio file into the window."),
                                     Typography::font(Style::callout), ViewKit::Tone::secondary, emptyPage_);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setWordWrap(true);
    empty->addWidget(emptyText);
    empty->addStretch(1);
    pages_->addWidget(emptyPage_);

    auto* singleContent = new QWidget;
    buildSingle();
    auto* singleLayout = new QVBoxLayout(singleContent);
    singleLayout->setContentsMargins(6, 0, 6, 8);
    singleLayout->addWidget(singlePage_);
    singleLayout->addStretch(1);
    singleScroller_ = scroller(singleContent, pages_);
    pages_->addWidget(singleScroller_);

    multiPanel_ = new QWidget;
    auto* multiLayout = new QVBoxLayout(multiPanel_);
    multiLayout->setContentsMargins(6, 0, 6, 8);
    multiLayout->setSpacing(18);
    multiPage_ = scroller(multiPanel_, pages_);
    pages_->addWidget(multiPage_);

    connect(&model_, &AppModel::multiChanged, this, &EditorView::refreshPage);
    connect(&model_, &AppModel::isWorkingChanged, this, [this] {
        refreshActions();
        refreshMulti();
    });
    connect(&model_, &AppModel::saveFolderPathChanged, this, [this] {
        refreshActions();
        refreshMulti();
    });
    connect(&model_.library(), &LibraryStore::itemsChanged, this, [this] {
        refreshActions();
        refreshMulti();
    });
    connect(&editor_, &EditorModel::itemChanged, this, &EditorView::refreshPage);
    connect(&editor_, &EditorModel::smartSuggestionChanged, this, &EditorView::refreshSuggestionLine);
    connect(&editor_, &EditorModel::isThinkingChanged, this, &EditorView::refreshSuggestionLine);
    connect(&editor_, &EditorModel::isListeningChanged, this, &EditorView::refreshSuggestionLine);
    for (auto signal : {&EditorModel::isPlayingChanged, &EditorModel::loopChanged, &EditorModel::startChanged,
                        &EditorModel::endChanged, &EditorModel::analysisChanged, &EditorModel::loadErrorChanged})
        connect(&editor_, signal, this, &EditorView::refreshCard);
    connect(&editor_, &EditorModel::candidatesChanged, this, &EditorView::refreshChips);
    connect(&editor_, &EditorModel::markedChanged, this, &EditorView::refreshChips);
    connect(&editor_, &EditorModel::analysisChanged, this, &EditorView::refreshChips);
    connect(&editor_, &EditorModel::markedChanged, this, &EditorView::refreshActions);
    connect(&editor_, &EditorModel::startChanged, this, &EditorView::refreshActions);
    connect(&editor_, &EditorModel::endChanged, this, &EditorView::refreshActions);
    connect(&editor_, &EditorModel::effectsChanged, this, &EditorView::refreshTools);
    connect(&ThemeStore::shared(), &ThemeStore::themeIDChanged, this, [this] { update(); });
    refreshPage();
}

EditorView::~EditorView()
{
    keys_.stop();
    // The name field saves its draft as it goes.
    delete nameField_.data();
}

void EditorView::buildSingle()
{
    singlePage_ = new QWidget;
    auto* column = new QVBoxLayout(singlePage_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    // Header: the name and the naming suggestion.
    header_ = new QWidget(singlePage_);
    auto* header = new QVBoxLayout(header_);
    header->setContentsMargins(0, 14, 0, 0);
    header->setSpacing(10);
    suggestionLine_ = new QWidget(header_);
    new QHBoxLayout(suggestionLine_);
    suggestionLine_->layout()->setContentsMargins(0, 0, 0, 0);
    header->addWidget(suggestionLine_);
    column->addWidget(header_);

    // Waveform card.
    auto* card = new GlassCard(26, singlePage_);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(18, 18, 18, 18);
    cardLayout->setSpacing(14);
    cardLayout->addWidget(hooks_.makeWaveform(editor_, card));
    auto* controls = new QHBoxLayout;
    controls->setSpacing(14);
    play_ = new GlassButton(QString(), QStringLiteral("play.fill"), GlassButton::Kind::prominent, card);
    play_->setCircle(true, 40);
    play_->setFont(Typography::system(16, QFont::DemiBold));
    play_->setToolTip(QStringLiteral("Play the selected part (Space)"));
    connect(play_, &QAbstractButton::clicked, this, [this] {
        if (editor_.isPlaying())
            editor_.stop();
        else
            editor_.play();
    });
    controls->addWidget(play_);
    loop_ = new GlassButton(QString(), QStringLiteral("repeat"), GlassButton::Kind::plain, card);
    loop_->setCircle(true, 30);
    loop_->setFont(Typography::system(14, QFont::DemiBold));
    connect(loop_, &QAbstractButton::clicked, this, [this] { editor_.setLoop(!editor_.loop()); });
    controls->addWidget(loop_);
    auto* readout = new QVBoxLayout;
    readout->setSpacing(1);
    readoutMain_ = ViewKit::label(QString(), Typography::font(Style::title3, QFont::DemiBold), ViewKit::Tone::primary, card);
    readoutDetail_ = ViewKit::label(QString(), Typography::font(Style::caption), ViewKit::Tone::secondary, card);
    readout->addWidget(readoutMain_);
    readout->addWidget(readoutDetail_);
    controls->addLayout(readout);
    controls->addStretch(1);
    auto* hint = ViewKit::label(QStringLiteral("Click the waveform to choose where it starts playing"),
                                Typography::font(Style::caption), ViewKit::Tone::tertiary, card);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    hint->setMaximumWidth(200);
    controls->addWidget(hint);
    cardLayout->addLayout(controls);
    column->addWidget(card);

    loadError_ = ViewKit::label(QString(), Typography::font(Style::body), ViewKit::Tone::primary, singlePage_);
    ViewKit::setColor(loadError_, orange);
    loadError_->setWordWrap(true);
    column->addWidget(loadError_);

    // Suggested parts.
    suggestions_ = new QWidget(singlePage_);
    auto* sugg = new QVBoxLayout(suggestions_);
    sugg->setContentsMargins(0, 0, 0, 0);
    sugg->setSpacing(10);
    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(8);
    headingRow->addWidget(ViewKit::label(QStringLiteral("Found in this file"),
                                         Typography::font(Style::subheadline, QFont::DemiBold), ViewKit::Tone::secondary,
                                         suggestions_));
    headingRow->addWidget(ViewKit::label(QStringLiteral("Ctrl-click to pick several"), Typography::font(Style::caption),
                                         ViewKit::Tone::tertiary, suggestions_));
    headingRow->addStretch(1);
    sugg->addLayout(headingRow);
    auto* chipBox = new QWidget(suggestions_);
    chips_ = new FlowLayout(10, chipBox);
    chips_->setContentsMargins(0, 0, 0, 0);
    sugg->addWidget(chipBox);
    column->addWidget(suggestions_);

    // Tools panel.
    auto* tools = new GlassCard(22, singlePage_);
    auto* toolsLayout = new QVBoxLayout(tools);
    toolsLayout->setContentsMargins(16, 16, 16, 16);
    toolsLayout->setSpacing(14);
    auto* toolsHeader = new QHBoxLayout;
    toolsHeader->setSpacing(8);
    toolPicker_ = new SegmentedControl({toString(Tool::sound), toString(Tool::voice)}, tools);
    toolPicker_->setAccessibleName(QStringLiteral("Edit"));
    toolPicker_->setFixedWidth(std::min(240, toolPicker_->sizeHint().width()));
    connect(toolPicker_, &SegmentedControl::activated, this, [this](int i) { setTool(i == 0 ? Tool::sound : Tool::voice); });
    toolsHeader->addWidget(toolPicker_);
    auto* dot = new SymbolView(QStringLiteral("circle.fill"), 8, ThemeStore::shared().theme().tint, tools);
    dot->setToolTip(QStringLiteral("This sound has changes"));
    changesDot_ = dot;
    toolsHeader->addWidget(changesDot_);
    toolsHeader->addStretch(1);
    toolHint_ = ViewKit::label(QString(), Typography::font(Style::caption), ViewKit::Tone::tertiary, tools);
    toolsHeader->addWidget(toolHint_);
    toolsLayout->addLayout(toolsHeader);
    toolStack_ = new QStackedWidget(tools);
    auto placeholder = [tools](const QString& text) {
        auto* l = ViewKit::label(text, Typography::font(Style::callout), ViewKit::Tone::secondary, tools);
        l->setWordWrap(true);
        return l;
    };
    toolStack_->addWidget(hooks_.makeEffects
                              ? hooks_.makeEffects(editor_, [this] { return maxFade(editor_.start(), editor_.end()); }, tools)
                              : placeholder(QStringLiteral("The effect controls are not part of this build yet.")));
    toolStack_->addWidget(hooks_.makeVoices ? hooks_.makeVoices(editor_, tools)
                                            : placeholder(QStringLiteral("The voice styles are not part of this build yet.")));
    toolsLayout->addWidget(toolStack_);
    column->addWidget(tools);

    // Drag tile.
    auto* tile = new GlassCard(20, singlePage_);
    dragTile_ = tile;
    tile->setToolTip(QStringLiteral("Drag this out of the window to use just the selected part"));
    auto* tileRow = new QHBoxLayout(tile);
    tileRow->setContentsMargins(12, 12, 12, 12);
    tileRow->setSpacing(14);
    tileRow->addWidget(new IconSquare(QStringLiteral("waveform"), tile));
    auto* tileText = new QVBoxLayout;
    tileText->setSpacing(2);
    dragTitle_ = ViewKit::label(QString(), Typography::font(Style::callout, QFont::DemiBold), ViewKit::Tone::primary, tile);
    dragSubtitle_ = ViewKit::label(QString(), Typography::font(Style::caption), ViewKit::Tone::secondary, tile);
    tileText->addWidget(dragTitle_);
    tileText->addWidget(dragSubtitle_);
    tileRow->addLayout(tileText, 1);
    tileRow->addWidget(new SymbolView(QStringLiteral("arrow.up.forward.square"), 18, std::nullopt, tile));
    auto* source = new DragSource([this] {
        const AppModel::StagedFiles staged = model_.stageSelectionFiles();
        return DragFiles{staged.urls, staged.label};
    }, tile);
    source->setObjectName(QStringLiteral("dragSource"));
    // The drag source lies over the whole tile.
    coverWith(tile, source);
    column->addWidget(tile);

    // Actions.
    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    add_ = new GlassButton(QString(), QString(), GlassButton::Kind::prominent, singlePage_);
    save_ = new GlassButton(QString(), QString(), GlassButton::Kind::plain, singlePage_);
    studio_ = new GlassButton(QStringLiteral("Studio"), QStringLiteral("slider.horizontal.below.rectangle"),
                              GlassButton::Kind::plain, singlePage_);
    studio_->setToolTip(QStringLiteral("Open this in Studio to layer it with other sounds"));
    for (GlassButton* b : {add_, save_, studio_})
        b->setPadding(20, 12);
    add_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    save_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(add_, &QAbstractButton::clicked, this, [this] {
        auto adding = model_.addToLibrary();
        Q_UNUSED(adding);
    });
    connect(save_, &QAbstractButton::clicked, this, [this] {
        auto saving = model_.saveToDesktop();
        Q_UNUSED(saving);
    });
    connect(studio_, &QAbstractButton::clicked, this, [this] { model_.sendToStudio(); });
    actions->addWidget(add_, 1);
    actions->addWidget(save_, 1);
    actions->addWidget(studio_);
    column->addLayout(actions);

    provenance_ = new QWidget(singlePage_);
    auto* prov = new QHBoxLayout(provenance_);
    prov->setContentsMargins(4, 0, 4, 0);
    prov->setSpacing(6);
    column->addWidget(provenance_);

}

QString EditorView::page() const
{
    QWidget* current = pages_->currentWidget();
    return current == emptyPage_ ? QStringLiteral("empty") : current == multiPage_ ? QStringLiteral("multi") : QStringLiteral("single");
}

std::optional<SoundItem> EditorView::openItemCopy() const { return editor_.item(); }

QString EditorView::editorName() const
{
    return SettingsView::videoEditorName(hooks_.workspace ? *hooks_.workspace : Workspace::shared());
}

void EditorView::refreshPage()
{
    if (model_.multi().size() >= 2) {
        refreshMulti();
        pages_->setCurrentWidget(multiPage_);
        return;
    }
    if (!editor_.item()) {
        // The field of the sound that was open saves its draft as it goes.
        delete nameField_.data();
        openID_.reset();
        pages_->setCurrentWidget(emptyPage_);
        return;
    }
    pages_->setCurrentWidget(singleScroller_);
    openItem();
}

void EditorView::openItem()
{
    const auto item = editor_.item();
    if (!item)
        return;
    if (openID_ != item->id) {
        openID_ = item->id;
        // A new field for another sound; the old one saves its draft as it goes.
        delete nameField_.data();
        nameField_ = new NameField(model_, *item, header_);
        static_cast<QVBoxLayout*>(header_->layout())->insertWidget(0, nameField_);
        // A placeholder name, or one given automatically, asks for a suggestion at once.
        SoundItem live = *item;
        for (const SoundItem& s : model_.library().items())
            if (s.id == item->id)
                live = s;
        if ((NamePolicy::isGeneric(live.name) || live.nameIsAuto.value_or(false)) && !editor_.smartSuggestion()) {
            auto suggesting = model_.suggestSmartName(live);
            Q_UNUSED(suggesting);
        }
    }
    refreshSuggestionLine();
    refreshCard();
    refreshChips();
    refreshTools();
    refreshActions();
    refreshProvenance();
}

void EditorView::clearLayout(QLayout* layout)
{
    while (QLayoutItem* child = layout->takeAt(0)) {
        if (QWidget* w = child->widget()) {
            // Out of the tree at once (finders and layouts no longer see it), deleted once
            // control has left it: it may be the button whose click brought us here.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        if (QLayout* l = child->layout())
            clearLayout(l);
        delete child;
    }
}

void EditorView::refreshSuggestionLine()
{
    auto* row = static_cast<QHBoxLayout*>(suggestionLine_->layout());
    clearLayout(row);
    row->setSpacing(8);
    const auto item = editor_.item();
    if (!item)
        return;
    const auto& suggestion = editor_.smartSuggestion();
    auto dismiss = [this] {
        auto* x = new GlassButton(QString(), QStringLiteral("xmark"), GlassButton::Kind::plain, suggestionLine_);
        x->setCircle(true, 22);
        x->setFont(Typography::font(Style::caption, QFont::Bold));
        x->setToolTip(QStringLiteral("Dismiss"));
        x->setObjectName(QStringLiteral("dismiss"));
        connect(x, &QAbstractButton::clicked, this, [this] { editor_.setSmartSuggestion(std::nullopt); });
        return x;
    };
    if (!suggestion) {
        suggestionForm_ = QStringLiteral("suggest");
        const bool busy = editor_.isThinking() || editor_.isListening();
        auto* suggest = new GlassButton(busy ? QStringLiteral("Listening…") : QStringLiteral("Suggest a name"),
                                        busy ? QStringLiteral("arrow.uturn.backward") : QStringLiteral("sparkles"),
                                        GlassButton::Kind::plain, suggestionLine_);
        if (busy)
            suggest->setSymbol(QString());
        suggest->setObjectName(QStringLiteral("suggest"));
        suggest->setFont(Typography::font(Style::callout, QFont::Medium));
        suggest->setPadding(14, 7);
        suggest->setEnabled(!editor_.isThinking());
        suggest->setToolTip(QStringLiteral("Get a clear name and search tags. It works on this computer, with nothing to set up."));
        const SoundItem copy = *item;
        connect(suggest, &QAbstractButton::clicked, this, [this, copy] {
            auto suggesting = model_.suggestSmartName(copy);
            Q_UNUSED(suggesting);
        });
        row->addWidget(suggest);
    } else if (suggestion->name.isEmpty()) {
        suggestionForm_ = QStringLiteral("unknown");
        auto* l = new SymbolLabel(QStringLiteral("questionmark.circle"),
                                  QStringLiteral("Couldn't tell what this is. Type a name above."),
                                  Typography::font(Style::callout), suggestionLine_);
        l->setTone(ViewKit::Tone::secondary);
        row->addWidget(l);
        row->addWidget(dismiss());
    } else {
        suggestionForm_ = QStringLiteral("use");
        auto* use = new GlassButton(QStringLiteral("Use “") + suggestion->name + QStringLiteral("”"),
                                    QStringLiteral("sparkles"), GlassButton::Kind::plain, suggestionLine_);
        use->setObjectName(QStringLiteral("use"));
        QColor tint = ThemeStore::shared().theme().tint;
        tint.setAlphaF(0.6f);
        use->setTint(tint);
        use->setFont(Typography::font(Style::callout, QFont::Medium));
        use->setPadding(14, 7);
        use->setToolTip(QStringLiteral("Rename this sound and add search tags"));
        const SoundItem copy = *item;
        connect(use, &QAbstractButton::clicked, this, [this, copy] { model_.useSmartSuggestion(copy); });
        row->addWidget(use);
        if (!suggestion->tags.isEmpty())
            row->addWidget(ViewKit::label(QStringList(suggestion->tags.mid(0, 4)).join(QStringLiteral(" · ")),
                                          Typography::font(Style::caption), ViewKit::Tone::secondary, suggestionLine_));
        row->addWidget(dismiss());
    }
    row->addStretch(1);
}

QString EditorView::suggestionForm() const { return suggestionForm_; }

void EditorView::refreshCard()
{
    play_->setSymbol(editor_.isPlaying() ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"));
    loop_->setTint(editor_.loop() ? std::optional<QColor>(ThemeStore::shared().theme().tint) : std::nullopt);
    loop_->setToolTip(editor_.loop() ? QStringLiteral("Looping: plays the selected part again and again")
                                     : QStringLiteral("Loop the selected part"));
    readoutMain_->setText(QString::asprintf("%.2f s", std::max(0.0, editor_.end() - editor_.start())));
    readoutDetail_->setText(QStringLiteral("selected of ") + QString::asprintf("%.2f", editor_.duration()) +
                            QStringLiteral(" s"));
    const auto& error = editor_.loadError();
    loadError_->setVisible(error.has_value());
    loadError_->setText(QStringLiteral("⚠ ") + error.value_or(QString()));
}

QString EditorView::readout() const { return readoutMain_->text() + u'\n' + readoutDetail_->text(); }

bool EditorView::showsSuggestions(const QList<CutCandidate>& candidates, double duration)
{
    if (candidates.size() >= 2)
        return true;
    return candidates.size() == 1 && candidates[0].end - candidates[0].start < duration - 0.05;
}

QString EditorView::title(const CutCandidate& c, int index)
{
    QString base = c.isBest    ? QStringLiteral("Best match")
                   : c.isWhole ? QStringLiteral("Whole sound")
                               : QStringLiteral("Option ") + QString::number(index + 1);
    if (c.label)
        base += QStringLiteral(" · ") + *c.label;
    return base;
}

void EditorView::refreshChips()
{
    const QList<CutCandidate> candidates = editor_.candidates();
    const double duration = editor_.duration();
    const bool shown = showsSuggestions(candidates, duration);
    suggestions_->setVisible(shown);
    while (QLayoutItem* child = chips_->takeAt(0)) {
        if (QWidget* w = child->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete child;
    }
    if (!shown)
        return;
    QWidget* box = chips_->parentWidget();
    const QSet<QUuid> marked = editor_.marked();
    for (int i = 0; i < candidates.size(); ++i) {
        const CutCandidate c = candidates[i];
        const bool picked = marked.contains(c.id);
        const QString detail = QString::asprintf("%.2fs", c.start) + QStringLiteral("–") + QString::asprintf("%.2fs", c.end);
        auto* chip = new GlassChip((picked ? QStringLiteral("✓ ") : QString()) + title(c, i), detail, picked, false,
                                   [this, c] {
                                       const Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers();
                                       editor_.choose(c, mods & (Qt::ShiftModifier | Qt::ControlModifier));
                                   },
                                   box);
        chips_->addWidget(chip);
    }
    auto* whole = new GlassChip(QStringLiteral("Whole file"), QString::asprintf("%.2fs", duration), false, false,
                                [this] { editor_.selectAll(); }, box);
    chips_->addWidget(whole);
    box->updateGeometry();
}

QList<QAbstractButton*> EditorView::suggestionChips() const
{
    QList<QAbstractButton*> out;
    for (int i = 0; i < chips_->count(); ++i)
        if (auto* b = qobject_cast<QAbstractButton*>(chips_->itemAt(i)->widget()))
            out << b;
    return out;
}

double EditorView::maxFade(double start, double end)
{
    const double length = end - start;
    return length < 0 ? 0.1 : std::max(length * 0.5, 0.1);
}

void EditorView::setTool(Tool tool)
{
    tool_ = tool;
    toolPicker_->setCurrentIndex(tool == Tool::sound ? 0 : 1);
    refreshTools();
}

void EditorView::refreshTools()
{
    changesDot_->setVisible(!editor_.effects().isNeutral());
    static_cast<SymbolView*>(changesDot_)->setColor(ThemeStore::shared().theme().tint);
    toolHint_->setText(tool_ == Tool::sound ? QStringLiteral("speed, volume, fades, reverse, echo")
                                            : QStringLiteral("man, woman, robot and more"));
    toolStack_->setCurrentIndex(tool_ == Tool::sound ? 0 : 1);
}

QString EditorView::addTitle() const { return add_->text(); }
QString EditorView::saveTitle() const { return save_->text(); }
QString EditorView::dragTitle() const { return dragTitle_->text(); }
QString EditorView::dragSubtitle() const { return dragSubtitle_->text(); }
QList<GlassButton*> EditorView::actionButtons() const { return {add_, save_, studio_}; }

void EditorView::refreshActions()
{
    if (!editor_.item())
        return;
    const qsizetype picked = editor_.parts().size();
    const QString folder = QFileInfo(model_.saveFolder()).fileName();
    add_->setText(picked < 2 ? QStringLiteral("Add to Library") : QStringLiteral("Add %1 to Library").arg(picked));
    save_->setText(picked < 2 ? QStringLiteral("Save to %1").arg(folder) : QStringLiteral("Save %1 to %2").arg(picked).arg(folder));
    const auto selected = model_.selectedItem();
    dragTitle_->setText(selected ? selected->name : editor_.item()->name);
    const QString targets = editorName() + QStringLiteral(", Kdenlive or Shotcut");
    dragSubtitle_->setText(picked < 2 ? QStringLiteral("Drag into ") + targets
                                      : QStringLiteral("Drag all %1 picked parts into ").arg(picked) + targets);
    for (GlassButton* b : {add_, save_, studio_}) {
        b->setEnabled(!model_.isWorking());
        b->updateGeometry();
    }
}

bool EditorView::needsCredit(const QString& license) { return license.startsWith(QStringLiteral("CC BY"), Qt::CaseInsensitive); }

std::optional<QUrl> EditorView::sourceLink(const std::optional<QString>& pageURL)
{
    if (!pageURL)
        return std::nullopt;
    const QUrl url(*pageURL, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !Workspace::isWebURL(url))
        return std::nullopt;
    return url;
}

void EditorView::refreshProvenance()
{
    auto* row = static_cast<QHBoxLayout*>(provenance_->layout());
    clearLayout(row);
    const auto item = editor_.item();
    provenance_->setVisible(item && item->license);
    if (!item || !item->license)
        return;
    const QString license = *item->license;
    const QFont font = Typography::font(Style::caption);
    const bool credit = needsCredit(license);
    row->addWidget(new SymbolView(credit ? QStringLiteral("exclamationmark.circle.fill") : QStringLiteral("checkmark.seal.fill"),
                                  12, credit ? orange : green, provenance_));
    row->addWidget(ViewKit::label(credit ? QStringLiteral("%1 · free to use, but credit the creator").arg(license)
                                         : QStringLiteral("%1 · free for commercial use, no credit needed").arg(license),
                                  font, ViewKit::Tone::secondary, provenance_));
    auto link = [&](const QString& text, const char* name) {
        auto* b = new GlassButton(text, QString(), GlassButton::Kind::plain, provenance_);
        b->setObjectName(QLatin1String(name));
        b->setFont(Typography::font(Style::caption, QFont::DemiBold));
        b->setPadding(10, 3);
        return b;
    };
    if (credit) {
        auto* copy = link(QStringLiteral("Copy Credit"), "copyCredit");
        const SoundItem copyItem = *item;
        connect(copy, &QAbstractButton::clicked, this, [this, copyItem] {
            QClipboard* board = QGuiApplication::clipboard();
            board->clear();
            board->setText(copyItem.creditLine());
            model_.say(QStringLiteral("Credit copied. Paste it in your video description."));
        });
        row->addWidget(copy);
    }
    if (const auto url = sourceLink(item->pageURL)) {
        auto* source = link(QStringLiteral("Source"), "source");
        ToolTips::setPlain(source, url->toDisplayString());
        Workspace* workspace = hooks_.workspace;
        connect(source, &QAbstractButton::clicked, this, [url = *url, workspace] {
            (workspace ? *workspace : Workspace::shared()).openURL(url);
        });
        row->addWidget(source);
    }
    row->addStretch(1);
}

QString EditorView::provenanceText() const
{
    for (QLabel* l : provenance_->findChildren<QLabel*>())
        if (!l->isHidden() || provenance_->isHidden())
            return l->text();
    return {};
}

QAbstractButton* EditorView::copyCreditButton() const { return provenance_->findChild<QAbstractButton*>(QStringLiteral("copyCredit")); }
QAbstractButton* EditorView::sourceButton() const { return provenance_->findChild<QAbstractButton*>(QStringLiteral("source")); }

void EditorView::refreshMulti()
{
    auto* column = static_cast<QVBoxLayout*>(multiPanel_->layout());
    if (model_.multi().size() < 2) {
        clearLayout(column);
        return;
    }
    clearLayout(column);
    const QList<SoundItem> items = model_.selectedItems();
    auto* heading = ViewKit::label(QStringLiteral("%1 sounds selected").arg(items.size()), Typography::system(34, QFont::Bold),
                                   ViewKit::Tone::primary, multiPanel_);
    heading->setContentsMargins(0, 14, 0, 0);
    column->addWidget(heading);

    auto* names = new GlassCard(26, multiPanel_);
    names->setObjectName(QStringLiteral("names"));
    auto* list = new QVBoxLayout(names);
    list->setContentsMargins(18, 18, 18, 18);
    list->setSpacing(8);
    const QColor tint = ThemeStore::shared().theme().tint;
    for (qsizetype i = 0; i < std::min<qsizetype>(8, items.size()); ++i) {
        const SoundItem& s = items[i];
        auto* line = new QWidget(names);
        line->setObjectName(QStringLiteral("row"));
        auto* r = new QHBoxLayout(line);
        r->setContentsMargins(0, 0, 0, 0);
        r->setSpacing(10);
        const std::vector<float> bins = s.thumbnail.value_or(std::vector<float>{});
        auto* wave = new MiniWaveform(QList<float>(bins.begin(), bins.end()), tint, line);
        wave->setFixedSize(44, 20);
        r->addWidget(wave);
        auto* name = ViewKit::label(s.name, Typography::system(13, QFont::Medium), ViewKit::Tone::primary, line);
        name->setObjectName(QStringLiteral("name"));
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        r->addWidget(name, 1);
        r->addWidget(ViewKit::label(QString::asprintf("%.1f s", s.duration), Typography::font(Style::caption),
                                    ViewKit::Tone::secondary, line));
        list->addWidget(line);
    }
    if (items.size() > 8) {
        auto* more = ViewKit::label(QStringLiteral("and %1 more").arg(items.size() - 8), Typography::font(Style::caption),
                                    ViewKit::Tone::secondary, names);
        more->setObjectName(QStringLiteral("more"));
        list->addWidget(more);
    }
    column->addWidget(names);

    auto* tile = new GlassCard(20, multiPanel_);
    auto* tileRow = new QHBoxLayout(tile);
    tileRow->setContentsMargins(12, 12, 12, 12);
    tileRow->setSpacing(14);
    tileRow->addWidget(new IconSquare(QStringLiteral("square.stack.3d.up.fill"), tile));
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(ViewKit::label(QStringLiteral("Drag all %1 sounds").arg(items.size()),
                                   Typography::font(Style::callout, QFont::DemiBold), ViewKit::Tone::primary, tile));
    text->addWidget(ViewKit::label(QStringLiteral("Drop them into ") + editorName() + QStringLiteral(", Kdenlive or Shotcut together"),
                                   Typography::font(Style::caption), ViewKit::Tone::secondary, tile));
    tileRow->addLayout(text, 1);
    tileRow->addWidget(new SymbolView(QStringLiteral("arrow.up.forward.square"), 18, std::nullopt, tile));
    auto* source = new DragSource([this, items] {
        const AppModel::StagedFiles staged = model_.stageFiles(items);
        return DragFiles{staged.urls, staged.label};
    }, tile);
    source->setObjectName(QStringLiteral("dragAll"));
    coverWith(tile, source);
    column->addWidget(tile);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    auto button = [&](const QString& title, const QString& symbol, GlassButton::Kind kind) {
        auto* b = new GlassButton(title, symbol, kind, multiPanel_);
        b->setPadding(20, 12);
        b->setEnabled(!model_.isWorking());
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        actions->addWidget(b, 1);
        return b;
    };
    Workspace& workspace = hooks_.workspace ? *hooks_.workspace : Workspace::shared();
    if (FinalCut::isInstalled(workspace)) {
        auto* send = button(QStringLiteral("Add to ") + editorName(), QString(), GlassButton::Kind::prominent);
        connect(send, &QAbstractButton::clicked, this, [this, items] {
            auto sending = model_.sendToFinalCut(items);
            Q_UNUSED(sending);
        });
    }
    auto* rename = button(QStringLiteral("Smart Rename"), QStringLiteral("sparkles"), GlassButton::Kind::plain);
    rename->setToolTip(QStringLiteral("Gives sounds with placeholder names (like IMG_2231) a clear name and tags. Names you chose are left alone."));
    connect(rename, &QAbstractButton::clicked, this, [this, items] {
        auto renaming = model_.smartRename(items);
        Q_UNUSED(renaming);
    });
    auto* save = button(QStringLiteral("Save to %1").arg(QFileInfo(model_.saveFolder()).fileName()), QString(),
                        GlassButton::Kind::plain);
    connect(save, &QAbstractButton::clicked, this, [this, items] {
        auto saving = model_.saveToDesktop(items);
        Q_UNUSED(saving);
    });
    auto* remove = button(QStringLiteral("Delete"), QString(), GlassButton::Kind::destructive);
    remove->setMaximumWidth(120);
    actions->setStretchFactor(remove, 0);
    connect(remove, &QAbstractButton::clicked, this, [this, items] { model_.remove(items); });
    column->addLayout(actions);
    column->addStretch(1);
}

QStringList EditorView::multiRows() const
{
    QStringList out;
    for (QWidget* row : multiPanel_->findChildren<QWidget*>(QStringLiteral("row")))
        if (!row->isHidden() || !multiPanel_->isVisible())
            if (auto* name = row->findChild<QLabel*>(QStringLiteral("name")))
                out << name->text();
    return out;
}

QString EditorView::multiMoreText() const
{
    auto* more = multiPanel_->findChild<QLabel*>(QStringLiteral("more"));
    return more ? more->text() : QString();
}

QList<GlassButton*> EditorView::multiButtons() const
{
    QList<GlassButton*> out;
    for (GlassButton* b : multiPanel_->findChildren<GlassButton*>())
        out << b;
    return out;
}

bool EditorView::handleKey(QKeyEvent* event)
{
    QWidget* focus = QApplication::focusWidget();
    if (focus && isTextObject(focus)) {
        if (event->key() != Qt::Key_Escape)
            return false;
        // Escape ends the edit (a name field saves as it loses the focus) and goes no further.
        focus->clearFocus();
        return true;
    }
    if (event->key() != Qt::Key_Space)
        return false;
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (model_.section() != AppSection::library || !editor_.item())
        return false;
    if (editor_.isPlaying())
        editor_.stop();
    else
        editor_.play();
    return true;
}

void EditorView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    keys_.setWindow(window());
    keys_.start([this](QKeyEvent* e) { return handleKey(e); });
}

void EditorView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        keys_.stop();
}
