#include "Views/Studio/StudioView.h"

#include "Core/Studio/StudioModel.h"
#include "Views/SegmentedControl.h"
#include "Views/Studio/SoundRowList.h"
#include "Views/Studio/StudioBrowser.h"
#include "Views/Studio/StudioInspector.h"
#include "Views/Studio/StudioLook.h"
#include "Views/Studio/StudioParts.h"
#include "Views/Studio/StudioServices.h"
#include "Views/Studio/StudioTimeline.h"
#include "Views/Studio/StudioToolbar.h"
#include "Views/Style/AmbientBackground.h"

#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QLineEdit>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// Whether the focused control uses the key itself: a list moves its selection with the vertical
// arrows and the paging keys, a slider its value with every arrow and paging key, the section
// picker the section with Left and Right.
bool keptByControl(const QWidget* focus, const QKeyEvent& event)
{
    switch (event.key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        return qobject_cast<const QAbstractSlider*>(focus) || qobject_cast<const SegmentedControl*>(focus);
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return qobject_cast<const QAbstractSlider*>(focus) || qobject_cast<const SoundRowList*>(focus);
    default:
        return false;
    }
}

} // namespace

StudioView::StudioView(StudioServices& services, QWidget* parent)
    : SectionScreen(parent)
    , services_(services)
    , keys_(this)
{
    StudioModel& studio = services.studio();
    layout_ = new StudioLayout(this);
    background_ = new AmbientBackground(this);
    background_->lower();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    toolbar_ = new StudioToolbar(services, *layout_);
    column->addWidget(toolbar_);
    auto* rule = new QWidget;
    rule->setFixedHeight(1);
    FCP::styleRule(rule);
    column->addWidget(rule);
    row_ = new QWidget;
    column->addWidget(row_, 1);

    inspector_ = new StudioInspector(studio, row_);
    timeline_ = new StudioTimeline(services, *layout_, row_);
    timeline_->onZoom = [this](double factor, double x) { zoom(factor, x); };
    browser_ = new StudioBrowser(services, row_);
    connect(inspector_, &StudioInspector::floorChanged, this, &StudioView::placePanels);
    const auto widths = [this] {
        return PanelWidths(row_->width(), layout_->showInspector() && !services_.studio().tracks().isEmpty(),
                           layout_->showBrowser(), layout_->inspectorShare(), layout_->browserShare());
    };
    inspectorHandle_ = new ResizeHandle(
        [this, widths] { return std::max(widths().inspector, double(inspector_->minimumSizeHint().width())); },
        [this](double v) { layout_->setInspectorShare(v / std::max(double(row_->width()), 1.0)); }, 190, 440, 1, false,
        std::nullopt, row_);
    browserHandle_ = new ResizeHandle(
        [this, widths] { return std::max(widths().browser, double(browser_->minimumSizeHint().width())); },
        [this](double v) { layout_->setBrowserShare(v / std::max(double(row_->width()), 1.0)); }, 190, 460, -1, false,
        std::nullopt, row_);
    chooseFile_ = new FCPButton(QStringLiteral("square.and.arrow.down"), QStringLiteral("Choose a File\u2026"),
                                {false, true, true, false}, timeline_);
    connect(chooseFile_, &QAbstractButton::clicked, this, [this] {
        auto importing = services_.importIntoStudio();
        Q_UNUSED(importing);
    });

    // The command shortcuts. They are not added to any widget, so Qt's shortcut map never sees
    // them: the key handler matches and runs them, whatever has the focus in this window.
    const auto addShortcut = [this](const QString& title, QKeySequence keys, std::function<void()> action) {
        auto* shortcut = new QAction(title, this);
        shortcut->setShortcut(keys);
        connect(shortcut, &QAction::triggered, this, std::move(action));
        shortcuts_.insert(title, shortcut);
    };
    addShortcut(QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { services_.studio().undo(); });
    addShortcut(QStringLiteral("Split"), QKeySequence(Qt::CTRL | Qt::Key_B),
                [this] { services_.studio().splitAtSkimmer(layout_->hoverClip); });
    addShortcut(QStringLiteral("Duplicate"), QKeySequence(Qt::CTRL | Qt::Key_D), [this] { services_.studio().duplicateSelected(); });
    addShortcut(QStringLiteral("Zoom In"), QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { zoom(1.25, middleX()); });
    addShortcut(QStringLiteral("Zoom Out"), QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { zoom(0.8, middleX()); });

    for (auto signal : {&StudioModel::tracksChanged, &StudioModel::historyChanged, &StudioModel::selectedChanged,
                        &StudioModel::alsoChanged})
        connect(&studio, signal, this, &StudioView::refreshShortcuts);
    motion_ = new QVariantAnimation(this);
    motion_->setStartValue(0.0);
    motion_->setEndValue(1.0);
    motion_->setDuration(220);
    motion_->setEasingCurve(QEasingCurve::OutCubic);
    connect(motion_, &QVariantAnimation::valueChanged, this, &StudioView::placePanels);
    connect(motion_, &QVariantAnimation::finished, this, &StudioView::placePanels);
    connect(&studio, &StudioModel::tracksChanged, this, &StudioView::placePanels);
    connect(layout_, &StudioLayout::changed, this, &StudioView::placePanels);
    refreshShortcuts();
}

