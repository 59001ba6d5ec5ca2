#pragma once

#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class StudioModel;
class QKeyEvent;

// Times as the Studio shows them: "m:ss" (short) or "m:ss.mmm", minutes never rolling into hours.
// The time is rounded to whole milliseconds before it is split, so 59.9996 s reads 1:00.000.
QString studioClock(double seconds, bool shortForm = false);

namespace StudioMath {

// The master volume as decibels with a sign and one decimal ("+0.0", "-6.0"), "-∞" below 0.001.
QString decibels(double gain);
// The filled share of a level bar: the level up to 1; nothing for a negative level or NaN.
double levelFill(double level);
// Where the lanes scroll so the playhead stays in sight, or none when it already is.
std::optional<double> followScroll(double playhead, double zoom, double scrollX, double viewport);

// The zoom that fits a project of that length into the visible lanes, or none for no project.
std::optional<double> fitZoom(double duration, double panelWidth, double headerWidth);
struct Zoomed {
    double zoom;
    double scrollX;
};
// Zooms by factor about content x (at the old zoom), keeping the time under x in place; none when
// the scale would not change by more than 0.0001.
std::optional<Zoomed> zoomBy(double zoom, double factor, double x, double scrollX);

// The region step places after (or, for a negative step, before) the region from, in timeline
// order: by start, then by track from the top. Without a region to start from, the first (or the
// last); at either end, from itself. None when there is no region.
std::optional<QUuid> adjacentRegion(const StudioModel& studio, const std::optional<QUuid>& from, int step);

} // namespace StudioMath

// The widths of the Studio's side panels for a screen width and the two stored shares.
struct PanelWidths {
    double inspector = 0;
    double browser = 0;
    double inspectorMax = 0;
    double browserMax = 0;

    PanelWidths(double total, bool hasInspector, bool hasBrowser, double inspectorShare, double browserShare);
};

// A thin draggable edge that resizes a width (vertical == false) or a height; a double click
// restores the reset size.
class ResizeHandle : public QWidget {
    Q_OBJECT
public:
    static constexpr int thickness = 7;

    ResizeHandle(std::function<double()> size, std::function<void(double)> setSize, double low, double high,
                 double direction, bool vertical, std::optional<double> reset, QWidget* parent = nullptr);
    void setRange(double low, double high);
    void setReset(std::optional<double> reset) { reset_ = reset; }
    bool isActive() const { return hovering_ || start_.has_value(); }
    bool isHovering() const { return hovering_; }

    // The size a drag of d points from a press at start writes.
    static double dragged(double start, double d, double direction, double low, double high);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::function<double()> size_;
    std::function<void(double)> setSize_;
    double low_;
    double high_;
    double direction_;
    bool vertical_;
    std::optional<double> reset_;
    std::optional<double> start_;
    QPointF press_;
    bool hovering_ = false;
};

// A 3-point meter bar filled green to red up to its level.
class LevelBar : public QWidget {
    Q_OBJECT
public:
    explicit LevelBar(QWidget* parent = nullptr);
    void setLevel(double level);
    double level() const { return level_; }
    QSize sizeHint() const override { return {90, 3}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double level_ = 0;
};

// The master meter (no track) or one track's meter, following the model.
class LiveLevel : public LevelBar {
    Q_OBJECT
public:
    LiveLevel(StudioModel& studio, std::optional<QUuid> track, QWidget* parent = nullptr);
    void setTrack(std::optional<QUuid> track);

private:
    void refresh();
    StudioModel& studio_;
    std::optional<QUuid> track_;
};

// "TIME" or "SKIMMER" over the running time.
class LiveClock : public QWidget {
    Q_OBJECT
public:
    explicit LiveClock(StudioModel& studio, QWidget* parent = nullptr);
    QString label() const;
    QString value() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    StudioModel& studio_;
    QString shownLabel_;
    QString shownValue_;
    int hintWidth_ = 0; // the width last asked of the layout
};

// The Studio's single-key commands over physical key positions (the codes of the ANSI layout's
// positions: A 0, S 1, Z 6, V 9, B 11, N 45, Space 49, Backspace 51, Escape 53, Home 115,
// Forward Delete 117, End 119, Left 123, Right 124).
namespace StudioKey {

enum class Kind {
    togglePlay,
    deleteSelection,
    toggleSkimming,
    toggleAudioSkimming,
    toggleSnap,
    blade,
    pointer,
    toggleMute,
    goToStart,
    goToEnd,
    selectAll,
    deselect,
    zoomToFit,
    nudge,
    selectPrevious, // the region before the selected one, in timeline order
    selectNext,     // the region after it
};

struct Action {
    Kind kind;
    double seconds = 0; // for nudge
    bool operator==(const Action&) const = default;
};

// Which command a key means; none while typing, and for keys or modifier combinations outside
// the table. Ctrl stands for Command, Alt for Option and Meta for Control.
std::optional<Action> action(quint16 keyCode, Qt::KeyboardModifiers modifiers, bool typing);

// The position code of a key event: from the hardware scan code when the platform gives one,
// else from the key it produced.
std::optional<quint16> keyCode(const QKeyEvent& event);

} // namespace StudioKey
