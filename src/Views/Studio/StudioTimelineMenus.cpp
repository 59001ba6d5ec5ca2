/*
 * Handles the timeline's context menus, its keyboard commands, the colour popup and the in-place
 * name field. A right click is sorted by position into the track, region or lanes menu; the keys
 * reach the same menus through points computed from the layout. Menu actions change the studio
 * model and carry ids rather than indexes or references, since the track list can change while a
 * menu runs its own event loop. Region and lanes menus go through one wrapper that holds the
 * skimmer in place. The track menu instead postpones its rename and colour items until the menu
 * has closed.
 */
#include "Views/Studio/StudioTimeline.h"

#include "Views/SectionScreen.h"
#include "Views/SkimTracker.h"
#include "Views/Studio/StudioLook.h"
#include "Views/Studio/TimelineStyle.h"
#include "Views/Studio/StudioParts.h"
#include "Views/Studio/StudioServices.h"
#include "Views/Studio/StudioToolbar.h"
#include "Views/Style/FocusRing.h"
#include "Views/Style/Symbols.h"
#include "Views/Style/ThemeStore.h"
#include "Views/Style/Typography.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace TimelineGeometry;
using namespace TimelineStyle;

// A region that already belongs to the selection keeps the whole selection, so the action covers
// all of it. Any other region first becomes the only one selected: with A and B selected, acting
// on C leaves just C, and acting on B leaves both.
void StudioTimeline::selectForAction(const QUuid& clip)
{
    // Setting the primary region is not enough here; the additional ones are emptied too, or the
    // action would also reach regions selected earlier.
    if (!studio_.selection().contains(clip)) {
        studio_.setSelected(clip);
        studio_.setAlso({});
    }
}

// Picks the menu by where the click fell, testing the header column first, then regions, then
// ruler and lanes. Without tracks there is no menu at all.
void StudioTimeline::contextMenuEvent(QContextMenuEvent* event)
{
    // The Menu key's own press opens the keyboard's menu (keyPressEvent), on every platform; the
    // context menu event some platforms send before it would open a second one.
    if (event->reason() == QContextMenuEvent::Keyboard)
        return event->accept();
    const QPointF at = event->pos();
    if (studio_.tracks().isEmpty())
        return;
    if (at.x() < headerWidth()) {
        // The header column also covers the space below the last track, where the index is
        // negative and no menu opens.
        const int track = trackAt(at.y());
        if (track >= 0)
            trackMenu(track, event->globalPos());
        return;
    }
    const Hit hit = hitRegion(at);
    if (hit.clip) {
        regionMenu(*hit.clip, event->globalPos());
        return;
    }
    // The ruler and the lanes have the timeline menu; the empty space below the last lane has none.
    if (hit.track < 0 && at.y() + scrollY() >= rulerHeight)
        return;
    lanesMenu(event->globalPos());
}

