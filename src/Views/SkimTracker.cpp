/*
 * Turns mouse, wheel and pinch events of the surrounding window into hover positions and zoom
 * factors, by filtering the QWindow instead of the widget's own events. Showing, reparenting and
 * window id changes lead to install(), which moves the filter to the current window, and hiding
 * leads to stop(), which removes it. inside_ remembers whether the last position lay within the
 * widget, so that a departure is reported once. Hover events still pass on to the window, while
 * zoom events over the tracker are consumed.
 */
#include "Views/SkimTracker.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>

SkimTracker::SkimTracker(QWidget* parent)
    : SkimTracker({}, {}, parent)
{
}

SkimTracker::SkimTracker(MoveCallback onMove, ZoomCallback onZoom, QWidget* parent)
    : QWidget(parent)
    , onMove_(std::move(onMove))
    , onZoom_(std::move(onZoom))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

SkimTracker::~SkimTracker()
{
    // Going away tells nobody that the pointer left.
    if (watched_)
        watched_->removeEventFilter(this);
}

qreal SkimTracker::scrollFactor(qreal delta, bool precise)
{
    // Factors multiply, so with an exponential equal scrolls back and forth cancel out. One wheel
    // line gives e^0.08, about 1.083, and 10 precise pixels give e^0.1, about 1.105.
    return std::exp((precise ? 0.01 : 0.08) * delta);
}

qreal SkimTracker::pinchFactor(qreal magnification)
{
    return 1 + magnification;
}

bool SkimTracker::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
    case QEvent::WinIdChange:
        install();
        break;
    case QEvent::Hide:
        stop();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void SkimTracker::install()
{
    // A hidden tracker, or one whose window has no QWindow yet, gets a null target, which drops
    // the filter it had.
    QWindow* target = isVisible() && window() ? window()->windowHandle() : nullptr;
    if (target == watched_)
        return;
    stop();
    if (!target)
        return;
    watched_ = target;
    target->installEventFilter(this);
}

void SkimTracker::stop()
{
    if (watched_) {
        watched_->removeEventFilter(this);
        watched_.clear();
    }
    if (inside_) {
        // Cleared before the callback runs, so isInside() already answers false there.
        inside_ = false;
        if (onMove_)
            onMove_(std::nullopt);
    }
}

bool SkimTracker::contains(const QPointF& local) const
{
    // The right and bottom edges are outside: with a width of 100, x = 99.9 counts and x = 100
    // does not.
    return local.x() >= 0 && local.y() >= 0 && local.x() < width() && local.y() < height();
}

bool SkimTracker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != watched_ || !isVisible())
        return false;
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto* move = static_cast<QMouseEvent*>(event);
        // The event's own position is relative to the window, so the global one is mapped into the
        // tracker.
        const QPointF p = mapFromGlobal(move->globalPosition());
        if (contains(p)) {
            inside_ = true;
            if (onMove_)
                onMove_(p.x());
        } else if (inside_) {
            inside_ = false;
            if (onMove_)
                onMove_(std::nullopt);
        }
        return false;
    }
    case QEvent::Leave:
        if (inside_) {
            inside_ = false;
            if (onMove_)
                onMove_(std::nullopt);
        }
        return false;
    case QEvent::Wheel: {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const QPointF p = mapFromGlobal(wheel->globalPosition());
        if (!contains(p) || !(wheel->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return false;
        // Some platforms turn Alt+wheel into sideways scrolling: take whichever axis moved.
        const bool precise = !wheel->pixelDelta().isNull();
        const QPoint raw = precise ? wheel->pixelDelta() : wheel->angleDelta();
        const qreal delta = raw.y() != 0 ? raw.y() : raw.x();
        if (onZoom_)
            onZoom_(scrollFactor(precise ? delta : delta / 120.0, precise), p.x());
        // Consumed even without a zoom callback, so nothing underneath scrolls as well.
        return true;
    }
    case QEvent::NativeGesture: {
        const auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() != Qt::ZoomNativeGesture)
            return false;
        const QPointF p = mapFromGlobal(gesture->globalPosition());
        if (!contains(p))
            return false;
        if (onZoom_)
            onZoom_(pinchFactor(gesture->value()), p.x());
        return true;
    }
    default:
        return false;
    }
}
