/*
 * Turns timeline times, lane numbers and panel sizes into content coordinates, and drops and drags
 * back into times and track counts. The functions keep no state, so callers must pass the same
 * zoom and track height to those whose results have to line up. Zoom is points per second and
 * divides in several places, so it must be above 0. Regions take their top from the lane
 * arithmetic, and label counts take their spacing from the grid step.
 */
#include "Views/Studio/TimelineGeometry.h"

#include "Views/Studio/StudioLook.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace TimelineGeometry {

double gridStep(double zoom)
{
    // The limits are strict: zoom 70 still gives 2 s (140 points apart), while just above it 1 s
    // gives about 70. Above zoom 20 the lines stay 70 points or more apart.
    if (zoom > 200)
        return 0.5;
    if (zoom > 70)
        return 1;
    if (zoom > 40)
        return 2;
    if (zoom > 20)
        return 5;
    return 10;
}

double contentWidth(double duration, double zoom, double panelWidth, double headerWidth)
{
    return std::max((duration + 10) * zoom, panelWidth - headerWidth);
}

double lineHeight(int tracks, double trackHeight)
{
    return std::max(trackHeight * tracks, 160.0) + rulerHeight + 1;
}

int labelCount(double width, double zoom)
{
    // The extra one is the label at 0: width 1000 at zoom 50 has steps of 100 points, so 11
    // labels.
    return int(std::floor(width / (gridStep(zoom) * zoom))) + 1;
}

double laneTop(int lane, double trackHeight)
{
    return rulerHeight + 1 + lane * trackHeight;
}

QRectF regionRect(const StudioModel::Clip& clip, int track, double zoom, double trackHeight)
{
    // A very short clip is drawn 16 points wide, so the right edge can lie past the clip's real
    // end.
    return {clip.offset * zoom, laneTop(track, trackHeight) + 8, std::max(clip.length() * zoom, 16.0), trackHeight - 16};
}

QList<float> slice(const StudioModel::Clip& clip)
{
    const qsizetype n = clip.bins.size();
    if (n == 0 || !(clip.sourceDuration > 0))
        return clip.bins;
    const qsizetype a = qsizetype(clip.srcStart / clip.sourceDuration * double(n));
    const qsizetype b = qsizetype(clip.srcEnd / clip.sourceDuration * double(n));
    // Keeping lo at n - 1 or less leaves room for one bin, so the second clamp's bounds stay in
    // order. With 100 bins over 10 s, 2.5 to 5 s gives bins 25 to 49.
    const qsizetype lo = std::clamp<qsizetype>(a, 0, n - 1);
    const qsizetype hi = std::clamp<qsizetype>(std::max(b, a + 1), lo + 1, n);
    return clip.bins.mid(lo, hi - lo);
}

bool laneTinted(int lane)
{
    return lane % 2 == 0;
}

double endStripWidth(double regionWidth)
{
    return std::min(7.0, regionWidth / 4);
}

bool showsButtons(double width)
{
    return width > 96;
}

QString speedBadge(double speed)
{
    if (std::abs(speed - 1) <= 0.01)
        return {};
    return QString::asprintf("%.2g", speed) + QStringLiteral("\u00D7");
}

std::pair<double, double> fadeWidths(const StudioModel::Clip& clip, double width)
{
    const double pointsPerSecond = width / clip.length();
    // Each fade stops at half the width so the two never overlap: 4 s drawn 200 wide turns a 3 s
    // fade from 150 into 100.
    return {std::min(clip.fx.fadeIn * pointsPerSecond, width / 2), std::min(clip.fx.fadeOut * pointsPerSecond, width / 2)};
}

double dropTime(double x, double headerWidth, double scrollX, double zoom, bool hasTracks)
{
    const double h = hasTracks ? headerWidth : 0;
    const double s = hasTracks ? scrollX : 0;
    // A drop over the header would come out negative and lands at 0 instead.
    return std::max(0.0, (x - h + s) / zoom);
}

int tracksMoved(double dy, double trackHeight)
{
    return int(std::lround(dy / trackHeight));
}