// Works on the current track or the selected region. Keys not taken here go to the base class,
// which ignores them so that parent widgets get their turn; with no tracks that holds for every
// key, and the track lookup below relies on this early exit.
void StudioTimeline::keyPressEvent(QKeyEvent* event)
{
    if (studio_.tracks().isEmpty())
        return QWidget::keyPressEvent(event);
    // Arrow keys on macOS and the keypad's Enter carry the keypad modifier. It is masked out, or
    // the exact comparisons with Alt or with no modifier would fail for them.
    const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
    const int track = keyTrack();
    const QUuid id = studio_.tracks()[track].id;
    // The current track: Alt+Up and Alt+Down choose it, Alt+Left and Alt+Right turn its volume
    // down and up a step, Return opens its menu.
    if (held == Qt::AltModifier && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        setKeyTrack(track + (event->key() == Qt::Key_Up ? -1 : 1));
        return;
    }
    if (held == Qt::AltModifier && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        const double step = event->key() == Qt::Key_Left ? -volumeStep : volumeStep;
        studio_.setTrack(id, [step](StudioModel::Track& t) {
            // Rounding puts the volume on a multiple of the step, so a value dragged to 0.97 goes
            // up to 1.0 (1.02 / 0.05 = 20.4, rounded to 20) and not to 1.02. The clamp keeps it
            // within the slider's range of 0 to 1.5.
            t.volume = std::clamp(std::round((t.volume + step) / volumeStep) * volumeStep, 0.0, 1.5);
        });
        return;
    }
    if (held == Qt::NoModifier && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Choosing the track again scrolls its header into sight. This has to come before the
        // name's rectangle is read, as the menu opens at that rectangle's lower left corner.
        setKeyTrack(track);
        const QRectF name = headerPiece(track, &HeaderLayout::name);
        trackMenu(track, mapToGlobal(QPoint(int(name.left()), int(name.bottom()))), true);
        return;
    }
    const bool menuKey = event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && held == Qt::ShiftModifier);
    if (!menuKey)
        return QWidget::keyPressEvent(event);
    // The selected region's menu beside it, or the timeline's menu.
    const QRectF lanes(headerWidth(), 0, visibleWidth(), std::max(height() - barThickness, 1));
    // A selected region counts only if part of it lies in the visible lanes. The menu then opens
    // at the centre of that part, so a long region running off both sides still gets its menu on
    // screen. Otherwise the timeline's menu opens just inside the lanes' top left corner.
    if (const auto selected = studio_.selected()) {
        if (const auto region = regionOnScreen(*selected); region && region->intersects(lanes)) {
            const QPointF at = region->intersected(lanes).center();
            regionMenu(*selected, mapToGlobal(at.toPoint()));
            return;
        }
    }
    lanesMenu(mapToGlobal(lanes.topLeft().toPoint() + QPoint(12, 12)));
}

void StudioTimeline::lanesMenu(const QPoint& global)
{
    QMenu menu(this);
    // The content x in the middle of the visible lanes, which zooming keeps in place. Scrolled to
    // 400 with a panel of 1000 and a header of 200 it is 400 + 800 / 2 = 800. The lower bound of
    // 100 keeps the width positive when the header takes up nearly the whole panel.
    const double middle = layout_.scrollX + std::max(layout_.panelWidth - layout_.headerWidth(), 100.0) * 0.5;
    menu.addAction(QStringLiteral("Select All"), [this] { studio_.selectAll(); })->setEnabled(!studio_.isEmpty());
    menu.addAction(QStringLiteral("Add Track"), [this] { studio_.addTrack(); });
    menu.addSeparator();
    // The two factors, 1.5 and 2/3, are reciprocals, so one step in and one step out cancel. The
    // callback may be unset, in which case the items do nothing.
    menu.addAction(QStringLiteral("Zoom In"), [this, middle] { if (onZoom) onZoom(1.5, middle); });
    menu.addAction(QStringLiteral("Zoom Out"), [this, middle] { if (onZoom) onZoom(2.0 / 3.0, middle); });
    // The zoom is set before scrolling back to the start. When no fitting zoom can be worked out,
    // both zoom and scroll position stay as they are.
    menu.addAction(QStringLiteral("Zoom to Fit"), [this] {
        if (const auto z = StudioMath::fitZoom(studio_.duration(), layout_.panelWidth, layout_.headerWidth())) {
            studio_.setZoom(*z);
            setScrollX(0);
        }
    })->setEnabled(studio_.duration() > 0);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Go to Start"), [this] { studio_.seek(0); });
    menu.addAction(QStringLiteral("Go to End"), [this] { studio_.seek(studio_.duration()); })->setEnabled(studio_.duration() > 0);
    execOverLanes(menu, global);
}

