/*
 * Places, scrolls and hit-tests the Studio's lanes beside a column of track headers. Positions
 * pass through three systems: seconds times zoom give content x, and header width and scroll
 * offset turn that into widget x. The scroll bars hold the true offsets, and layout_.scrollX is a
 * copy for others to read. Changes in the model or layout first renew the scroll ranges and then
 * place the child widgets, since placing reads the offsets. Moving lines such as the playhead
 * repaint narrow strips instead of the whole widget.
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
#include "Views/ViewKit.h"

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
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using namespace TimelineGeometry;
using namespace TimelineStyle;

StudioTimeline::StudioTimeline(StudioServices& services, StudioLayout& layout, QWidget* parent)
    : QWidget(parent)
    , services_(services)
    , studio_(services.studio())
    , layout_(layout)
{
    // Without tracking, move events would arrive only while a button is held.
    setMouseTracking(true);
    setAcceptDrops(true);
    // A Tab stop, where the screen's keys act; a click leaves the focus where it is.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("Timeline"));
    ViewKit::showFocusRing(this, 0);
    // Opaque: the playhead's strips repaint only the timeline, never what lies beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    hbar_ = new QScrollBar(Qt::Horizontal, this);
    vbar_ = new QScrollBar(Qt::Vertical, this);
    // Sideways scrolling moves no child widget, so storing the offset and repainting is enough.
    // The vertical bar below also has to move the height handles and the tracker's lower edge.
    connect(hbar_, &QScrollBar::valueChanged, this, [this](int v) {
        layout_.scrollX = v;
        update();
    });
    connect(vbar_, &QScrollBar::valueChanged, this, [this] {
        placeChildren();
        update();
    });
    styleScrollBars();
    connect(&ThemeStore::shared(), &ThemeStore::appearanceChanged, this, &StudioTimeline::styleScrollBars);

    // Skimming and zooming: the tracker lies under the visible lanes and reports x in its own
    // coordinates, which start at the lanes' scroll offset.
    tracker_ = new SkimTracker(
        [this](std::optional<qreal> x) {
            // No x means the pointer has left the lanes. The skimmer stays while a menu is open
            // over them, so the menu does not take away the time it was opened at.
            if (!x) {
                if (!menuOverLanes_)
                    studio_.skim(std::nullopt);
                return;
            }
            // Adding the scroll offset gives content x, and zoom is pixels per second: x 100 with
            // offset 300 at zoom 80 is 5 s. Skimming rests during a drag or trim.
            if (!layout_.dragging && !layout_.trimming)
                studio_.skim((*x + scrollX()) / studio_.zoom());
        },
        [this](qreal factor, qreal x) {
            if (onZoom)
                onZoom(factor, x + scrollX());
        },
        this);
    columnHandle_ = new ResizeHandle([this] { return layout_.headerWidth(); }, [this](double w) { layout_.setHeaderWidth(w); },
                                     130, 320, 1, false, 204, this);

    // These signals share one type, which lets a single loop connect them all to the same slot.
    for (auto signal : {&StudioModel::tracksChanged, &StudioModel::zoomChanged, &StudioModel::selectedChanged,
                        &StudioModel::alsoChanged, &StudioModel::auditioningChanged, &StudioModel::toolChanged})
        connect(&studio_, signal, this, [this] {
            updateScrollRanges();
            update();
        });
    // Connected after the loop above, and Qt calls slots in the order of connection, so the ranges
    // are already renewed when the children are placed.
    connect(&studio_, &StudioModel::tracksChanged, this, &StudioTimeline::placeChildren);
    // The current track follows the selected region, so Up and Down bring the keys to its track.
    const auto followSelection = [this] {
        // With nothing selected, or a selected clip that cannot be located, the current track
        // stays as it was.
        if (const auto selected = studio_.selected())
            if (const auto at = studio_.locate(*selected))
                keyTrack_ = at->track;
    };
    connect(&studio_, &StudioModel::selectedChanged, this, followSelection);
    followSelection();
    connect(&studio_, &StudioModel::playheadChanged, this, [this] {
        // The strips are marked before follow() may scroll, because the new position is worked out
        // from the present offset. A scroll then repaints everything anyway.
        repaintLine(playheadX_, studio_.playhead(), 12);
        follow();
    });
    connect(&studio_, &StudioModel::skimTimeChanged, this, [this] { repaintLine(skimmerX_, studio_.skimTime(), 4); });
    connect(&studio_, &StudioModel::isPlayingChanged, this, [this] { repaintLine(skimmerX_, studio_.skimTime(), 4); });
    connect(&studio_, &StudioModel::snapEdgeChanged, this, [this] { repaintLine(snapX_, studio_.snapEdge(), 4); });
    connect(&studio_, &StudioModel::trackLevelsChanged, this, [this] {
        // Only the meters of the header column.
        update(QRect(0, 0, int(headerWidth()), height()));
    });
    connect(&layout_, &StudioLayout::changed, this, [this] {
        updateScrollRanges();
        placeChildren();
        update();
    });
    updateScrollRanges();
    placeChildren();
}

int StudioTimeline::keyTrack() const
{
    // Clamped on each read because tracks can go away after the number was stored: 4 with three
    // tracks left gives 2. Without tracks the answer is 0.
    return std::clamp(keyTrack_, 0, std::max(int(studio_.tracks().size()) - 1, 0));
}

void StudioTimeline::setKeyTrack(int track)
{
    keyTrack_ = track;
    // Stores the clamped number, so a later key step starts from a track that exists.
    keyTrack_ = keyTrack();
    if (studio_.tracks().isEmpty())
        return;
    // Scrolls by just the part out of view: a lane 112 high with its top at 250 over a bottom of
    // 300 ends 62 too low, so the offset grows by 62. floor and ceil round outwards, so no
    // fraction of a pixel stays cut off.
    const double top = laneTop(keyTrack_, trackHeight()) - scrollY();
    const double bottom = height() - barThickness;
    if (top < 0)
        vbar_->setValue(int(std::floor(scrollY() + top)));
    else if (top + trackHeight() > bottom)
        vbar_->setValue(int(std::ceil(scrollY() + top + trackHeight() - bottom)));
    update(QRect(0, 0, int(headerWidth()) + 1, height()));
}

ResizeHandle* StudioTimeline::heightHandle(int track) const
{
    // Null for a number outside the present handles, so callers must test the result.
    return track >= 0 && track < heightHandles_.size() ? heightHandles_[track] : nullptr;
}

// Puts the bars, the tracker and the handles where the current offsets and track count want them.
// Call it after updateScrollRanges(), which may move the offsets.
void StudioTimeline::placeChildren()
{
    const bool hasTracks = !studio_.tracks().isEmpty();
    const double header = headerWidth();
    const double sy = scrollY();
    const int bottom = height() - barThickness;
    hbar_->setGeometry(int(header), bottom, width() - int(header) - barThickness, barThickness);
    vbar_->setGeometry(width() - barThickness, 0, barThickness, bottom);

    // The tracker covers the lanes' content where it is in view, ruler included.
    const double contentBottom = lineHeight(int(studio_.tracks().size()), trackHeight()) - sy;
    // The tracker ends at the last lane or at the horizontal bar, whichever comes first. The size
    // is held at zero or more for widgets smaller than the header or the bars.
    tracker_->setGeometry(int(header), 0, std::max(0, width() - barThickness - int(header)),
                          std::max(0, int(std::min<double>(bottom, contentBottom))));
    tracker_->setVisible(hasTracks);

    // One height handle on the bottom edge of every header, its line on the header's last row.
    const int tracks = int(studio_.tracks().size());
    // Adds or removes handles just for the difference in count, so a handle in the middle of a
    // drag survives a track change.
    while (heightHandles_.size() < tracks) {
        auto* handle = new ResizeHandle([this] { return layout_.trackHeight(); }, [this](double h) { layout_.setTrackHeight(h); },
                                        72, 260, 1, true, 112, this);
        heightHandles_.append(handle);
    }
    while (heightHandles_.size() > tracks) {
        ResizeHandle* gone = heightHandles_.takeLast();
        gone->hide();
        // Destruction waits for the event loop, in case an event of this handle is still being
        // dealt with.
        gone->deleteLater();
    }
    for (int i = 0; i < tracks; ++i) {
        ResizeHandle* handle = heightHandles_[i];
        const double edge = laneTop(i, trackHeight()) + trackHeight() - sy;
        handle->setGeometry(0, int(std::floor(edge - ResizeHandle::thickness / 2.0)), int(header), ResizeHandle::thickness);
        // Shown while any part of the handle lies in the view above the horizontal bar.
        handle->setVisible(edge + ResizeHandle::thickness / 2.0 > 0 && edge - ResizeHandle::thickness / 2.0 < bottom);
    }
    // The column's handle, its grip centred on the column's right edge, above the others.
    columnHandle_->setGeometry(int(std::floor(header - ResizeHandle::thickness / 2.0)), 0, ResizeHandle::thickness, height());
    columnHandle_->setVisible(hasTracks);
    // New handles are created on top of their siblings, so the stacking is set again each time:
    // column handle over height handles, scroll bars over both.
    columnHandle_->raise();
    hbar_->raise();
    vbar_->raise();
}

void StudioTimeline::styleScrollBars()
{
    // Thin bars in opaque colours on the lanes' backdrop.
    const bool dark = FCP::isDark();
    const QColor base = baseColour(dark);
    // Blended to an opaque colour first, because name() in the sheet writes #rrggbb and would drop
    // the alpha.
    const QColor handle = Canvas::over(dark ? QColor::fromRgbF(1, 1, 1, 0.28f) : QColor::fromRgbF(0, 0, 0, 0.28f), base);
    const QString sheet = QStringLiteral(
                              "QScrollBar { background: %1; border: none; margin: 0; }"
                              "QScrollBar:horizontal { height: %3px; }"
                              "QScrollBar:vertical { width: %3px; }"
                              "QScrollBar::handle { background: %2; border-radius: 3px; }"
                              "QScrollBar::handle:horizontal { min-width: 28px; margin: 3px 2px; }"
                              "QScrollBar::handle:vertical { min-height: 28px; margin: 2px 3px; }"
                              "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }"
                              "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
                              .arg(base.name(), handle.name())
                              .arg(barThickness);
    hbar_->setStyleSheet(sheet);
    vbar_->setStyleSheet(sheet);
}

QColor StudioTimeline::baseColour(bool dark) const
{
    return Canvas::over(FCP::bg(dark), palette().color(QPalette::Window));
}

QColor StudioTimeline::laneColour(int lane, bool dark) const
{
    const QColor base = baseColour(dark);
    return laneTinted(lane) ? Canvas::over(FCP::laneAlt(dark), base) : base;
}

void StudioTimeline::changeEvent(QEvent* event)
{
    // The bars' colours are mixed with the palette's window colour and written into the sheet as
    // fixed values, so a new palette needs a new sheet.
    if (event->type() == QEvent::PaletteChange)
        styleScrollBars();
    QWidget::changeEvent(event);
}

double StudioTimeline::headerWidth() const
{
    // Without tracks there is no header column, and the coordinates start at the widget's left
    // edge.
    return studio_.tracks().isEmpty() ? 0 : layout_.headerWidth();
}

double StudioTimeline::trackHeight() const
{
    return layout_.trackHeight();
}

double StudioTimeline::scrollX() const
{
    return hbar_->value();
}

void StudioTimeline::setScrollX(double x)
{
    updateScrollRanges();
    // setValue() clamps to the range, so the maximum is raised first when x lies past the
    // content's end. The next updateScrollRanges() works the maximum out afresh.
    hbar_->setMaximum(std::max(hbar_->maximum(), int(std::ceil(x))));
    hbar_->setValue(int(std::lround(x)));
    // Copied by hand because valueChanged is not sent when the value stays the same.
    layout_.scrollX = hbar_->value();
}

void StudioTimeline::reveal(const QUuid& clip)
{
    const auto region = regionOnScreen(clip);
    if (!region)
        return;
    const double left = headerWidth();
    // Brings the region's start to 24 pixels right of the header: with a header of 200 and offset
    // 0, a region at 900 sets the offset to 676 and lands at 224. A region wider than the view
    // shows its start.
    if (region->left() < left || region->right() > left + visibleWidth())
        setScrollX(std::max(0.0, scrollX() + region->left() - left - 24));
    const double bottom = height() - barThickness;
    if (region->top() < 0)
        vbar_->setValue(int(std::floor(scrollY() + region->top())));
    else if (region->bottom() > bottom)
        vbar_->setValue(int(std::ceil(scrollY() + region->bottom() - bottom)));
}

double StudioTimeline::scrollY() const
{
    return vbar_->value();
}

double StudioTimeline::visibleWidth() const
{
    // At least 1, so a widget narrower than its header never yields a zero or negative width.
    return std::max(width() - headerWidth() - barThickness, 1.0);
}

double StudioTimeline::contentX(double x) const
{
    // Inverse of widgetX: with a header of 200 and offset 300, widget x 250 is content x 350, and
    // widgetX(350) is 250 again.
    return x - headerWidth() + scrollX();
}

double StudioTimeline::widgetX(double x) const
{
    return x + headerWidth() - scrollX();
}

void StudioTimeline::updateScrollRanges()
{
    layout_.panelWidth = width();
    const double zoom = studio_.zoom();
    const double content = contentWidth(studio_.duration(), zoom, width(), headerWidth());
    // Narrowing a range can clamp the value, which sends valueChanged and so runs the slots set in
    // the constructor before this method has finished.
    hbar_->setRange(0, std::max(0, int(std::ceil(content - visibleWidth()))));
    hbar_->setPageStep(int(visibleWidth()));
    hbar_->setSingleStep(20);
    // Leaves room for newTrackHeight below the last lane, so that area can be scrolled into view.
    const double contentHeight = lineHeight(int(studio_.tracks().size()), trackHeight()) + newTrackHeight;
    vbar_->setRange(0, std::max(0, int(std::ceil(contentHeight - (height() - barThickness)))));
    vbar_->setPageStep(height());
    vbar_->setSingleStep(20);
    const bool hasTracks = !studio_.tracks().isEmpty();
    // A bar shows only while there is something to scroll; its strip stays the lanes' edge.
    hbar_->setVisible(hasTracks && hbar_->maximum() > 0);
    vbar_->setVisible(hasTracks && vbar_->maximum() > 0);
}

void StudioTimeline::resizeEvent(QResizeEvent*)
{
    updateScrollRanges();
    placeChildren();
}

// Marks the strip where the line was last drawn and the one where it belongs now. An empty time
// just clears the old line.
void StudioTimeline::repaintLine(std::optional<double>& drawnX, std::optional<double> time, double width)
{
    const auto strip = [&](double x) {
        // Widened for rounding and smoothing: width 12 at x 100.5 covers pixels 93 to 107, though
        // the line itself spans 94.5 to 106.5.
        return QRect(int(std::floor(x - width / 2)) - 1, 0, int(std::ceil(width)) + 3, height());
    };
    if (drawnX)
        update(strip(*drawnX));
    drawnX.reset();
    if (time) {
        const double x = widgetX(*time * studio_.zoom());
        update(strip(x));
    }
}

void StudioTimeline::follow()
{
    // No target means the playhead needs no scrolling.
    if (auto target = StudioMath::followScroll(studio_.playhead(), studio_.zoom(), scrollX(), visibleWidth()))
        setScrollX(*target);
}

int StudioTimeline::trackAt(double widgetY) const
{
    const double y = widgetY + scrollY() - (rulerHeight + 1);
    // Needed before the cast, which rounds towards zero and would count a point just above the
    // first lane as track 0. Below, y 230 with lanes 112 high gives track 2, and a point past the
    // last lane gives -1.
    if (y < 0)
        return -1;
    const int i = int(y / trackHeight());
    return i < studio_.tracks().size() ? i : -1;
}

QRectF StudioTimeline::headerPiece(int track, QRectF HeaderLayout::*piece) const
{
    // The range is tested before the track is read. Hover matters because the header's layout
    // differs for the hovered track.
    const bool hovered = track >= 0 && track < studio_.tracks().size() && hoverTrack_ == studio_.tracks()[track].id;
    const HeaderLayout l = headerLayout(headerWidth(), trackHeight(), hovered);
    return (l.*piece).translated(0, laneTop(track, trackHeight()) - scrollY());
}

QRectF StudioTimeline::muteButton(int track) const
{
    return headerPiece(track, &HeaderLayout::mute);
}

QRectF StudioTimeline::soloButton(int track) const
{
    return headerPiece(track, &HeaderLayout::solo);
}

std::optional<QRectF> StudioTimeline::regionOnScreen(const QUuid& id) const
{
    const auto at = studio_.locate(id);
    if (!at)
        return std::nullopt;
    // The rectangle is not clipped, so it can lie partly or wholly outside the view; reveal()
    // relies on that.
    const QRectF r = regionRect(studio_.tracks()[at->track].clips[at->clip], at->track, studio_.zoom(), trackHeight());
    return r.translated(headerWidth() - scrollX(), -scrollY());
}

StudioTimeline::Hit StudioTimeline::hitRegion(const QPointF& at) const
{
    Hit hit;
    hit.track = trackAt(at.y());
    // Over the headers the hit carries the track but no clip.
    if (at.x() < headerWidth())
        return hit;
    const QList<StudioModel::Track>& tracks = studio_.tracks();
    const QSet<QUuid> selection = studio_.selection();
    // Selected regions lie on top, and later ones over earlier ones.
    for (int pass = 1; pass >= 0; --pass)
        for (int t = int(tracks.size()) - 1; t >= 0; --t)
            for (int c = int(tracks[t].clips.size()) - 1; c >= 0; --c) {
                const StudioModel::Clip& clip = tracks[t].clips[c];
                // Pass 1 looks at selected clips and pass 0 at the rest, both from the last
                // backwards, so the first match is the topmost region.
                if (selection.contains(clip.id) != bool(pass))
                    continue;
                const QRectF r = regionRect(clip, t, studio_.zoom(), trackHeight()).translated(headerWidth() - scrollX(), -scrollY());
                if (!r.contains(at))
                    continue;
                hit.clip = clip.id;
                hit.track = t;
                const double strip = endStripWidth(r.width());
                // The start wins where both strips overlap on a narrow region, so a hit is never
                // both edges.
                hit.startEdge = at.x() < r.left() + strip;
                hit.endEdge = !hit.startEdge && at.x() > r.right() - strip;
                const bool hovered = layout_.hoverClip == clip.id || studio_.auditioning() == clip.id;
                const bool buttons = hovered && showsButtons(r.width());
                // With the region's right edge at 400, mute spans 370 to 390 and listen 347 to
                // 367.
                const QRectF mute(r.right() - 10 - 20, r.top() + 2.5, 20, 13);
                const QRectF listen = mute.translated(-23, 0);
                // A muted clip keeps its mute button without hovering and at any width, so it can
                // be unmuted directly. Listen needs the hover or a running audition, and enough
                // width.
                hit.muteButton = (buttons || clip.muted) && mute.contains(at);
                hit.listenButton = buttons && listen.contains(at);
                return hit;
            }
    return hit;
}