QStringList regionMenuTitles(bool several, int count, bool muted)
{
    const QString plural = QString::number(count) + QStringLiteral(" Regions");
    QStringList titles{QStringLiteral("Split Here"),
                       several ? QStringLiteral("Duplicate ") + plural : QStringLiteral("Duplicate"),
                       several ? QStringLiteral("Turn Sound Off or On")
                               : muted ? QStringLiteral("Turn Sound On") : QStringLiteral("Turn Sound Off")};
    if (!several)
        titles << QStringLiteral("Play Only This");
    titles << QString() << QStringLiteral("Select All")
           << (several ? QStringLiteral("Delete ") + plural : QStringLiteral("Delete"));
    return titles;
}

HeaderLayout headerLayout(double width, double height, bool hovered)
{
    HeaderLayout l;
    l.tall = height >= 100;
    l.nameSize = l.tall ? 13 : 12;
    const double left = 14 + 10;
    const double right = width - 10;
    l.strip = QRectF(0, 0, 14, height);
    double controls = 8;
    if (hovered && width >= 165)
        l.remove = QRectF(right - 20, 0, 20, 18);
    if (l.tall) {
        l.name = QRectF(left, 8, right - left, 17);
        controls = 8 + 17 + 9;
        l.mute = QRectF(left, controls, 20, 18);
        l.solo = QRectF(left + 24, controls, 20, 18);
    } else {
        // A short header has one row, so the pair moves left of the remove button and the name
        // takes what is left.
        const double pairEnd = l.remove ? right - 20 - 5 : right;
        l.solo = QRectF(pairEnd - 20, controls, 20, 18);
        l.mute = QRectF(pairEnd - 44, controls, 20, 18);
        l.name = QRectF(left, controls, std::max(l.mute.left() - 5 - left, 0.0), 18);
    }
    // The row's top is known only now, as it depends on the tall or short layout.
    if (l.remove)
        l.remove->moveTop(controls);
    const double volumeTop = controls + 18 + (l.tall ? 9 : 7);
    l.speaker = QRectF(left, volumeTop, 12, 14);
    l.volume = QRectF(left + 18, volumeTop, std::max(right - left - 18, 0.0), 14);
    l.meter = QRectF(left + 18, volumeTop + 14 + 4, std::max(right - left - 18, 0.0), 3);
    return l;
}

QPolygonF waveform(const QList<float>& bins, double w, double h, double from, double to)
{
    QPolygonF shape;
    const double mid = h / 2;
    if (bins.isEmpty() || !(w > 1))
        return shape;
    const int n = std::max(2, int(w / 1.5));
    const qsizetype count = bins.size();
    const double spacing = w / (n - 1);
    // One point beyond each edge is included, so the outline runs through the edges of the traced
    // part.
    const int first = std::clamp(int(std::floor(std::max(from, 0.0) / spacing)) - 1, 0, n - 1);
    const int last = std::clamp(int(std::ceil(std::min(to, w) / spacing)) + 1, first, n - 1);
    std::vector<double> amplitude(static_cast<size_t>(last - first + 1), 0.0);
    for (int i = first; i <= last; ++i) {
        const float p = float(i) / float(n - 1) * float(count - 1);
        const qsizetype k = qsizetype(p);
        const qsizetype k2 = std::min(k + 1, count - 1);
        const float f = p - float(k);
        const float v = std::clamp((1 - f) * bins[k] + f * bins[k2], 0.0f, 1.0f);
        // The power lifts quiet parts (0.5 becomes about 0.57), and mid - 1 keeps a point free at
        // top and bottom.
        amplitude[size_t(i - first)] = (mid - 1) * std::pow(double(v), 0.8);
    }
    shape.reserve(2 * (last - first + 1));
    for (int i = first; i <= last; ++i)
        shape << QPointF(w * i / (n - 1), mid - amplitude[size_t(i - first)]);
    // Going back right to left along the bottom makes one closed shape.
    for (int i = last; i >= first; --i)
        shape << QPointF(w * i / (n - 1), mid + amplitude[size_t(i - first)]);
    return shape;
}

} // namespace TimelineGeometry
