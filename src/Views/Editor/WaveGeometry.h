#pragma once

#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// What the waveform pieces draw, as numbers: each function returns the shapes and texts of one
// piece for the given size and values, and the widgets paint exactly that.
namespace WaveGeometry {

// Loudness bars: one per 4 pt of width, the loudest peak of its stretch, square-rooted.
struct Bar {
    QRectF rect;
    bool selected = false; // inside x0 … x1: filled with the gradient
};
struct Bars {
    std::vector<Bar> bars;
    // The selection gradient runs from (x0, 0) to (gradientEnd, 0).
    qreal gradientStart = 0;
    qreal gradientEnd = 0;
};
constexpr qreal barPitch = 4;
constexpr qreal barWidth = 2.6;
constexpr qreal barRadius = 1.3;
constexpr qreal barMargin = 14;
constexpr qreal shortestBar = 3;
Bars waveBars(const QList<float>& peaks, qreal width, qreal height, qreal x0, qreal x1);
// Only the bars whose slots meet the horizontal stretch left … right (for painting a part).
Bars waveBars(const QList<float>& peaks, qreal width, qreal height, qreal x0, qreal x1, qreal left, qreal right);

// The hover line and its time label, or none when x is absent or outside 0 … width. The label's
// capsule, capsule(label) in size, lies 6 pt right of the line; where it would pass `right` (the
// right edge of the part of the wave in sight) it lies 6 pt left of it instead, and it never
// passes `left` either, so its time shows whole at both ends.
struct HoverMarkShape {
    QRectF line;
    QString label;    // "%.2f s"
    QRectF labelRect; // of the label's capsule
};
std::optional<HoverMarkShape> hoverMark(std::optional<qreal> x, double duration, qreal width, qreal height,
                                        const std::function<QSizeF(const QString&)>& capsule, qreal left,
                                        qreal right);

// Where to scroll so the playhead stays in sight, or none to stay.
std::optional<qreal> followTime(std::optional<double> time, double duration, qreal width, qreal scrollX,
                                qreal viewport);

// Small waveform bars for lists; with no bins a faint line across the middle (lineOnly).
struct MiniShape {
    std::vector<QRectF> bars;
    std::optional<QRectF> line;
};
constexpr qreal miniRadius = 0.8;
MiniShape miniWaveform(const QList<float>& bins, qreal width, qreal height);

// The time ruler: the step between labels and each tick with its label and its number from 0 s.
struct RulerTick {
    qreal x;
    QString label;
    long long index = 0;
};
struct Ruler {
    double step = 0;
    std::vector<RulerTick> ticks;
    QString last; // the label of the last tick of the whole sound, the widest
};
Ruler ruler(qreal width, double duration);
// The ruler's ticks between left and right only (with a label's width of slack on the left).
Ruler ruler(qreal width, double duration, qreal left, qreal right);

// The time span the wave stands for: the duration, at least 0.001 s.
double timeSpan(double duration);

// Zoom of the waveform editor.
constexpr double minZoom = 1;
constexpr double maxZoom = 64;
struct ZoomStep {
    double zoom;
    qreal scrollTo;
};
// The zoom multiplied by factor around content x, keeping the time under x in place on screen;
// none when the zoom would change by 0.001 or less.
std::optional<ZoomStep> zoomBy(double zoom, double factor, qreal x, qreal scrollX, qreal viewport);
// The zoom that makes the selection fill 80 % of the view, centred.
ZoomStep zoomToSelection(double start, double end, double duration, qreal viewport);

// A dragged handle: the time under x (clamped to the sound), and the new end of the selection.
double timeAt(qreal x, qreal width, double duration);
double dragStart(qreal x, qreal width, double duration, double end, double minLength);
double dragEnd(qreal x, qreal width, double duration, double start, double minLength);

} // namespace WaveGeometry
