/*
 * Computes the shapes and positions of the waveform editor as plain numbers, without painting or
 * keeping state. Bars, hover mark and ruler come back as rectangles, ticks and labels, and the
 * overloads with left and right bounds build only what lies near the visible part. Zooming and
 * following return the scroll offset that goes with the new view, and an empty optional means that
 * nothing is to be shown or changed. Times map linearly onto the full content width.
 */
#include "Views/Editor/WaveGeometry.h"

#include <algorithm>
#include <cmath>

namespace WaveGeometry {

Bars waveBars(const QList<float>& peaks, qreal width, qreal height, qreal x0, qreal x1)
{
    return waveBars(peaks, width, height, x0, x1, -1, width + 1);
}

Bars waveBars(const QList<float>& peaks, qreal width, qreal height, qreal x0, qreal x1, qreal left, qreal right)
{
    Bars result;
    result.gradientStart = x0;
    // Keeps the gradient at least 1 wide, even for an empty selection.
    result.gradientEnd = std::max(x1, x0 + 1);
    const qsizetype n = peaks.size();
    if (n == 0)
        return result;
    // One bar for every 4 of width, so 400 gives 100 bars, and never fewer than one.
    const qint64 count = std::max<qint64>(1, qint64(width * 0.25));
    const double perBar = double(n) / double(count);
    const qreal tallest = height - 2 * barMargin;
    const qint64 first = std::clamp<qint64>(qint64(std::floor((left - barWidth) / barPitch)), 0, count);
    const qint64 last = std::clamp<qint64>(qint64(std::ceil(right / barPitch)) + 1, 0, count);
    result.bars.reserve(size_t(std::max<qint64>(0, last - first)));
    for (qint64 i = first; i < last; ++i) {
        const qint64 a = qint64(perBar * double(i));
        // Each bar covers at least one peak, even when there are more bars than peaks. With 50
        // peaks and 100 bars, bars 2 and 3 both show peak 1.
        const qint64 b = std::max(a + 1, std::min<qint64>(qint64(perBar * double(i + 1)), n));
        float p = 0;
        for (qint64 k = a; k < b && k < n; ++k)
            p = std::max(p, peaks[k]);
        // The square root lifts quiet passages: a peak of 0.25 reaches half the height.
        const qreal v = std::min(1.0, std::sqrt(double(std::max(0.0f, p))));
        const qreal h = std::max(shortestBar, tallest * v);
        const qreal x = barPitch * qreal(i);
        result.bars.push_back({QRectF(x, (height - h) / 2, barWidth, h), x0 <= x && x <= x1});
    }
    return result;
}

std::optional<HoverMarkShape> hoverMark(std::optional<qreal> x, double duration, qreal width, qreal height,
                                        const std::function<QSizeF(const QString&)>& capsule, qreal left,
                                        qreal right)
{
    if (!x || *x < 0 || *x > width)
        return std::nullopt;
    HoverMarkShape shape;
    shape.line = QRectF(*x - 0.5, 5, 1, height - 10);
    const double t = width > 0 ? duration * *x / width : 0.0;
    shape.label = QString::asprintf("%.2f s", t);
    const QSizeF size = capsule(shape.label);
    constexpr qreal gap = 6;
    qreal labelLeft = *x + gap;
    // Flips the label to the left of the line where it would pass the right bound. At 280, with a
    // label 50 wide and a bound of 300, it moves from 286 to 224.
    if (labelLeft + size.width() > right)
        labelLeft = *x - gap - size.width();
    // A sight narrower than the label keeps its start in view.
    labelLeft = std::max(left, std::min(labelLeft, right - size.width()));
    shape.labelRect = QRectF(QPointF(labelLeft, 6), size);
    return shape;
}

std::optional<qreal> followTime(std::optional<double> time, double duration, qreal width, qreal scrollX,
                                qreal viewport)
{
    if (!time || !(duration > 0))
        return std::nullopt;
    const qreal x = qreal(*time / duration) * width;
    // Scrolls once the time comes within 30 of the right edge or lies left of the view, and puts
    // it 15 % into the viewport. With a viewport of 400 and no scroll, a time at 380 scrolls to
    // 320.
    if (x < scrollX || x > scrollX + viewport - 30)
        return std::max<qreal>(0, x - 0.15 * viewport);
    return std::nullopt;
}

MiniShape miniWaveform(const QList<float>& bins, qreal width, qreal height)
{
    MiniShape shape;
    if (bins.isEmpty()) {
        shape.line = QRectF(0, height / 2 - 0.5, width, 1);
        return shape;
    }
    const qreal slot = width / qreal(bins.size());
    // Each slot is a fifth gap, three fifths bar and a fifth gap.
    const qreal inset = 0.2 * slot;
    const qreal barW = std::max<qreal>(1, 0.6 * slot);
    shape.bars.reserve(size_t(bins.size()));
    for (qsizetype i = 0; i < bins.size(); ++i) {
        const qreal h = std::max<qreal>(2, height * qreal(bins[i]));
        shape.bars.emplace_back(inset + slot * qreal(i), (height - h) / 2, barW, h);
    }
    return shape;
}

namespace {

// Must stay in ascending order, since ruler() takes the first step that is wide enough.
constexpr double rulerSteps[] = {0.01, 0.02, 0.05, 0.1, 0.25, 0.5, 1, 2, 5, 10, 30};

QString rulerLabel(double t, double step)
{
    if (step < 1)
        return QString::asprintf("%.2f", t);
    const int s = int(t);
    return QString::asprintf("%d:%02d", s / 60, s % 60);
}

} // namespace

Ruler ruler(qreal width, double duration)
{
    return ruler(width, duration, -1e300, 1e300);
}

Ruler ruler(qreal width, double duration, qreal left, qreal right)
{
    Ruler result;
    const double d = timeSpan(duration);
    const double perSecond = width / d;
    result.step = 60;
    for (double step : rulerSteps) {
        // A width of 700 for 10 s gives 70 per second, so 0.5 s is too tight and 1 s is chosen. If
        // no step fits, 60 s stands.
        if (perSecond * step >= 70) {
            result.step = step;
            break;
        }
    }
    // Labels start 3 pt right of their tick and are under 70 pt wide.
    const double slack = 80;
    // The small allowance keeps a final tick that rounding would otherwise drop.
    const auto count = (long long)std::floor((d + 0.0001) / result.step);
    result.last = rulerLabel(double(count) * result.step, result.step);
    const double first = perSecond > 0 ? std::floor((left - slack) / (perSecond * result.step)) : 0.0;
    // Starts near the left bound, but i still counts from time zero, so a tick keeps its number
    // while the view scrolls.
    for (auto i = (long long)std::clamp(first, 0.0, double(count)); i <= count; ++i) {
        const double t = double(i) * result.step;
        const qreal x = qreal(perSecond * t);
        if (x < left - slack)
            continue;
        if (x > right)
            break;
        result.ticks.push_back({x, rulerLabel(t, result.step), i});
    }
    return result;
}

// Gives the ruler and the zoom a divisor above zero, even for an empty or invalid duration.
double timeSpan(double duration)
{
    return duration > 0.001 ? duration : 0.001;
}

std::optional<ZoomStep> zoomBy(double zoom, double factor, qreal x, qreal scrollX, qreal viewport)
{
    const double next = std::clamp(factor * zoom, minZoom, maxZoom);
    if (std::abs(next - zoom) <= 0.001)
        return std::nullopt;
    // The content point under x keeps its place on screen. Going from zoom 1 to 2 with a viewport
    // of 400, x at 100 and no scroll, the point moves to 200 and the scroll becomes 100.
    const double share = viewport > 0 ? x / (zoom * viewport) : 0.0;
    const qreal nx = qreal(next * (share * viewport));
    return ZoomStep{next, std::max<qreal>(0, nx - (x - scrollX))};
}

ZoomStep zoomToSelection(double start, double end, double duration, qreal viewport)
{
    const double d = timeSpan(duration);
    const double length = std::max(end - start, 0.05);
    // The factor 1.25 lets the selection fill 80 % of the viewport, within the zoom limits.
    // Selecting 4 to 6 s of 10 s gives zoom 4.
    const double zoom = std::clamp(d / (length * 1.25), minZoom, maxZoom);
    const double centre = (start + end) / 2 / d;
    return {zoom, std::max<qreal>(0, qreal(viewport * zoom * centre - viewport * 0.5))};
}

double timeAt(qreal x, qreal width, double duration)
{
    if (!(width > 0))
        return 0;
    return std::clamp(duration * (x / width), 0.0, duration);
}

// The minimum length wins over the pointer: with the end at 5 s and a minimum of 0.05 s, the start
// stops at 4.95 s. dragEnd() mirrors this.
double dragStart(qreal x, qreal width, double duration, double end, double minLength)
{
    return std::min(end - minLength, timeAt(x, width, duration));
}

double dragEnd(qreal x, qreal width, double duration, double start, double minLength)
{
    return std::max(start + minLength, timeAt(x, width, duration));
}

} // namespace WaveGeometry
