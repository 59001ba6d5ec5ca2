#pragma once

#include "Core/Studio/StudioModel.h"
#include "Views/Studio/TimelineGeometry.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QMenu;
class QScrollBar;
class ResizeHandle;
class SkimTracker;
class StudioLayout;
class StudioServices;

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
    // Scrolls the lanes so a region is in sight.
    void reveal(const QUuid& clip);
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
    // The track the keys act on (Alt+Up/Down choose it, Return opens its menu, Alt+Left/Right
    // change its volume); its header shows the focus ring while the timeline has the focus.
    int keyTrack() const;

    // Zoom about a content x, keeping the time under it in place.
    std::function<void(double factor, double contentX)> onZoom;

    int paintCount() const { return paints_; }

protected:
    bool event(QEvent* event) override;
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
    // The Menu key and Shift+F10 open the selected region's menu, or the timeline's; the keys of
    // the current track (keyTrack).
    void keyPressEvent(QKeyEvent* event) override;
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
    // The help text of the button or strip at a point, empty where there is none.
    QString helpAt(const QPointF& at) const;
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
    // The header's menu; opened by keys it also renames, mutes and solos, the header's other
    // controls.
    void trackMenu(int track, const QPoint& global, bool byKeys = false);
    void pickColour(int track, bool byKeys = false);
    void editName(int track, bool byKeys = false);
    std::optional<int> trackIndex(const QUuid& id) const;
    // Chooses the current track, scrolling its header into sight.
    void setKeyTrack(int track);
    void regionMenu(const QUuid& clip, const QPoint& global);
    // The menu of the ruler and the lanes.
    void lanesMenu(const QPoint& global);
    // Runs a menu of the lanes. The menu takes the pointer off the lanes: the skimmer stays where
    // the menu was opened until it closes.
    void execOverLanes(QMenu& menu, const QPoint& global);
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
    bool menuOverLanes_ = false;
    QUuid editedTrack_;
    // Renaming opened by keys gives the focus back to the timeline when it ends.
    bool renamingByKeys_ = false;
    int keyTrack_ = 0;
    // A volume step of the current track's by keys: 1/30 of the slider.
    static constexpr double volumeStep = 0.05;
};
