#pragma once

#include <QDateTime>
#include <QTimeZone>
#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

// Time as the program's rules read it: notices, coalescing, watchers and time-outs take a Clock
// so tests can drive time by hand instead of waiting.
class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic milliseconds since an arbitrary start.
    virtual qint64 nowMs() const = 0;
    // Wall-clock time.
    virtual QDateTime wallNow() const = 0;
    // Calls fn once after ms milliseconds, unless context is destroyed first.
    virtual void singleShot(qint64 ms, QObject* context, std::function<void()> fn) = 0;

    // The process-wide real clock.
    static Clock& system();
};

// A clock that moves only when told to; due callbacks run inside advance().
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime wallStart = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC));
    qint64 nowMs() const override { return now_; }
    QDateTime wallNow() const override { return wallStart_.addMSecs(now_); }
    void singleShot(qint64 ms, QObject* context, std::function<void()> fn) override;

    void advance(qint64 ms);
    int pending() const;

private:
    struct Timer {
        qint64 due;
        quint64 order;
        QPointer<QObject> context;
        bool hadContext;
        std::function<void()> fn;
    };
    qint64 now_ = 0;
    quint64 nextOrder_ = 0;
    QDateTime wallStart_;
    std::vector<Timer> timers_;
};