void StudioTimeline::execOverLanes(QMenu& menu, const QPoint& global)
{
    QPointer<StudioTimeline> self(this);
    menuOverLanes_ = true;
    menu.exec(global);
    if (!self)
        return;
    menuOverLanes_ = false;
    // If the menu closed with the pointer outside the lanes, the skimmer is taken away here. With
    // the pointer inside, it is left to follow the pointer again.
    if (!tracker_->isInside())
        studio_.skim(std::nullopt);
}

// Pairs a list of titles with a list of actions by position, so a change to the order of one needs
// the same change in the other. Opening the menu leaves the selection alone; the actions that need
// one adjust it when they run, so a dismissed menu changes nothing.
void StudioTimeline::regionMenu(const QUuid& clip, const QPoint& global)
{
    const QSet<QUuid> selection = studio_.selection();
    // The wording for several regions applies only when the clicked region is itself among them. A
    // click on an unselected region offers actions for that one alone.
    const bool several = selection.contains(clip) && selection.size() > 1;
    const auto found = studio_.clip(clip);
    const QStringList titles = regionMenuTitles(several, int(selection.size()), found && found->muted);
    // Split Here cuts where the menu was opened, whatever the pointer does while it is open.
    const std::optional<double> skimmer = studio_.skimTime();
    const std::function<void()> actions[] = {
        [this, clip, skimmer] { selectForAction(clip); studio_.splitAtSkimmer(clip, skimmer); },
        [this, clip] { selectForAction(clip); studio_.duplicateSelected(); },
        [this, clip] { selectForAction(clip); studio_.toggleMuteSelection(); },
        [this, clip] { studio_.audition(clip); },
        [this] { studio_.selectAll(); },
        [this, clip] { selectForAction(clip); studio_.deleteSelected(); },
    };
    QMenu menu(this);
    int action = 0;
    for (const QString& title : titles) {
        // An empty title stands for a separator and uses up no action, so the index moves on only
        // for real items.
        if (title.isEmpty()) {
            menu.addSeparator();
            continue;
        }
        if (several && action == 3)
            ++action; // no "Play Only This" for a selection
        // For several regions the first three titles take actions 0 to 2; the index then skips 3,
        // and the fourth title gets action 4, Select All.
        menu.addAction(title, actions[action++]);
    }
    execOverLanes(menu, global);
}

// Opened by keys, the menu gains the controls that the pointer finds on the header itself. The id
// is copied out of the track up front and every action goes by it.
void StudioTimeline::trackMenu(int track, const QPoint& global, bool byKeys)
{
    const StudioModel::Track& t = studio_.tracks()[track];
    const QUuid id = t.id;
    // The chosen item runs once the menu is gone, so the editor or the picker it opens keeps the
    // keyboard.
    std::function<void()> chosen;
    QMenu menu(this);
    if (byKeys) {
        // The header's name, M and S, which the pointer reaches on the header itself.
        menu.addAction(QStringLiteral("Rename\u2026"), [&chosen, this, id] {
            chosen = [this, id] {
                // The index is looked up again after the menu has closed, and nothing opens if the
                // track has gone by then.
                if (const auto i = trackIndex(id))
                    editName(*i, true);
            };
        });
        // The label is fixed when the menu opens, whereas the action flips the value the track has
        // at the moment it runs.
        menu.addAction(t.muted ? QStringLiteral("Unmute") : QStringLiteral("Mute"), [this, id] {
            studio_.setTrack(id, [](StudioModel::Track& changed) { changed.muted = !changed.muted; });
        });
        menu.addAction(t.solo ? QStringLiteral("Unsolo") : QStringLiteral("Solo"), [this, id] {
            studio_.setTrack(id, [](StudioModel::Track& changed) { changed.solo = !changed.solo; });
        });
        menu.addSeparator();
    }
    menu.addAction(QStringLiteral("Change Colour\u2026"), [&chosen, this, id, byKeys] {
        chosen = [this, id, byKeys] {
            if (const auto i = trackIndex(id))
                pickColour(*i, byKeys);
        };
    });
    menu.addAction(QStringLiteral("Delete Track"), [this, id] { studio_.removeTrack(id); });
    QPointer<StudioTimeline> self(this);
    menu.exec(global);
    if (self && chosen)
        chosen();
}

