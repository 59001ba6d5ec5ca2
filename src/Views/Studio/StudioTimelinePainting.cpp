/*
 * Paints the timeline from back to front: backdrop, lanes, grid, regions, ruler, time lines and
 * finally the header column. Positions are worked out in content coordinates and shifted by the
 * header width and the scroll offsets, and work is limited to what the exposed rectangle touches.
 * Translucent layers are mostly blended in advance into the opaque colour they make over a known
 * background, so each helper has to start from the colour that really lies beneath it. The x
 * positions of the playhead, skimmer and snap lines are stored as they are drawn.
 */
#include "Views/Studio/StudioTimeline.h"

#include "Views/SkimTracker.h"
#include "Views/Studio/StudioLook.h"
#include "Views/Studio/TimelineStyle.h"
#include "Views/Studio/StudioParts.h"
#include "Views/Studio/StudioServices.h"
#include "Views/Studio/StudioToolbar.h"
#include "Views/Style/FocusRing.h"
#include "Views/Style/Slider.h"
#include "Views/Style/Symbols.h"
#include "Views/Style/ThemeStore.h"
#include "Views/Style/TickLabels.h"
#include "Views/Style/Typography.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using namespace TimelineGeometry;
using namespace TimelineStyle;

// The order of the steps is the stacking order: regions cover the lanes' grid, the ruler covers
// regions, the time lines cross both, and the headers come last. With no tracks only the drop zone
// is painted, without headers or ruler.
void StudioTimeline::paintEvent(QPaintEvent* event)
{
    ++paints_;
    QPainter p(this);
    const bool dark = FCP::isDark();
    const QRect exposed = event->rect();
    // The canvas is opaque, so every layer on it lies over a backdrop it knows: the lanes' colour
    // over the window's, blended here rather than per pixel.
    p.fillRect(exposed, baseColour(dark));
    const QList<StudioModel::Track>& tracks = studio_.tracks();
    const double zoom = studio_.zoom();

    if (tracks.isEmpty()) {
        // The empty drop zone.
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath zone;
        // The half pixel in the inset centres the 1 wide outline on a pixel, so antialiasing does
        // not smear it over two.
        zone.addRoundedRect(QRectF(rect()).adjusted(14.5, 14.5, -14.5, -14.5), 6, 6);
        QPen dash(alpha(FCP::dim(dark), 0.4), 1, Qt::CustomDashLine);
        // Dash lengths are in units of the pen's width, here 1, so this is 5 drawn and 4 left out.
        dash.setDashPattern({5, 4});
        p.setPen(dash);
        p.drawPath(zone);
        const QPointF centre = QRectF(rect()).center();
        Symbols::paint(p, QStringLiteral("waveform"), QRectF(centre.x() - 22, centre.y() - 80, 44, 44), FCP::dim(dark),
                       Symbols::Weight::ultraLight);
        p.setPen(FCP::text(dark));
        p.setFont(Typography::system(16, QFont::DemiBold));
        p.drawText(QRectF(0, centre.y() - 28, width(), 22), Qt::AlignCenter, QStringLiteral("Start with a sound"));
        p.setPen(FCP::dim(dark));
        p.setFont(Typography::system(12));
        p.drawText(QRectF(centre.x() - 180, centre.y() - 2, 360, 40), Qt::AlignHCenter | Qt::TextWordWrap,
                   QStringLiteral("Drop an audio or video file here, or pick a sound from your library on the right. "
                                  "A track is made for it automatically."));
        return;
    }

    // The lanes' part of the widget lies between the header column and the vertical bar's strip.
    // Vertical positions below are content positions less the vertical scroll offset.
    const double left = headerWidth();
    const double lanesRight = width() - barThickness;
    const double sy = scrollY();
    p.save();
    // Keeps everything up to the matching restore off the header column and both scroll bars'
    // strips, and within the exposed part.
    p.setClipRect(QRectF(left, 0, lanesRight - left, height() - barThickness).intersected(QRectF(exposed)));
    // Lanes.
    for (int i = 0; i < tracks.size(); ++i) {
        const double top = laneTop(i, trackHeight()) - sy;
        if (laneTinted(i))
            p.fillRect(QRectF(left, top, lanesRight - left, trackHeight()), laneColour(i, dark));
        // The separator takes the lane's own last pixel row, so lanes follow each other without a
        // gap.
        p.fillRect(QRectF(left, top + trackHeight() - 1, lanesRight - left, 1), FCP::line(dark));
    }
    // Grid.
    const double gridBottom = rulerHeight + 1 + std::max(trackHeight() * tracks.size(), 160.0) - sy;
    // Only lines in the exposed columns are made. QRect's right() is the last column inside the
    // rectangle, so 1 is added to get its edge.
    for (double x : gridLines(std::max(double(exposed.left()), left), std::min(double(exposed.right() + 1), lanesRight)))
        Canvas::fill(p, QRectF(x, rulerHeight + 1 - sy, 1, gridBottom - (rulerHeight + 1 - sy)), FCP::grid(dark));
    // Regions: unselected first, selected on top; only those in the exposed columns.
    const QSet<QUuid> selection = studio_.selection();
    // Two passes over the same clips, since whatever is drawn later lies on top: the first takes
    // the unselected ones, the second the selected ones. An overlapped region that is selected is
    // thus shown whole.
    for (int pass = 0; pass < 2; ++pass)
        for (int t = 0; t < tracks.size(); ++t)
            for (const StudioModel::Clip& clip : tracks[t].clips) {
                if (selection.contains(clip.id) != bool(pass))
                    continue;
                // From content to widget coordinates: right by the header's width, left and up by
                // the scroll offsets. Regions that miss the exposed rectangle in either direction
                // are skipped before any costly painting.
                const QRectF r = regionRect(clip, t, zoom, trackHeight()).translated(left - scrollX(), -sy);
                if (r.right() < exposed.left() || r.left() > exposed.right() + 1 || r.bottom() < exposed.top()
                    || r.top() > exposed.bottom() + 1)
                    continue;
                paintRegion(p, clip, t, pass == 1, dark);
            }
    // Ruler over everything that scrolls under it.
    paintRuler(p, left, lanesRight, dark);
    // Lines.
    const double lineBottom = lineHeight(int(tracks.size()), trackHeight()) - sy;
    // Draws a line centred on a time, from the ruler's top to the lines' common bottom. It returns
    // the x even if the line lies outside the exposed part, so the stored position is that of the
    // line and not of what was visible of it.
    const auto vertical = [&](double time, double w, const QColor& colour) {
        const double x = widgetX(time * zoom);
        Canvas::fill(p, QRectF(x - w / 2, -sy, w, lineBottom + sy).intersected(QRectF(exposed)), colour);
        return x;
    };
    if (studio_.snapEdge())
        snapX_ = vertical(*studio_.snapEdge(), 1.5, FCP::select());
    // The skimmer is not drawn during playback. With the scissors it turns orange.
    if (studio_.skimTime() && !studio_.isPlaying())
        skimmerX_ = vertical(*studio_.skimTime(), 1,
                             studio_.tool() == StudioModel::Tool::scissors ? QColor(255, 149, 0) : FCP::skimmer(dark));
    {
        // The playhead casts a soft black shadow (50 %, 1 pt blur, no offset) so it stands out
        // from the regions it crosses: the line's shape blurred, fading out over about 2 pt.
        const double x = widgetX(studio_.playhead() * zoom);
        // The band is 1.5 + 2 * 2 = 5.5 wide. The stops at 2 / 5.5 from either end fall on the
        // edges of the 1.5 wide line, with 0.3 black there, 0.5 at the centre and nothing at the
        // outer edges.
        const double reach = 2;
        const double w = 1.5 + 2 * reach;
        QLinearGradient shade(x - w / 2, 0, x + w / 2, 0);
        const auto black = [](double a) { return QColor::fromRgbF(0, 0, 0, float(a)); };
        shade.setColorAt(0, black(0));
        shade.setColorAt(1 / w, black(0.12));
        shade.setColorAt(reach / w, black(0.3));
        shade.setColorAt(0.5, black(0.5));
        shade.setColorAt(1 - reach / w, black(0.3));
        shade.setColorAt(1 - 1 / w, black(0.12));
        shade.setColorAt(1, black(0));
        p.fillRect(QRectF(x - w / 2, -sy, w, lineBottom + sy).intersected(QRectF(exposed)), shade);
    }
    // Drawn after its shadow, which would otherwise darken it.
    playheadX_ = vertical(studio_.playhead(), 1.5, FCP::playhead(dark));
    p.setRenderHint(QPainter::Antialiasing);
    // Needs the x stored just above. The marker is 10 wide, so 5 to the left centres it on the
    // line, and it moves with the ruler when the lanes scroll vertically.
    Symbols::paint(p, QStringLiteral("arrowtriangle.down.fill"), QRectF(*playheadX_ - 5, 4 - sy, 10, 10), FCP::playhead(dark));
    // Ends the clip to the lanes; the corner and the headers lie outside it.
    p.restore();

    // The square where the strips of the horizontal and the vertical scroll bar meet.
    p.fillRect(QRectF(width() - barThickness, height() - barThickness, barThickness, barThickness), FCP::bar(dark));
    paintHeaders(p, exposed, dark);
}

