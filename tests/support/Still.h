#pragma once

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>

// Waits until nothing under root moves any more: every animation of it that has an end (a panel
// sliding in, a background blending to a new theme, a notice coming in) has stopped, and the
// posted layouts and placements have run. An animation that runs for ever (a busy indicator) is
// not waited for. False when that never comes: the bound is for a stuck program, never for a
// slow machine.
inline bool waitUntilStill(QObject& root, int boundMs = 60000)
{
    const auto still = [&root] {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(); // and what that posted in turn
        const QList<QAbstractAnimation*> animations = root.findChildren<QAbstractAnimation*>();
        return std::none_of(animations.begin(), animations.end(), [](const QAbstractAnimation* a) {
            return a->state() == QAbstractAnimation::Running && a->totalDuration() >= 0;
        });
    };
    return QTest::qWaitFor(still, boundMs);
}

// Waits until every timer the program has started so far with an interval of at most ms has
// fired: a timer of our own started now, with that interval, comes due after all of them, and
// due timers fire in the order they come due. For behaviour the program ties to a delay, where
// no state shows that the delay is over. False when ours never fires within the bound.
inline bool waitPastTimers(int ms, int boundMs = 60000)
{
    QObject context; // takes our timer with it when the wait gives up
    bool fired = false;
    QTimer::singleShot(ms, Qt::PreciseTimer, &context, [&fired] { fired = true; });
    return QTest::qWaitFor([&fired] { return fired; }, ms + boundMs);
}

// Waits until widget or a widget in it has been painted (a repaint is asked for now), then lets
// what that paint posted run. False when no paint comes within the bound.
inline bool waitForPaint(QWidget& widget, int boundMs = 60000)
{
    struct PaintSeen : QObject {
        QWidget* root = nullptr;
        bool seen = false;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && watched->isWidgetType()
                && (watched == root || root->isAncestorOf(static_cast<QWidget*>(watched))))
                seen = true;
            return false;
        }
    } filter;
    filter.root = &widget;
    QCoreApplication::instance()->installEventFilter(&filter);
    widget.update();
    const bool painted = QTest::qWaitFor([&filter] { return filter.seen; }, boundMs);
    QCoreApplication::instance()->removeEventFilter(&filter);
    QCoreApplication::processEvents();
    return painted;
}
