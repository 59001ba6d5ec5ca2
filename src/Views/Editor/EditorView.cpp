/*
 * Builds the editor screen's three pages, for no sound, one sound and several, and shows the one
 * that fits the state of model_ and editor_. Signals from the app model, the editor model and the
 * library call the refresh methods, which read the current state afresh and write it into the
 * widgets. refreshPage picks the page, and openItem fills the single one, with a new name field
 * when the sound's id changes. Showing the view starts the key monitor that feeds handleKey.
 */
#include "Views/Editor/EditorView.h"

#include "Core/App/AppModel.h"
#include "Core/Editor/EditorModel.h"
#include "Core/Library/LibraryStore.h"
#include "Core/Library/NamePolicy.h"
#include "Platform/Workspace.h"
#include "Views/Editor/EditorPieces.h"
#include "Views/Editor/EffectControls.h"
#include "Views/Editor/WaveformEditor.h"
#include "Views/FocusRules.h"
#include "Views/SettingsView.h"
#include "Views/Style/ThemeStore.h"
#include "Views/ViewKit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace EditorPieces;

namespace {

using Typography::Style;

bool isTextObject(QWidget* w)
{
    return qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w);
}

} // namespace

// These words are also the segment labels of the tool picker and are read back by toolFromString,
// so the two functions must change together.
QString EditorView::toString(Tool tool) { return tool == Tool::sound ? QStringLiteral("Sound") : QStringLiteral("Voice"); }

// Takes exactly the words toString gives; another case or an empty string gives nullopt.
std::optional<EditorView::Tool> EditorView::toolFromString(const QString& raw)
{
    if (raw == u"Sound")
        return Tool::sound;
    if (raw == u"Voice")
        return Tool::voice;
    return std::nullopt;
}

EditorView::EditorView(AppModel& model, QWidget* parent) : EditorView(model, Hooks{}, parent) {}

// The order matters: the hooks get their defaults before buildSingle calls them, and the widgets
// exist before the signals that refresh them are connected. The closing refreshPage sets the first
// state, since signals report only later changes.
EditorView::EditorView(AppModel& model, Hooks hooks, QWidget* parent)
    : QWidget(parent), model_(model), editor_(model.editor()), hooks_(std::move(hooks))
{
    FocusRules::install(); // the actions keep the focus while their work runs
    if (!hooks_.makeWaveform)
        hooks_.makeWaveform = [](EditorModel& e, QWidget* p) -> QWidget* { return new WaveformEditor(e, 0.03, p); };
    if (!hooks_.makeEffects)
        hooks_.makeEffects = [](EditorModel& e, std::function<double()> longestFade, QWidget* p) -> QWidget* {
            auto* controls = new EffectControls(e.effects(), longestFade(), false, p);
            // Two-way: the controls write the editor's settings and follow every change of them.
            QObject::connect(controls, &EffectControls::fxChanged, &e, &EditorModel::setEffects);
            // With controls as the context object, Qt drops the connection when the controls are
            // deleted, so the lambda never runs on a dead pointer.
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

    // buildSingle makes singlePage_ without a parent, and the layout adopts it into singleContent.
    // The stretch below it keeps the panels at the top of a tall window.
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
    // startChanged, endChanged and analysisChanged are connected a second time below, as they also
    // refresh the actions or the chips.
    for (auto signal : {&EditorModel::isPlayingChanged, &EditorModel::isStartingChanged, &EditorModel::loopChanged,
                        &EditorModel::startChanged, &EditorModel::endChanged, &EditorModel::analysisChanged,
                        &EditorModel::loadErrorChanged})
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
    // The monitor's handler captures this view, so it stops first. The name field goes here, while
    // the view's members are still alive; left to QWidget's destructor, it would save its draft
    // after they are gone.
    keys_.stop();
    // The name field saves its draft as it goes.
    delete nameField_.data();
}

void EditorView::buildSingle()
{
    // Panels are added from top to bottom as they show. The builders must run before the first
    // refresh, because the refresh methods use their pointers unchecked.
    singlePage_ = new QWidget;
    auto* column = new QVBoxLayout(singlePage_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addWidget(buildHeader(singlePage_));
    column->addWidget(buildWaveCard(singlePage_));
    loadError_ = ViewKit::label(QString(), Typography::font(Style::body), ViewKit::Tone::primary, singlePage_);
    ViewKit::setColor(loadError_, orange);
    loadError_->setWordWrap(true);
    column->addWidget(loadError_);
    column->addWidget(buildSuggestions(singlePage_));
    column->addWidget(buildTools(singlePage_));
    column->addWidget(buildDragTile(singlePage_));
    column->addLayout(buildActions(singlePage_));
    provenance_ = new QWidget(singlePage_);
    auto* prov = new QHBoxLayout(provenance_);
    prov->setContentsMargins(4, 0, 4, 0);
    prov->setSpacing(6);
    column->addWidget(provenance_);
}

QString EditorView::page() const
{
    // The stack holds the scroll area of each sound page, so the comparison is with multiPage_ and
    // not with multiPanel_ inside it.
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
    // Two or more selected sounds win over an open one. The name field and openID_ are left alone
    // on this path, so going back to the same sound finds its field as it was.
    if (model_.multi().size() >= 2) {
        refreshMulti();
        pages_->setCurrentWidget(multiPage_);
        return;
    }
    if (!editor_.item()) {
        // The field of the sound that was open saves its draft as it goes.
        delete nameField_.data();
        // Without this, opening the same sound again would match the old id, and no new field
        // would take the place of the deleted one.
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
    // refreshPage also runs while the same sound stays open, for example on multiChanged. With the
    // same id the name field is kept, along with its draft and focus.
    if (openID_ != item->id) {
        openID_ = item->id;
        // A new field for another sound; the old one saves its draft as it goes.
        delete nameField_.data();
        nameField_ = new NameField(model_, *item, header_);
        static_cast<QVBoxLayout*>(header_->layout())->insertWidget(0, nameField_);
        // A placeholder name, or one given automatically, asks for a suggestion at once.
        SoundItem live = *item;
        // The library's entry decides when there is one, so the test below sees the name stored
        // there and not the one in the editor's copy.
        for (const SoundItem& s : model_.library().items())
            if (s.id == item->id)
                live = s;
        // An unset nameIsAuto counts as a name given by hand, and a suggestion already there is
        // not asked for again.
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
    // takeAt hands over the item, so it is deleted here. For a nested layout, child and l are the
    // same object, which is why it is emptied before the delete.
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

// Typing comes first: in a text field the space bar goes on to the field, and only Escape is used.
// Elsewhere a space plays or stops the open sound, and other presses are returned as unused.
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
    // Shift isn't in the mask, so Shift+Space plays and stops too.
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
    // The window is read on each show, because the view may have been placed in another one since.
    keys_.setWindow(window());
    keys_.start([this](QKeyEvent* e) { return handleKey(e); });
}

void EditorView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, for instance when the window is minimised,
    // and leaves the monitor running. Only a hide made by the program, such as a change of page,
    // stops it.
    if (!event->spontaneous())
        keys_.stop();
}