std::optional<int> StudioTimeline::trackIndex(const QUuid& id) const
{
    const QList<StudioModel::Track>& tracks = studio_.tracks();
    for (int i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == id)
            return i;
    return std::nullopt;
}

namespace {

// The six track colours as a row of swatches; the current one ringed.
class ColourPicker : public QFrame {
public:
    // A popup that deletes itself on closing, which is why its creator keeps no pointer to it. The
    // keyboard's choice starts on the current colour.
    ColourPicker(int current, std::function<void(int)> pick, bool byKeys, QWidget* parent)
        : QFrame(parent, Qt::Popup)
        , current_(StudioPalette::wrap(current))
        , chosen_(current_)
        , byKeys_(byKeys)
        , pick_(std::move(pick))
    {
        setAttribute(Qt::WA_DeleteOnClose);
        // Margins of 12, six swatches of 22 and five gaps of 10 make 206 by 46. The swatch
        // rectangles use the same figures: the sixth starts at 12 + 5 * 32 = 172 and ends at 194,
        // 12 short of the edge.
        setFixedSize(12 * 2 + 6 * 22 + 5 * 10, 12 * 2 + 22);
        // Without tracking, moves would arrive only while a button is held, and the colour names
        // would not show on hovering.
        setMouseTracking(true);
    }

protected:
    // Painting and hit testing share this rectangle, so the corners around a drawn circle respond
    // to the pointer too.
    QRectF swatch(int i) const { return QRectF(12 + i * 32, 12, 22, 22); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), palette().window());
        for (int i = 0; i < StudioPalette::count; ++i) {
            p.setPen(Qt::NoPen);
            p.setBrush(StudioPalette::colors()[size_t(i)]);
            p.drawEllipse(swatch(i));
            if (i == current_) {
                // The ring's pen is 2 wide and its ellipse is drawn 1 further in, so the stroke
                // ends at the swatch's own edge.
                p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.95f), 2));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(swatch(i).adjusted(1, 1, -1, -1));
            }
        }
        // Worked by keys, the swatch Return picks shows the focus ring round it.
        if (byKeys_)
            FocusRing::paint(p, swatch(chosen_).adjusted(-4, -4, 4, 4), -1, FCP::isDark());
    }
    // Arrows stop at the ends and do not wrap round. They only move the choice; the colour is
    // applied by Return, Enter or Space, and Escape closes without applying it.
    void keyPressEvent(QKeyEvent* event) override
    {
        const int last = StudioPalette::count - 1;
        switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            choose(std::max(chosen_ - 1, 0));
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            choose(std::min(chosen_ + 1, last));
            break;
        case Qt::Key_Home:
            choose(0);
            break;
        case Qt::Key_End:
            choose(last);
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            pick_(chosen_);
            close();
            break;
        case Qt::Key_Escape:
            close();
            break;
        default:
            QFrame::keyPressEvent(event);
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        for (int i = 0; i < StudioPalette::count; ++i)
            if (swatch(i).contains(event->position())) {
                setToolTip(StudioPalette::names()[size_t(i)]);
                return;
            }
        setToolTip({});
    }
    // Every press closes the popup, whether or not it hit a swatch. As a popup also receives
    // presses made outside it, clicking elsewhere dismisses it without a pick.
    void mousePressEvent(QMouseEvent* event) override
    {
        for (int i = 0; i < StudioPalette::count; ++i)
            if (swatch(i).contains(event->position())) {
                pick_(i);
                break;
            }
        close();
    }

private:
    // Turns the focus ring on as well, so a picker opened with the pointer shows its choice from
    // the first navigation key.
    void choose(int i)
    {
        chosen_ = i;
        byKeys_ = true;
        setToolTip(StudioPalette::names()[size_t(i)]);
        update();
    }

    int current_;
    int chosen_;
    bool byKeys_;
    std::function<void(int)> pick_;
};

