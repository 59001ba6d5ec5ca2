/*
 * Builds three panels of the single-sound page and keeps them up to date. The build methods run
 * once, from buildSingle; refreshTools and refreshActions then write texts, visibility and enabled
 * state from editor_ and model_ into the widgets made there. A choice of tool passes through
 * setTool, which stores tool_ and lets refreshTools turn the stack. The drag tile gets its texts
 * in refreshActions along with the buttons, since both depend on the number of picked parts.
 */
#include "Views/Editor/EditorView.h"

#include "Core/App/AppModel.h"
#include "Core/Editor/EditorModel.h"
#include "Views/Editor/EditorPieces.h"
#include "Views/Style/Glass.h"
#include "Views/Style/ThemeStore.h"
#include "Views/ViewKit.h"
#include "Views/DragSource.h"
#include "Views/SegmentedControl.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace EditorPieces;
using Typography::Style;

// The tools panel (Sound and Voice), the drag tile and the action buttons of the open sound.

QWidget* EditorView::buildTools(QWidget* page)
{
    auto* tools = new GlassCard(22, page);
    auto* toolsLayout = new QVBoxLayout(tools);
    toolsLayout->setContentsMargins(16, 16, 16, 16);
    toolsLayout->setSpacing(14);
    auto* toolsHeader = new QHBoxLayout;
    toolsHeader->setSpacing(8);
    // Segment 0 is Sound and segment 1 is Voice. The pages of toolStack_, setTool and refreshTools
    // use the same order, so a change here must be made in all of them.
    toolPicker_ = new SegmentedControl({toString(Tool::sound), toString(Tool::voice)}, tools);
    toolPicker_->setAccessibleName(QStringLiteral("Edit"));
    toolPicker_->setFixedWidth(std::min(240, toolPicker_->sizeHint().width()));
    connect(toolPicker_, &SegmentedControl::activated, this, [this](int i) { setTool(i == 0 ? Tool::sound : Tool::voice); });
    toolsHeader->addWidget(toolPicker_);
    // Kept as a plain QWidget in changesDot_, but refreshTools casts it back to SymbolView, so it
    // must stay one.
    auto* dot = new SymbolView(QStringLiteral("circle.fill"), 8, ThemeStore::shared().theme().tint, tools);
    dot->setToolTip(QStringLiteral("This sound has changes"));
    changesDot_ = dot;
    toolsHeader->addWidget(changesDot_);
    toolsHeader->addStretch(1);
    toolHint_ = ViewKit::label(QString(), Typography::font(Style::caption), ViewKit::Tone::tertiary, tools);
    toolsHeader->addWidget(toolHint_);
    toolsLayout->addLayout(toolsHeader);
    toolStack_ = new QStackedWidget(tools);
    toolStack_->setObjectName(QStringLiteral("toolStack"));
    auto placeholder = [tools](const QString& text) {
        auto* l = ViewKit::label(text, Typography::font(Style::callout), ViewKit::Tone::secondary, tools);
        l->setWordWrap(true);
        return l;
    };
    // The longest fade is passed as a function, not a number, so that the controls can ask again
    // after the selection has moved.
    toolStack_->addWidget(hooks_.makeEffects
                              ? hooks_.makeEffects(editor_, [this] { return maxFade(editor_.start(), editor_.end()); }, tools)
                              : placeholder(QStringLiteral("The effect controls are not part of this build yet.")));
    toolStack_->addWidget(hooks_.makeVoices ? hooks_.makeVoices(editor_, tools)
                                            : placeholder(QStringLiteral("The voice styles are not part of this build yet.")));
    toolsLayout->addWidget(toolStack_);
    return tools;
}

// Half the selection but never less than 0.1: 3 s gives 1.5, while 0.1 s gives 0.1 and not 0.05.
// An end before the start also gives 0.1.
double EditorView::maxFade(double start, double end)
{
    const double length = end - start;
    return length < 0 ? 0.1 : std::max(length * 0.5, 0.1);
}

void EditorView::setTool(Tool tool)
{
    // The picker is set here too, because the tool can be changed from code as well as by a click
    // on it.
    tool_ = tool;
    toolPicker_->setCurrentIndex(tool == Tool::sound ? 0 : 1);
    refreshTools();
}

