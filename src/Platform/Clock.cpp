/*
 * Gives time from two sources: the real clock passes callbacks to Qt's timers, while the manual
 * one queues them and runs them inside advance(), stepping now_ from one due time to the next.
 * Both treat a negative delay as zero. Manual timers due at the same moment run in the order they
 * were scheduled.
 */
#include "Platform/Clock.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

namespace {

class SystemClock final : public Clock {
public:
    SystemClock() { timer_.start(); }
    qint64 nowMs() const override { return timer_.elapsed(); }
    QDateTime wallNow() const override { return QDateTime::currentDateTimeUtc(); }
    void singleShot(qint64 ms, QObject* context, std::function<void()> fn) override
    {
        QTimer::singleShot(std::chrono::milliseconds(std::max<qint64>(0, ms)), context, std::move(fn));
    }

private:
    QElapsedTimer timer_;
};

} // namespace

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

ManualClock::ManualClock(QDateTime wallStart) : wallStart_(std::move(wallStart)) {}

void ManualClock::singleShot(qint64 ms, QObject* context, std::function<void()> fn)
{
    timers_.push_back({now_ + std::max<qint64>(0, ms), nextOrder_++, context, context != nullptr, std::move(fn)});
}

void ManualClock::advance(qint64 ms)
{
    const qint64 target = now_ + std::max<qint64>(0, ms);
    for (;;) {
        auto due = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (due == timers_.end() || due->due > target)
            break;
        // Taken out of the list before the call, since fn may schedule more and so move the
        // vector's elements. From 0, advance(100) runs a timer due at 30, and also one its
        // callback adds with 50 ms, at 80.
        Timer timer = std::move(*due);
        timers_.erase(due);
        now_ = std::max(now_, timer.due);
        // The QPointer turns null when its object dies; hadContext tells that from a timer that
        // never had one.
        if (timer.hadContext && !timer.context)
            continue;
        timer.fn();
    }
    now_ = target;
}

int ManualClock::pending() const
{
    return int(std::count_if(timers_.begin(), timers_.end(),
                             [](const Timer& t) { return !t.hadContext || t.context; }));
}