// The header's name editor: Return ends the editing and goes no further, where the timeline
// would take it for its own.
class NameEditor : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // The base class finishes the editing on Return but leaves the event ignored, and it would
        // travel on to the timeline, which opens the track menu on Return. Accepting must come
        // afterwards to override that.
        QLineEdit::keyPressEvent(event);
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            event->accept();
    }
};

} // namespace

void StudioTimeline::pickColour(int track, bool byKeys)
{
    const StudioModel::Track& t = studio_.tracks()[track];
    const QUuid id = t.id;
    auto* picker = new ColourPicker(t.colorIndex, [this, id](int i) { studio_.setTrackColor(id, i); }, byKeys, this);
    const QRectF strip = headerPiece(track, &HeaderLayout::strip);
    // The popup is a window of its own, so its position has to be given in screen coordinates.
    picker->move(mapToGlobal(QPoint(int(strip.right()), int(strip.top() + 6))));
    picker->show();
}

// One field serves all tracks: it is created and connected on first use, then moved over the name
// being edited. Its handlers find the track through the stored id, which is replaced at each call.
void StudioTimeline::editName(int track, bool byKeys)
{
    if (!nameEditor_) {
        nameEditor_ = new NameEditor(this);
        nameEditor_->setFrame(false);
        nameEditor_->setPlaceholderText(QStringLiteral("Track name"));
        nameEditor_->setFocusPolicy(Qt::ClickFocus);
        FCP::styleField(nameEditor_, 0, QStringLiteral("0"), false);
        // Renames with every keystroke. The signal comes from the user's typing only, so filling
        // the field with the current name below does not write to the model.
        connect(nameEditor_, &QLineEdit::textEdited, this, [this](const QString& text) { studio_.renameTrack(editedTrack_, text); });
        // Runs on Return and also when the field loses the focus. Moving the focus in here can
        // therefore bring the handler in again; the flag is cleared first, and that second run
        // finds the focus already elsewhere and leaves it there.
        connect(nameEditor_, &QLineEdit::editingFinished, this, [this] {
            // The keyboard goes back where the rename came from: the timeline after one by keys,
            // the screen after one by the pointer (unless the user put the focus elsewhere). Before
            // the field hides, or Qt would pass the focus on to the next control in the window.
            const bool wasByKeys = std::exchange(renamingByKeys_, false);
            SectionScreen* screen = SectionScreen::of(this);
            QWidget* focus = window()->focusWidget();
            // No focus widget, the field itself or the screen all mean that the user has not
            // chosen another control, so the focus may be moved.
            if (!focus || focus == nameEditor_ || focus == screen) {
                if (wasByKeys)
                    setFocus(Qt::OtherFocusReason);
                else if (screen)
                    screen->setFocus(Qt::OtherFocusReason);
                else
                    nameEditor_->clearFocus();
            }
            nameEditor_->hide();
            update();
        });
    }
    const StudioModel::Track& t = studio_.tracks()[track];
    editedTrack_ = t.id;
    // The same layout the header is painted from, so the field's text has the size and place of
    // the painted name.
    const HeaderLayout l = headerLayout(headerWidth(), trackHeight(), hoverTrack_ == t.id);
    nameEditor_->setFont(Typography::system(l.nameSize, QFont::DemiBold));
    nameEditor_->setText(t.name);
    nameEditor_->setGeometry(headerPiece(track, &HeaderLayout::name).toRect());
    nameEditor_->show();
    renamingByKeys_ = byKeys;
    nameEditor_->setFocus(byKeys ? Qt::TabFocusReason : Qt::MouseFocusReason);
    if (byKeys)
        nameEditor_->selectAll();
    // The header leaves out the painted name while the field is over it, so it needs a repaint.
    update();
}