StudioView::~StudioView()
{
    keys_.stop();
}

QAction* StudioView::shortcut(const QString& title) const
{
    return shortcuts_.value(title);
}

bool StudioView::panelsMoving() const
{
    return motion_->state() == QAbstractAnimation::Running;
}

double StudioView::middleX() const
{
    return layout_->scrollX + std::max(layout_->panelWidth - layout_->headerWidth(), 100.0) * 0.5;
}

void StudioView::refreshShortcuts()
{
    const StudioModel& studio = services_.studio();
    shortcuts_[QStringLiteral("Undo")]->setEnabled(!studio.history().isEmpty());
    shortcuts_[QStringLiteral("Split")]->setEnabled(!studio.isEmpty());
    shortcuts_[QStringLiteral("Duplicate")]->setEnabled(!studio.selection().isEmpty());
}

void StudioView::zoomToFit()
{
    if (const auto z = StudioMath::fitZoom(services_.studio().duration(), layout_->panelWidth, layout_->headerWidth())) {
        services_.studio().setZoom(*z);
        timeline_->setScrollX(0);
    }
}

void StudioView::zoom(double factor, double x)
{
    StudioModel& studio = services_.studio();
    const auto zoomed = StudioMath::zoomBy(studio.zoom(), factor, x, layout_->scrollX);
    if (!zoomed)
        return;
    studio.setZoom(zoomed->zoom);
    timeline_->setScrollX(zoomed->scrollX);
}

void StudioView::placePanels()
{
    const int w = row_->width();
    const int h = row_->height();
    const bool hasInspector = layout_->showInspector() && !services_.studio().tracks().isEmpty();
    const bool hasBrowser = layout_->showBrowser();
    const PanelWidths widths(w, hasInspector, hasBrowser, layout_->inspectorShare(), layout_->browserShare());
    // The sounds panel never gets narrower than what it shows needs: the timeline gives way first.
    const double browserFloor = browser_->minimumSizeHint().width();
    // Nor the inspector narrower than its times need shown whole.
    const double inspectorFloor = inspector_->minimumSizeHint().width();
    const double targetInspector = hasInspector ? std::max(widths.inspector, inspectorFloor) : 0;
    const double targetBrowser = hasBrowser ? std::max(widths.browser, browserFloor) : 0;

    // A side panel that comes or goes slides in or out; the widths move from where they were drawn.
    if (placed_ && (hasInspector != placedInspector_ || hasBrowser != placedBrowser_) && isVisible()) {
        motionFrom_ = {drawnInspector_, drawnBrowser_};
        motion_->stop();
        motion_->start();
    }
    placedInspector_ = hasInspector;
    placedBrowser_ = hasBrowser;
    placed_ = true;
    const double t = motion_->state() == QAbstractAnimation::Running ? motion_->currentValue().toDouble() : 1.0;
    const double inspectorWidth = motionFrom_.first + (targetInspector - motionFrom_.first) * t;
    const double browserWidth = motionFrom_.second + (targetBrowser - motionFrom_.second) * t;
    drawnInspector_ = inspectorWidth;
    drawnBrowser_ = browserWidth;

    int x = 0;
    const bool showsInspector = inspectorWidth >= 1;
    inspector_->setVisible(showsInspector);
    inspectorHandle_->setVisible(showsInspector);
    if (showsInspector) {
        inspector_->setGeometry(0, 0, int(std::lround(inspectorWidth)), h);
        x = inspector_->width();
        inspectorHandle_->setRange(std::max(190.0, inspectorFloor), std::max({widths.inspectorMax, 190.0, inspectorFloor}));
        inspectorHandle_->setReset(w * 0.21);
        inspectorHandle_->setGeometry(x, 0, ResizeHandle::thickness, h);
        x += ResizeHandle::thickness;
    }
    int right = w;
    const bool showsBrowser = browserWidth >= 1;
    browser_->setVisible(showsBrowser);
    browserHandle_->setVisible(showsBrowser);
    if (showsBrowser) {
        const int bw = int(std::lround(browserWidth));
        browser_->setGeometry(w - bw, 0, bw, h);
        right = w - bw - ResizeHandle::thickness;
        browserHandle_->setRange(std::max(190.0, browserFloor), std::max({widths.browserMax, 190.0, browserFloor}));
        browserHandle_->setReset(w * 0.19);
        browserHandle_->setGeometry(right, 0, ResizeHandle::thickness, h);
    }
    timeline_->setGeometry(x, 0, std::max(right - x, 1), h);
    const bool empty = services_.studio().tracks().isEmpty();
    chooseFile_->setVisible(empty);
    if (empty) {
        chooseFile_->adjustSize();
        chooseFile_->move((timeline_->width() - chooseFile_->width()) / 2, timeline_->height() / 2 + 48);
    }
}