QList<double> StudioTimeline::gridLines(double from, double to) const
{
    const double zoom = studio_.zoom();
    const double step = gridStep(zoom) * zoom;
    const double last = std::min(contentX(to), contentWidth(studio_.duration(), zoom, width(), headerWidth()));
    QList<double> xs;
    for (long long i = std::max(0LL, (long long)std::floor(contentX(from) / step)); i * step <= last; ++i)
        xs.append(widgetX(i * step));
    return xs;
}

// Paints the bar, the ticks and then the time labels. All of it is shifted by the vertical scroll
// offset, so the ruler moves with the lanes.
void StudioTimeline::paintRuler(QPainter& p, double left, double right, bool dark)
{
    const double sy = scrollY();
    const double zoom = studio_.zoom();
    p.fillRect(QRectF(left, -sy, right - left, rulerHeight), FCP::bar(dark));
    p.fillRect(QRectF(left, rulerHeight - sy, right - left, 1), FCP::line(dark));
    const double step = gridStep(zoom);
    // Each labelled step is divided into four. At 80 pixels a step the ticks are 20 apart, with
    // indexes 0, 4 and 8 tall and those between half as high.
    const double minor = step * zoom / 4;
    const double from = contentX(left);
    const double to = contentX(right);
    // When ticks would be 3 pixels apart or less they are all left out, the tall ones included,
    // and only the labels remain.
    if (minor > 3) {
        for (long long i = std::max(0LL, (long long)std::floor(from / minor)); i * minor <= to; ++i) {
            const bool major = i % 4 == 0;
            const double h = major ? 10 : 5;
            // Starts at the ruler's bottom less the tick's height, so tall and short ticks stand
            // on the same edge.
            p.fillRect(QRectF(widgetX(i * minor), rulerHeight - h - sy, 1, h), alpha(FCP::dim(dark), major ? 0.9 : 0.5));
        }
    }
    p.setFont(mono(10));
    p.setPen(FCP::dim(dark));
    const QFontMetricsF metrics(p.font());
    const double contentW = contentWidth(studio_.duration(), zoom, width(), headerWidth());
    const int count = labelCount(contentW, zoom);
    // The labels end with the content. Its last bar's width lies under the vertical bar's strip,
    // so while that much or less of it is out of view, the lanes' edge is where they end.
    const double end = widgetX(contentW);
    // The label layout gets the distance between labels, the width of the last label and the span
    // they may use. With the lanes ending at 900, content ending at 905 lets the labels end at
    // 900, while content ending far beyond keeps its own end.
    const TickLabels labels(step * zoom, metrics.horizontalAdvance(studioClock(step * (count - 1), true)), 5, widgetX(0),
                            end <= right + barThickness ? std::min(end, right) : end);
    // Starts one label before the first in view, because a label's text can reach into view from a
    // tick left of it. With labels 80 apart and the view from 200, that is floor(2.5) - 1 = 1, the
    // one at 80.
    for (int i = std::max(0, int(std::floor(from / (step * zoom))) - 1); i < count && i * step * zoom <= to; ++i) {
        const QString text = studioClock(step * i, true);
        // A label that gets no position is skipped.
        if (const auto x = labels.left(i, widgetX(i * step * zoom), metrics.horizontalAdvance(text)))
            p.drawText(QPointF(*x, 4 - sy + metrics.ascent()), text);
    }
}