void EditorView::refreshTools()
{
    changesDot_->setVisible(!editor_.effects().isNeutral());
    // SymbolView holds a fixed colour, so the theme's tint is read again on each refresh.
    static_cast<SymbolView*>(changesDot_)->setColor(ThemeStore::shared().theme().tint);
    toolHint_->setText(tool_ == Tool::sound ? QStringLiteral("speed, volume, fades, reverse, echo")
                                            : QStringLiteral("man, woman, robot and more"));
    toolStack_->setCurrentIndex(tool_ == Tool::sound ? 0 : 1);
    // The panel takes the height of the tool shown, not of the tallest one.
    for (int i = 0; i < toolStack_->count(); ++i)
        toolStack_->widget(i)->setSizePolicy(i == toolStack_->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                                             i == toolStack_->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    // A stacked widget sizes itself by the largest page hint, and a page with an Ignored policy
    // counts as nothing. This call has the layouts above ask for the new size.
    toolStack_->updateGeometry();
}

QWidget* EditorView::buildDragTile(QWidget* page)
{
    // The files are prepared when the drag source asks for them, so the drag carries the selection
    // of that moment. The two texts stay empty until refreshActions sets them.
    const DragTile tile = EditorPieces::dragTile(QStringLiteral("waveform"), QString(), QString(), [this] {
        return model_.prepareSelectionDrag(DragSource::leftButtonHeld);
    }, page);
    tile.source->setCancel(DragSource::cancelOf(model_));
    dragTile_ = tile.card;
    dragTile_->setToolTip(QStringLiteral("Drag this out of the window to use just the selected part"));
    dragTitle_ = tile.title;
    dragSubtitle_ = tile.subtitle;
    tile.source->setObjectName(QStringLiteral("dragSource"));
    return tile.card;
}

QLayout* EditorView::buildActions(QWidget* page)
{
    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    add_ = new GlassButton(QString(), QString(), GlassButton::Kind::prominent, page);
    save_ = new GlassButton(QString(), QString(), GlassButton::Kind::plain, page);
    studio_ = new GlassButton(QStringLiteral("Studio"), QStringLiteral("slider.horizontal.below.rectangle"),
                              GlassButton::Kind::plain, page);
    studio_->setToolTip(QStringLiteral("Open this in Studio to layer it with other sounds"));
    for (GlassButton* b : {add_, save_, studio_})
        b->setPadding(20, 12);
    // Add and Save share the spare width through their stretch of 1 each; Studio keeps its own
    // width.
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
    return actions;
}

QString EditorView::addTitle() const { return add_->text(); }
QString EditorView::saveTitle() const { return save_->text(); }
QString EditorView::dragTitle() const { return dragTitle_->text(); }
QString EditorView::dragSubtitle() const { return dragSubtitle_->text(); }
QList<GlassButton*> EditorView::actionButtons() const { return {add_, save_, studio_}; }

void EditorView::refreshActions()
{
    // Signals of the model arrive with no sound open too; the old texts then stay, on a page that
    // is not shown.
    if (!editor_.item())
        return;
    const qsizetype picked = editor_.parts().size();
    const QString folder = QFileInfo(model_.saveFolder()).fileName();
    add_->setText(picked < 2 ? QStringLiteral("Add to Library") : QStringLiteral("Add %1 to Library").arg(picked));
    // None or one picked part gives the singular form; three parts and the folder /home/me/Music
    // give "Save 3 to Music". The count is filled in first, so a folder name that holds %1 stays
    // as it is.
    save_->setText(picked < 2 ? QStringLiteral("Save to %1").arg(folder) : QStringLiteral("Save %1 to %2").arg(picked).arg(folder));
    const auto selected = model_.selectedItem();
    dragTitle_->setText(selected ? selected->name : editor_.item()->name);
    const QString targets = editorName() + QStringLiteral(", Kdenlive or Shotcut");
    dragSubtitle_->setText(picked < 2 ? QStringLiteral("Drag into ") + targets
                                      : QStringLiteral("Drag all %1 picked parts into ").arg(picked) + targets);
    for (GlassButton* b : {add_, save_, studio_}) {
        b->setEnabled(!model_.isWorking());
        // The texts set above change the width the buttons want.
        b->updateGeometry();
    }
}