void StudioView::resizeEvent(QResizeEvent* event)
{
    SectionScreen::resizeEvent(event);
    background_->setGeometry(rect());
    QTimer::singleShot(0, this, &StudioView::placePanels);
    placePanels();
}

void StudioView::showEvent(QShowEvent* event)
{
    SectionScreen::showEvent(event);
    // A window coming back from the dock or another workspace: the screen never left.
    if (event->spontaneous())
        return;
    // Text fields take the focus only when clicked: activating the window must not put the
    // keyboard into a name field, where the Studio's keys would type instead. The inspector's
    // timing fields and the sounds' search fields are Tab stops as well, so a region is moved
    // and trimmed and a sound is searched for by keys.
    for (QLineEdit* field : findChildren<QLineEdit*>())
        field->setFocusPolicy(qobject_cast<StudioNumberField*>(field) || field->property("studioTabStop").toBool()
                                  ? Qt::StrongFocus
                                  : Qt::ClickFocus);
    keys_.setWindow(this);
    keys_.setScreen(this);
    keys_.start([this](QKeyEvent* key) { return handleKey(key); });
    // A timing field is never where the window puts the focus: one that has it was chosen by Tab.
    QPointer<StudioView> self(this);
    for (int ms : {50, 300})
        QTimer::singleShot(ms, this, [self] {
            QWidget* focus = QApplication::focusWidget();
            if (self && !qobject_cast<StudioNumberField*>(focus) && !(focus && focus->property("studioTabStop").toBool()))
                endTextEditing(self);
        });
    placePanels();
}

void StudioView::hideEvent(QHideEvent* event)
{
    // Minimising the window or switching workspaces hides it without leaving the screen: the
    // mix plays on. Only leaving (another section, the window closing) stops everything.
    if (event->spontaneous())
        return SectionScreen::hideEvent(event);
    StudioModel& studio = services_.studio();
    studio.stop();
    studio.stopAudition();
    studio.skim(std::nullopt);
    keys_.stop();
    SectionScreen::hideEvent(event);
}

bool StudioView::handleKey(QKeyEvent* event)
{
    // The keys come from this window only, so its own focus decides whether text is being typed.
    QWidget* focus = window()->focusWidget();
    const bool typing = qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus);
    const auto code = StudioKey::keyCode(*event);
    if (typing && event->key() == Qt::Key_Escape) {
        if (qobject_cast<QLineEdit*>(focus))
            focus->clearFocus();
        return true;
    }
    if (!typing) {
        const QKeySequence pressed(QKeyCombination(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key())));
        for (QAction* shortcut : std::as_const(shortcuts_))
            if (shortcut->shortcut() == pressed) {
                if (shortcut->isEnabled())
                    shortcut->trigger();
                return true;
            }
    }
    if (!code)
        return false;
    const auto action = StudioKey::action(*code, event->modifiers(), typing);
    if (!action)
        return false;
    // The keys belong to the screen wherever the focus is in its window, except those the focused
    // control uses itself (Space, which no control here uses, plays everywhere).
    if (action->kind != StudioKey::Kind::togglePlay && focus && keptByControl(focus, *event))
        return false;
    StudioModel& studio = services_.studio();
    using StudioKey::Kind;
    switch (action->kind) {
    case Kind::togglePlay:
        if (!studio.isEmpty())
            studio.togglePlay();
        break;
    case Kind::deleteSelection:
        if (!studio.selection().isEmpty())
            studio.deleteSelected();
        break;
    case Kind::toggleSkimming:
        studio.setSkimming(!studio.skimming());
        if (!studio.skimming())
            studio.skim(std::nullopt);
        break;
    case Kind::toggleAudioSkimming:
        studio.setAudioSkimming(!studio.audioSkimming());
        break;
    case Kind::toggleSnap:
        studio.setSnap(!studio.snap());
        break;
    case Kind::blade:
        studio.setTool(StudioModel::Tool::scissors);
        break;
    case Kind::pointer:
        studio.setTool(StudioModel::Tool::pointer);
        break;
    case Kind::toggleMute:
        studio.toggleMuteSelection();
        break;
    case Kind::goToStart:
        studio.seek(0);
        break;
    case Kind::goToEnd:
        studio.seek(studio.duration());
        break;
    case Kind::selectAll:
        studio.selectAll();
        break;
    case Kind::deselect:
        if (studio.selection().isEmpty())
            return false;
        studio.setSelected(std::nullopt);
        studio.setAlso({});
        break;
    case Kind::zoomToFit:
        zoomToFit();
        break;
    case Kind::nudge:
        studio.seek(studio.playhead() + action->seconds);
        break;
    case Kind::selectPrevious:
    case Kind::selectNext: {
        const auto next = StudioMath::adjacentRegion(studio, studio.selected(),
                                                     action->kind == Kind::selectNext ? 1 : -1);
        if (!next)
            return false;
        studio.setSelected(next);
        studio.setAlso({});
        timeline_->reveal(*next);
        break;
    }
    }
    return true;
}
