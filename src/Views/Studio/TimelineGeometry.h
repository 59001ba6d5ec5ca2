#pragma once

#include "Core/Studio/StudioModel.h"

#include <QPolygonF>
#include <QRectF>
#include <QStringList>

#include <limits>
#include <optional>
#include <utility>

// The arithmetic of the Studio timeline: time to x, lanes, regions, grid and waveform.
namespace TimelineGeometry {

inline constexpr double rulerHeight = 30;

// Seconds between grid lines, labels and major ticks at a zoom.
double gridStep(double zoom);
// Width of the lanes' content.
double contentWidth(double duration, double zoom, double panelWidth, double headerWidth);
// Height of the playhead and skimmer lines.
double lineHeight(int tracks, double trackHeight);
// Labels (and grid lines) across a content width.
int labelCount(double width, double zoom);
// Top of lane i, from the top of the ruler.
double laneTop(int lane, double trackHeight);
// The region of a clip on lane `track`, in content coordinates.
QRectF regionRect(const StudioModel::Clip& clip, int track, double zoom, double trackHeight);
// The bins that cover the clip's source range (at least one when there are any).
QList<float> slice(const StudioModel::Clip& clip);
// Whether lane i is shaded: the first, third, fifth ...
bool laneTinted(int lane);
// Width of each of a region's end strips, which trim: 7 points, less on a narrow region so that
// half of it stays a body that selects and moves.
double endStripWidth(double regionWidth);
// Whether a region of that width shows its play and mute buttons when hovered or auditioned.
bool showsButtons(double width);
// The speed badge ("1.5×"), empty when the speed is within 0.01 of 1.
QString speedBadge(double speed);
// Widths of the fade shading of a region drawn `width` points wide.
std::pair<double, double> fadeWidths(const StudioModel::Clip& clip, double width);
// The time a file dropped at panel x starts at.
double dropTime(double x, double headerWidth, double scrollX, double zoom, bool hasTracks);
// Whole tracks moved by a vertical drag.
int tracksMoved(double dy, double trackHeight);
// Where the pieces of a track header lie, from its top-left corner.
struct HeaderLayout {
    bool tall = true; // the name on a row of its own
    double nameSize = 13;
    QRectF strip;     // the colour strip's clickable column
    QRectF name;
    QRectF mute;
    QRectF solo;
    std::optional<QRectF> remove; // shown only while hovered in a column of 165 points or more
    QRectF speaker;
    QRectF volume;
    QRectF meter;
};
HeaderLayout headerLayout(double width, double height, bool hovered);

// The titles of a region's context menu, in order (empty for the separator): several when the
// region is one of a selection of `count` clips.
QStringList regionMenuTitles(bool several, int count, bool muted);

// The mirrored outline of the waveform of bins in a w x h box, traced only between x = from and
// x = to (a point every 1.5 points of the whole width, so a part lines up with the whole).
QPolygonF waveform(const QList<float>& bins, double w, double h, double from = 0,
                   double to = std::numeric_limits<double>::infinity());

} // namespace TimelineGeometry
