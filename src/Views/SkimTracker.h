#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QWindow;

// An invisible area that reports where the pointer hovers over it and turns pinches and scrolling
// with Ctrl or Alt held into zoom requests. It watches its window's event stream before normal
// delivery, so it sees the pointer even where other widgets lie on top of it, and it never takes a
// click: presses go to whatever lies above or below as if it were absent. Lay it over (or under)
// the area to track and keep its geometry in step with it.
class SkimTracker : public QWidget {
    Q_OBJECT
public:
    // x in the tracker's own coordinates; none when the pointer has left.
    using MoveCallback = std::function<void(std::optional<qreal> x)>;
    // factor > 1 zooms in, < 1 out; x in the tracker's coordinates.
    using ZoomCallback = std::function<void(qreal factor, qreal x)>;

    explicit SkimTracker(QWidget* parent = nullptr);
    SkimTracker(MoveCallback onMove, ZoomCallback onZoom, QWidget* parent = nullptr);
    ~SkimTracker() override;

    void setOnMove(MoveCallback callback) { onMove_ = std::move(callback); }
    void setOnZoom(ZoomCallback callback) { onZoom_ = std::move(callback); }

    // Whether the last pointer movement seen lay inside.
    bool isInside() const { return inside_; }

    // The zoom factor of a scroll with the zoom modifier: e^(0.01 × delta) for precise (pixel)
    // deltas, e^(0.08 × delta) for wheel deltas in lines.
    static qreal scrollFactor(qreal delta, bool precise);
    // The zoom factor of a pinch: 1 + its magnification.
    static qreal pinchFactor(qreal magnification);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void install();
    void stop();
    bool contains(const QPointF& local) const;

    MoveCallback onMove_;
    ZoomCallback onZoom_;
    QPointer<QWindow> watched_;
    bool inside_ = false;
};
