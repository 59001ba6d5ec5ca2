/*
 * Handles the timeline's mouse, wheel, drop and tooltip events, passing edits to the studio model
 * and dropped files to the services. A press decides what was hit and keeps it in grab_, with
 * grabbed_ or grabbedTrack_ holding the target; moves act on that choice, and the release finishes
 * it and resets the state. moved_ tells a drag from a click: once the pointer has travelled far
 * enough it turns true and beginDrag runs once, ahead of the drag or trim calls, and endDrag
 * follows on release.
 */
#include "Views/Studio/StudioTimeline.h"

#include "Views/SkimTracker.h"
#include "Views/Studio/StudioLook.h"
#include "Views/Studio/TimelineStyle.h"
#include "Views/Studio/StudioParts.h"
#include "Views/Studio/StudioServices.h"
#include "Views/Studio/StudioToolbar.h"
#include "Views/Style/Symbols.h"
#include "Views/Style/ThemeStore.h"
#include "Views/Style/Typography.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using namespace TimelineGeometry;
using namespace TimelineStyle;

// Takes a point in widget coordinates and returns an empty string where there is no help. It
// relies on the same hit tests as mousePressEvent, so the two must change together or the text
// will describe another action than the click performs.
QString StudioTimeline::helpAt(const QPointF& at) const
{
    if (at.x() < headerWidth()) {
        const int track = trackAt(at.y());
        if (track < 0)
            return {};
        const QUuid id = studio_.tracks()[track].id;
        const auto l = headerLayout(headerWidth(), trackHeight(), hoverTrack_ == id);
        // The layout's rectangles are relative to the track's own header, so they are shifted by
        // the lane's top less the scroll offset before the test. The remove button is optional,
        // hence the check before it is used.
        if (l.remove && l.remove->translated(0, laneTop(track, trackHeight()) - scrollY()).contains(at))
            return QStringLiteral("Delete this track and its regions");
        if (headerPiece(track, &HeaderLayout::strip).contains(at))
            return QStringLiteral("Change this track's colour");
        return {};
    }
    const Hit hit = hitRegion(at);
    if (!hit.clip)
        return {};
    if (hit.listenButton)
        return studio_.auditioning() == hit.clip ? QStringLiteral("Stop") : QStringLiteral("Play only this region");
    if (hit.muteButton) {
        const auto clip = studio_.clip(*hit.clip);
        return clip && clip->muted ? QStringLiteral("Turn this region's sound on (V)")
                                   : QStringLiteral("Turn this region's sound off (V)");
    }
    return {};
}

bool StudioTimeline::event(QEvent* event)
{
    // The current track's header shows the ring only while the timeline has the focus.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        update(QRect(0, 0, int(headerWidth()) + 1, height()));
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = helpAt(help->pos());
    // An empty text must hide the tip, or the one from the previous spot would stay up.
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), text, this);
    return true;
}

