#pragma once

#include "Core/Studio/StudioModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <limits>
#include <optional>

class QLineEdit;
class QScrollBar;
class ResizeHandle;
class SkimTracker;
class StudioLayout;
class StudioServices;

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

// The Studio's timeline: the track header column and the lanes with ruler, grid, regions and the
// playhead, skimmer and snap lines, painted by one canvas in content coordinates (only the
// exposed part is painted), with moving, trimming, cutting, skimming, zooming and file drops.
class StudioTimeline : public QWidget {
    Q_OBJECT
public:
    StudioTimeline(StudioServices& services, StudioLayout& layout, QWidget* parent = nullptr);

    double scrollX() const;
    void setScrollX(double x);
    double scrollY() const;
    // Width of the lanes' visible part.
    double visibleWidth() const;
    // Content x of a point of this widget, and back.
    double contentX(double widgetX) const;
    double widgetX(double contentX) const;
    // The widget rect of a clip's region, when it is on screen.
    std::optional<QRectF> regionOnScreen(const QUuid& clip) const;
    // Where the header's M and S buttons are, for tests.
    QRectF muteButton(int track) const;
    QRectF soloButton(int track) const;
    // A piece of track i's header in widget coordinates.
    QRectF headerPiece(int track, QRectF TimelineGeometry::HeaderLayout::*piece) const;
    std::optional<QUuid> hoverTrack() const { return hoverTrack_; }
    // The area that skims and zooms: the visible lanes, ruler included.
    SkimTracker* skimTracker() const { return tracker_; }
    // The handle on the header column's right edge, and the one on the bottom of track i's header.
    ResizeHandle* columnHandle() const { return columnHandle_; }
    ResizeHandle* heightHandle(int track) const;
    QLineEdit* nameEditor() const { return nameEditor_; }

    // Zoom about a content x, keeping the time under it in place.
    std::function<void(double factor, double contentX)> onZoom;

    int paintCount() const { return paints_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    enum class Grab { none, ruler, lanes, move, trimStart, trimEnd, volume };
    struct Hit {
        std::optional<QUuid> clip;
        int track = -1;
        bool startEdge = false;
        bool endEdge = false;
        bool muteButton = false;
        bool listenButton = false;
    };
    Hit hitRegion(const QPointF& at) const;
    int trackAt(double widgetY) const;
    double headerWidth() const;
    double trackHeight() const;
    double lanesTop() const { return 0; }
    void updateScrollRanges();
    // Scroll bars, tracker and handles follow the header width, track heights and scrolling.
    void placeChildren();
    void styleScrollBars();
    // The opaque colours of the lanes: the lanes' backdrop, and lane i's.
    QColor baseColour(bool dark) const;
    QColor laneColour(int lane, bool dark) const;
    void repaintLine(std::optional<double>& drawnX, std::optional<double> time, double width);
    void follow();
    void paintHeaders(QPainter& p, const QRect& exposed, bool dark);
    void paintRuler(QPainter& p, double left, double right, bool dark);
    // Widget x of the grid lines from x = from up to to.
    QList<double> gridLines(double from, double to) const;
    void paintRegion(QPainter& p, const StudioModel::Clip& clip, int track, bool selected, bool dark);
    void trackMenu(int track, const QPoint& global);
    void pickColour(int track);
    void editName(int track);
    void regionMenu(const QUuid& clip, const QPoint& global);
    void selectForAction(const QUuid& clip);

    StudioServices& services_;
    StudioModel& studio_;
    StudioLayout& layout_;
    QScrollBar* hbar_ = nullptr;
    QScrollBar* vbar_ = nullptr;
    SkimTracker* tracker_ = nullptr;
    ResizeHandle* columnHandle_ = nullptr;
    QList<ResizeHandle*> heightHandles_;

    Grab grab_ = Grab::none;
    QPointF press_;
    std::optional<QUuid> grabbed_;
    bool moved_ = false;
    int grabbedTrack_ = -1;

    std::optional<double> playheadX_;
    std::optional<double> skimmerX_;
    std::optional<double> snapX_;
    int paints_ = 0;
    std::optional<QUuid> hoverTrack_;
    QLineEdit* nameEditor_ = nullptr;
    QUuid editedTrack_;
};