// Paints one region from the bottom up: body, grid, wave, fades, title strip, label row, buttons,
// outline. Everything except the outline is clipped to the rounded shape. A muted region's layers
// are scaled by the opacity one by one, not faded as a whole.
void StudioTimeline::paintRegion(QPainter& p, const StudioModel::Clip& clip, int track, bool selected, bool dark)
{
    const QRectF r = regionRect(clip, track, studio_.zoom(), trackHeight()).translated(headerWidth() - scrollX(), -scrollY());
    const QColor colour = StudioPalette::color(studio_.tracks()[track].colorIndex);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The rounded shape, cut a little outside the view so a long region stays a small path.
    const QRectF view = QRectF(rect()).adjusted(-12, 0, 12, 0);
    // The shape is cut 12 beyond the widget on each side, so the rounded corners made at a cut end
    // stay out of sight. Wave, fades and label still go by the uncut rectangle, or they would
    // shift as the region scrolls.
    const QRectF shown(std::max(r.left(), view.left()), r.top(), std::min(r.right(), view.right()) - std::max(r.left(), view.left()),
                       r.height());
    QPainterPath shape;
    shape.addRoundedRect(shown, 4, 4);
    p.save();
    // Intersecting keeps the clip set by the caller; replacing it would let a region paint over
    // the headers and scroll bars.
    p.setClipPath(shape, Qt::IntersectClip);
    // What is left of the region after both clips. The fills and the wave below are limited to it,
    // so a small update of a long region costs little.
    const QRectF seen = p.clipBoundingRect();
    // The layers of the body are translucent over the lane; each is painted as the opaque colour it
    // makes there (a muted region is drawn at 0.4 opacity).
    const double opacity = clip.muted ? 0.4 : 1;
    const QColor lane = laneColour(track, dark);
    // The tint's strength falls with the opacity: on dark, a muted region has 0.32 * 0.4 = 0.128.
    const QColor tone = alpha(colour, (dark ? 0.32 : 0.62) * opacity);
    const QColor body = Canvas::over(tone, lane);
    p.fillRect(seen, body);
    // The grid shows through the body.
    const QColor gridInBody = Canvas::over(tone, Canvas::over(FCP::grid(dark), lane));
    // The opaque body has covered the lanes' grid, so its lines are drawn again at the same
    // places, starting below the 18 high title strip.
    for (double x : gridLines(seen.left(), seen.right()))
        p.fillRect(QRectF(x, r.top() + 18, 1, r.height() - 18), gridInBody);
    QList<float> bins = slice(clip);
    // The bins are a local list, so a reversed region can turn them round for drawing.
    if (clip.fx.reverse)
        std::reverse(bins.begin(), bins.end());
    // The wave starts 22 below the region's top and ends 5 above its bottom: a region 60 high gets
    // 33. On very low regions the height stops at 0 instead of going negative.
    const QRectF wave(r.left(), r.top() + 22, r.width(), std::max(r.height() - 27, 0.0));
    const QRectF midline = QRectF(wave.left(), wave.center().y() - 0.5, wave.width(), 1).intersected(seen);
    // Without bins, or with hardly any width, a plain centre line stands in for the wave. The
    // negated comparison also catches a width that is not a number.
    if (bins.isEmpty() || !(wave.width() > 1)) {
        p.fillRect(midline, alpha(QColor(255, 255, 255, 153), opacity));
    } else {
        // Only the visible part of a long region is traced.
        const QPolygonF outline = waveform(bins, wave.width(), wave.height(), seen.left() - wave.left(),
                                           seen.right() - wave.left())
                                      .translated(wave.topLeft());
        p.setPen(Qt::NoPen);
        // White at 0.82 blended over the body in advance, so the polygon can be filled with an
        // opaque colour.
        p.setBrush(Canvas::over(QColor::fromRgbF(1, 1, 1, float(0.82 * opacity)), body));
        p.drawPolygon(outline);
        p.fillRect(midline, QColor::fromRgbF(1, 1, 1, float(0.35 * opacity)));
    }
    // Fades darken body and wave alike: translucent, in bands.
    const auto [fadeIn, fadeOut] = fadeWidths(clip, r.width());
    const auto shade = [&](const QPolygonF& triangle) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0, 0, 0, float(0.35 * opacity)));
        Canvas::inBands(p, triangle.boundingRect(), [&] { p.drawPolygon(triangle); });
    };
    // The triangle darkens what lies above a line rising from the bottom left corner to the top at
    // the fade's end, so the bright part grows as the sound comes in. The fade out mirrors it.
    if (fadeIn > 2)
        shade(QPolygonF({r.topLeft(), r.topLeft() + QPointF(fadeIn, 0), r.bottomLeft()}));
    if (fadeOut > 2)
        shade(QPolygonF({r.topRight(), r.topRight() - QPointF(fadeOut, 0), r.bottomRight()}));
    // Painted after the fades, so the title strip keeps its full colour under the name.
    p.fillRect(QRectF(seen.left(), r.top(), seen.width(), 18), Canvas::over(alpha(colour, (selected ? 1 : 0.88) * opacity), body));
    // Label row.
    const bool hovered = layout_.hoverClip == clip.id;
    const bool auditioned = studio_.auditioning() == clip.id;
    // The buttons show on the hovered region or the one being auditioned, provided it is wide
    // enough for them.
    const bool buttons = (hovered || auditioned) && showsButtons(r.width());
    double x = r.left() + 6;
    // With buttons the label stops 56 before the right edge plus its margin of 6. The buttons take
    // 53 of that: 10 to the edge, two of 20 and a gap of 3.
    const double labelRight = r.left() + (buttons ? std::max(r.width() - 56, 0.0) : r.width()) - 6;
    p.setPen(Qt::white);
    const QFont nameFont = Typography::system(10, QFont::DemiBold);
    p.setFont(nameFont);
    const QString badge = speedBadge(clip.fx.speed);
    // Each symbol counts 13, its 8 and a gap of 5. On a region 60 wide without buttons the label
    // has 60 - 12 = 48; two symbols take 26 and leave 22 for the name, less than 24, so the badges
    // are dropped and the name gets all 48.
    double badgeWidth = (!clip.fx.isNeutral() ? 13 : 0) + (clip.fx.reverse ? 13 : 0)
        + (badge.isEmpty() ? 0 : QFontMetricsF(mono(8, QFont::Bold)).horizontalAdvance(badge) + 5);
    // The name comes first: on a narrow region the badges give way to it.
    if (labelRight - x - badgeWidth < 24)
        badgeWidth = 0;
    const double nameWidth = std::max(0.0, labelRight - x - badgeWidth);
    const QString name = QFontMetricsF(nameFont).elidedText(clip.name, Qt::ElideRight, nameWidth);
    p.drawText(QRectF(x, r.top(), nameWidth, 18), Qt::AlignVCenter | Qt::AlignLeft, name);
    // Moves on by the width of the name as drawn, not of the space reserved for it, so the badges
    // follow a short name directly.
    x += QFontMetricsF(nameFont).horizontalAdvance(name) + 5;
    if (badgeWidth > 0 && !clip.fx.isNeutral() && x + 8 <= labelRight) {
        Symbols::paint(p, QStringLiteral("sparkles"), QRectF(x, r.top() + 5, 8, 8), Qt::white);
        x += 13;
    }
    if (badgeWidth > 0 && clip.fx.reverse && x + 8 <= labelRight) {
        Symbols::paint(p, QStringLiteral("arrow.left.arrow.right"), QRectF(x, r.top() + 5, 8, 8), Qt::white);
        x += 13;
    }
    if (badgeWidth > 0 && !badge.isEmpty() && x < labelRight) {
        p.setFont(mono(8, QFont::Bold));
        p.drawText(QRectF(x, r.top(), labelRight - x, 18), Qt::AlignVCenter | Qt::AlignLeft, badge);
    }
    // Buttons.
    if (buttons || clip.muted) {
        // A muted region keeps its mute button even when not hovered, as the sign that it is
        // muted.
        const QRectF mute(r.right() - 10 - 20, r.top() + 2.5, 20, 13);
        const auto button = [&](const QRectF& b, const QString& symbol, bool on) {
            QPainterPath face;
            face.addRoundedRect(b, 3, 3);
            p.fillPath(face, on ? QColor::fromRgbF(1, 1, 1, 0.92f) : QColor::fromRgbF(0, 0, 0, 0.35f));
            Symbols::paint(p, symbol, b.adjusted(6, 2.5, -6, -2.5), on ? QColor::fromRgbF(0, 0, 0, 0.85f) : QColor(Qt::white),
                           Symbols::Weight::bold);
        };
        button(mute, clip.muted ? QStringLiteral("speaker.slash.fill") : QStringLiteral("speaker.wave.2.fill"), clip.muted);
        // The play button sits 23 to the left of the mute button: its width of 20 and a gap of 3.
        if (buttons)
            button(mute.translated(-23, 0), auditioned ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"), auditioned);
    }
    // Drops the clip to the rounded shape before the outline is drawn; the caller's clip to the
    // lanes still holds.
    p.restore();
    // Outline, within the lanes.
    QPainterPath edge;
    // The path is moved in by half the pen's width, 1 for the selected region's pen of 2 and 0.5
    // for the other's pen of 1, so the stroke stays within the region. The corner radius of 4
    // shrinks by the same amount.
    if (selected)
        edge.addRoundedRect(shown.adjusted(1, 1, -1, -1), 3, 3);
    else
        edge.addRoundedRect(shown.adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
    const QColor outline = selected ? FCP::select() : QColor::fromRgbF(0, 0, 0, 0.55f);
    p.setPen(QPen(outline, selected ? 2 : 1));
    p.setBrush(Qt::NoBrush);
    // An opaque outline can be drawn directly; a translucent one goes through the banded painting,
    // as the fades do.
    if (outline.alpha() == 255)
        p.drawPath(edge);
    else
        Canvas::inBands(p, shown, [&] { p.drawPath(edge); });
    p.restore();
}

// Paints the column of track headers over whatever the lanes left there, then the New Track row.
// It returns at once when the column has no width or the exposed part lies wholly to its right.
void StudioTimeline::paintHeaders(QPainter& p, const QRect& exposed, bool dark)
{
    const double w = headerWidth();
    if (w <= 0 || exposed.left() > w)
        return;
    const double sy = scrollY();
    p.save();
    p.setClipRect(QRectF(0, 0, w, height()));
    // The column lies over the lanes' backdrop: opaque colours made from it.
    const QColor panel = Canvas::over(FCP::panel(dark), baseColour(dark));
    p.fillRect(QRectF(0, 0, w, height()).intersected(QRectF(exposed)), panel);
    p.fillRect(QRectF(0, -sy, w, rulerHeight), Canvas::over(FCP::bar(dark), panel));
    p.setPen(FCP::dim(dark));
    p.setFont(Typography::system(11, QFont::DemiBold));
    p.drawText(QRectF(12, -sy, w - 24, rulerHeight), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Tracks"));
    p.fillRect(QRectF(0, rulerHeight - sy, w, 1), FCP::line(dark));
    p.setRenderHint(QPainter::Antialiasing);
    const QList<StudioModel::Track>& tracks = studio_.tracks();
    const std::optional<StudioModel::Clip> primary = studio_.selectedClip();
    for (int i = 0; i < tracks.size(); ++i) {
        const StudioModel::Track& track = tracks[i];
        const double top = laneTop(i, trackHeight()) - sy;
        // Skips tracks outside the exposed rows, so a small update does not lay out every header.
        if (top > exposed.bottom() + 1 || top + trackHeight() < exposed.top())
            continue;
        // The layout depends on whether the pointer is over this track. Its rectangles count from
        // the track's top, and the helper below moves them to where the track is now.
        const HeaderLayout l = headerLayout(w, trackHeight(), hoverTrack_ == track.id);
        const auto at = [top](const QRectF& r) { return r.translated(0, top); };
        const QColor colour = StudioPalette::color(track.colorIndex);
        // Only the track holding the primary selected region is highlighted, not every track with
        // a region in the selection.
        const bool holdsSelection = primary && std::any_of(track.clips.begin(), track.clips.end(),
                                                           [&](const StudioModel::Clip& c) { return c.id == primary->id; });
        if (holdsSelection)
            p.fillRect(QRectF(0, top, w, trackHeight()), Canvas::over(alpha(FCP::button(dark), 0.6), panel));
        p.fillRect(QRectF(5, top + 6, 4, trackHeight() - 12), colour);
        // While the name field is open over this track the painted name is left out, or it would
        // show behind the field.
        if (!(nameEditor_ && nameEditor_->isVisible() && editedTrack_ == track.id)) {
            const QRectF name = at(l.name);
            p.setFont(Typography::system(l.nameSize, QFont::DemiBold));
            p.setPen(track.name.isEmpty() ? FCP::dim(dark) : FCP::text(dark));
            const QString shown = track.name.isEmpty() ? QStringLiteral("Track name") : track.name;
            p.drawText(name, Qt::AlignVCenter | Qt::AlignLeft, QFontMetricsF(p.font()).elidedText(shown, Qt::ElideRight, name.width()));
        }
        const auto toggle = [&](const QRectF& b, const QString& letter, bool on, const QColor& tint) {
            QPainterPath face;
            face.addRoundedRect(b, 4, 4);
            p.fillPath(face, on ? tint : FCP::button(dark));
            p.setPen(on ? QColor::fromRgbF(0, 0, 0, 0.85f) : FCP::dim(dark));
            p.setFont(Typography::system(10, QFont::Bold));
            p.drawText(b, Qt::AlignCenter, letter);
        };
        toggle(at(l.mute), QStringLiteral("M"), track.muted, FCP::tint());
        toggle(at(l.solo), QStringLiteral("S"), track.solo, QColor::fromRgbF(0.95f, 0.78f, 0.20f));
        // The delete button exists only when the layout has given it a place.
        if (l.remove) {
            QPainterPath face;
            face.addRoundedRect(at(*l.remove), 4, 4);
            p.fillPath(face, FCP::button(dark));
            Symbols::paint(p, QStringLiteral("trash"), at(*l.remove).adjusted(5, 4, -5, -4), QColor::fromRgbF(1, 0.4f, 0.4f));
        }
        Symbols::paint(p, QStringLiteral("speaker.wave.1.fill"), at(l.speaker).adjusted(1, 2, -1, -2), FCP::dim(dark));
        // The volume slider: a groove, its filled part and a knob, in the colours of the sliders.
        const Slider::Look look = Slider::look(palette(), true);
        const QRectF slider = at(l.volume);
        // The slider covers volumes from 0 to 1.5, so a volume of 1 puts the knob at two thirds.
        // The clamp keeps the knob on the groove for values outside that range.
        const double share = std::clamp(track.volume / 1.5, 0.0, 1.0);
        const QRectF groove(slider.left(), slider.center().y() - 1.5, slider.width(), 3);
        QPainterPath trough;
        trough.addRoundedRect(groove, 1.5, 1.5);
        p.fillPath(trough, look.groove);
        QPainterPath filled;
        filled.addRoundedRect(QRectF(groove.left(), groove.top(), groove.width() * share, 3), 1.5, 1.5);
        p.fillPath(filled, look.filled);
        p.setPen(QPen(look.rim, 1));
        p.setBrush(look.knob);
        p.drawEllipse(QPointF(groove.left() + groove.width() * share, groove.center().y()), 5.5, 5.5);
        // The track's level.
        const double level = StudioMath::levelFill(studio_.trackLevels().value(track.id, 0.0));
        const QRectF meter = at(l.meter);
        QPainterPath meterTrough;
        meterTrough.addRoundedRect(meter, 1.5, 1.5);
        p.fillPath(meterTrough, FCP::button(dark));
        if (level > 0) {
            // The gradient spans the filled part and not the whole meter, so the bar runs from
            // green to red at any level and only its length tells the loudness.
            QLinearGradient g(meter.topLeft(), meter.topLeft() + QPointF(meter.width() * level, 0));
            g.setColorAt(0, QColor(52, 199, 89));
            g.setColorAt(0.5, QColor(255, 204, 0));
            g.setColorAt(1, QColor(255, 59, 48));
            QPainterPath bar;
            bar.addRoundedRect(QRectF(meter.left(), meter.top(), meter.width() * level, 3), 1.5, 1.5);
            p.fillPath(bar, g);
        }
        // The ring needs both: this is the track the keys act on, and the timeline has the focus.
        if (i == keyTrack() && hasFocus())
            FocusRing::paint(p, QRectF(1, top + 1, w - 2, trackHeight() - 2), 6, dark);
    }
    // New Track.
    const double bottom = laneTop(int(tracks.size()), trackHeight()) - sy;
    p.setPen(FCP::dim(dark));
    p.setFont(Typography::system(11, QFont::Medium));
    Symbols::paint(p, QStringLiteral("plus"), QRectF(w / 2 - 40, bottom + 11, 11, 11), FCP::dim(dark));
    p.drawText(QRectF(w / 2 - 26, bottom, 80, newTrackHeight), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("New Track"));
    p.restore();
}