void StudioTimeline::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || studio_.tracks().isEmpty())
        return QWidget::mousePressEvent(event);
    press_ = event->position();
    moved_ = false;
    // The old target is cleared before any branch returns, so a press that grabs nothing cannot
    // leave a later move acting on the previous region or track.
    grabbed_.reset();
    grabbedTrack_ = -1;
    const QPointF at = event->position();
    const double zoom = studio_.zoom();
    if (at.x() < headerWidth()) {
        const int track = trackAt(at.y());
        if (track < 0) {
            // The strip for a new track starts where the next lane would: with three tracks that
            // is laneTop(3), moved by the scroll offset. Only a press within newTrackHeight below
            // it adds a track.
            const double bottom = laneTop(int(studio_.tracks().size()), trackHeight()) - scrollY();
            if (at.y() >= bottom && at.y() < bottom + newTrackHeight)
                studio_.addTrack();
            grab_ = Grab::none;
            return;
        }
        const QUuid id = studio_.tracks()[track].id;
        grab_ = Grab::none;
        if (muteButton(track).contains(at)) {
            studio_.setTrack(id, [](StudioModel::Track& t) { t.muted = !t.muted; });
        } else if (soloButton(track).contains(at)) {
            studio_.setTrack(id, [](StudioModel::Track& t) { t.solo = !t.solo; });
        } else if (const auto l = headerLayout(headerWidth(), trackHeight(), hoverTrack_ == id);
                   l.remove && l.remove->translated(0, laneTop(track, trackHeight()) - scrollY()).contains(at)) {
            studio_.removeTrack(id);
        } else if (headerPiece(track, &HeaderLayout::strip).contains(at)) {
            pickColour(track);
        } else if (headerPiece(track, &HeaderLayout::name).contains(at)) {
            // The slider's hit area is 6 pixels wider at each end and 2 taller above and below
            // than the drawn one, which makes the extreme values easy to reach; the clamp below
            // absorbs the overshoot.
            editName(track);
        } else if (headerPiece(track, &HeaderLayout::volume).adjusted(-6, -2, 6, 2).contains(at)) {
            grab_ = Grab::volume;
            grabbedTrack_ = track;
            const QRectF slider = headerPiece(track, &HeaderLayout::volume);
            // The slider spans a gain of 0 to 1.5, so a press at its middle gives 0.5 * 1.5 = 0.75
            // and one two thirds along gives 1.0.
            const double v = std::clamp((at.x() - slider.left()) / slider.width(), 0.0, 1.0) * 1.5;
            studio_.setTrack(id, [v](StudioModel::Track& t) { t.volume = v; });
        }
        return;
    }
    const double y = at.y() + scrollY();
    if (y < rulerHeight) {
        grab_ = Grab::ruler;
        studio_.seek(contentX(at.x()) / zoom);
        return;
    }
    const Hit hit = hitRegion(at);
    if (!hit.clip) {
        // Below the last lane lies no lane: a press there does nothing.
        grab_ = hit.track >= 0 ? Grab::lanes : Grab::none;
        return;
    }
    grabbed_ = hit.clip;
    if (hit.listenButton) {
        studio_.audition(*hit.clip);
        grab_ = Grab::none;
        return;
    }
    if (hit.muteButton) {
        // The mute call works on the whole selection, so the region has to be selected first.
        selectForAction(*hit.clip);
        studio_.toggleMuteSelection();
        grab_ = Grab::none;
        return;
    }
    // An end strip trims once the pointer moves, whatever the tool; until then the press is a
    // click on the region like any other.
    grab_ = hit.startEdge ? Grab::trimStart : hit.endEdge ? Grab::trimEnd : Grab::move;
}

void StudioTimeline::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    const double zoom = studio_.zoom();
    if (event->buttons() & Qt::LeftButton) {
        const QPointF travel = at - press_;
        const double distance = std::hypot(travel.x(), travel.y());
        switch (grab_) {
        case Grab::ruler:
            // The pointer can be dragged left past the header, where the time would be negative;
            // it is held at 0.
            studio_.seek(std::max(0.0, contentX(at.x()) / zoom));
            return;
        case Grab::move:
            // The threshold counts only until the drag has begun. After that the region can be
            // brought back to within 3 pixels of where it started.
            if (!moved_ && distance < 3)
                return;
            // With the blade a move never starts, so moved_ stays false and the release can still
            // cut.
            if (studio_.tool() != StudioModel::Tool::pointer)
                return;
            if (!moved_) {
                moved_ = true;
                studio_.beginDrag(*grabbed_);
                layout_.dragging = true;
            }
            // The travel is measured from the press, not from the last event. Dividing by the zoom
            // turns pixels into time: 50 pixels at a zoom of 100 are 0.5.
            studio_.drag(*grabbed_, travel.x() / zoom, tracksMoved(travel.y(), trackHeight()));
            return;
        case Grab::trimStart:
        case Grab::trimEnd:
            if (!moved_ && distance < 1)
                return;
            if (!moved_) {
                moved_ = true;
                studio_.beginDrag(*grabbed_);
                layout_.trimming = true;
            }
            studio_.trim(*grabbed_, grab_ == Grab::trimStart, travel.x() / zoom);
            return;
        case Grab::volume:
            // The track is held by index and the list may have become shorter since the press.
            if (grabbedTrack_ >= 0 && grabbedTrack_ < studio_.tracks().size()) {
                const QRectF slider = headerPiece(grabbedTrack_, &HeaderLayout::volume);
                const double v = std::clamp((at.x() - slider.left()) / slider.width(), 0.0, 1.0) * 1.5;
                studio_.setTrack(studio_.tracks()[grabbedTrack_].id, [v](StudioModel::Track& t) { t.volume = v; });
            }
            return;
        default:
            break;
        }
    }
    // Hovering: the header and the region under the pointer (the tracker moves the skimmer).
    const int overTrack = at.x() < headerWidth() ? trackAt(at.y()) : -1;
    // The hovered track is kept by id, not by index, so it still names the same track if the order
    // changes.
    const std::optional<QUuid> header = overTrack >= 0 ? std::optional<QUuid>(studio_.tracks()[overTrack].id) : std::nullopt;
    if (hoverTrack_ != header) {
        hoverTrack_ = header;
        update(QRect(0, 0, int(headerWidth()), height()));
    }
    // Outside the lanes an empty Hit is used, which clears the hovered region and restores the
    // arrow cursor.
    const bool inLanes = at.x() >= headerWidth() && at.x() < width() - barThickness && !studio_.tracks().isEmpty();
    const Hit hit = inLanes ? hitRegion(at) : Hit{};
    if (layout_.hoverClip != hit.clip) {
        layout_.hoverClip = hit.clip;
        update();
    }
    setCursor(hit.clip && (hit.startEdge || hit.endEdge) ? Qt::SizeHorCursor : Qt::ArrowCursor);
}

void StudioTimeline::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF at = event->position();
    const bool click = std::hypot(at.x() - press_.x(), at.y() - press_.y()) < 3;
    switch (grab_) {
    case Grab::lanes:
        // A click or a drag across empty lane space: the playhead goes where the button came up.
        studio_.seek(std::max(0.0, contentX(at.x()) / studio_.zoom()));
        break;
    case Grab::move:
    case Grab::trimStart:
    case Grab::trimEnd:
        if (moved_) {
            studio_.endDrag();
        } else if (studio_.tool() == StudioModel::Tool::scissors) {
            // The cut falls where the button went down, not where it came up, and a press that
            // ended 3 or more pixels away cuts nothing.
            if (click)
                studio_.split(*grabbed_, contentX(press_.x()) / studio_.zoom());
        } else {
            studio_.select(*grabbed_, event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier));
        }
        break;
    default:
        break;
    }
    // A blade drag still ends any gesture.
    if (grab_ == Grab::move && studio_.tool() == StudioModel::Tool::scissors)
        studio_.endDrag();
    grab_ = Grab::none;
    layout_.dragging = false;
    layout_.trimming = false;
    moved_ = false;
}

void StudioTimeline::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends this event in place of the second press, so without forwarding it every other quick
    // click on a button would be lost.
    mousePressEvent(event);
}

void StudioTimeline::leaveEvent(QEvent*)
{
    if (hoverTrack_) {
        hoverTrack_.reset();
        update(QRect(0, 0, int(headerWidth()), height()));
    }
    if (layout_.hoverClip) {
        layout_.hoverClip.reset();
        update();
    }
}

void StudioTimeline::wheelEvent(QWheelEvent* event)
{
    // Zooming with Ctrl or Alt over the lanes is the tracker's; everything else scrolls.
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    // Devices without pixel deltas report angles, where a usual wheel notch is 120, giving 120 / 4
    // = 30 pixels.
    const QPoint d = pixels.isNull() ? angle / 4 : pixels;
    // Shift turns a vertical wheel sideways. Any horizontal part sends the whole event to the
    // horizontal bar, and the vertical part is then dropped.
    if (event->modifiers() & Qt::ShiftModifier || d.x() != 0)
        hbar_->setValue(hbar_->value() - (d.x() != 0 ? d.x() : d.y()));
    else
        vbar_->setValue(vbar_->value() - d.y());
}

void StudioTimeline::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // all_of is true for an empty list, so emptiness is tested separately. One address that is not
    // a local file turns the whole drag away.
    if (!urls.isEmpty() && std::all_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); }))
        event->acceptProposedAction();
}

void StudioTimeline::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
}

void StudioTimeline::dropEvent(QDropEvent* event)
{
    QList<QUrl> urls;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            urls.append(url);
    if (urls.isEmpty())
        return;
    // The drop time depends on the horizontal position alone, and dropTime is also told whether
    // there are any tracks yet.
    const double at = dropTime(event->position().x(), layout_.headerWidth(), scrollX(), studio_.zoom(), !studio_.tracks().isEmpty());
    event->acceptProposedAction();
    services_.dropIntoStudio(urls, at);
}
