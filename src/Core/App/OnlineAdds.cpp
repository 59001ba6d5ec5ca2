/*
 * Runs a queue of online sounds through up to atOnce workers, which share the queue, the busy ids
 * and the counters. Each worker takes sounds until the queue is empty, and the last to stop
 * reports the totals.
 */
#include "Core/App/OnlineAdds.h"
#include "Core/App/AppModelPrivate.h"

#include <QPointer>

OnlineAdds::OnlineAdds(Adder adder, Say say, QObject* parent)
    : QObject(parent)
    , adder_(std::move(adder))
    , say_(std::move(say))
{
}

void OnlineAdds::add(const QList<OnlineSound>& sounds)
{
    bool queued = false;
    for (const OnlineSound& sound : sounds) {
        // Also drops a sound listed twice in the same call.
        if (busy_.contains(sound.id))
            continue;
        busy_.insert(sound.id);
        queue_.push_back(sound);
        queued = true;
    }
    if (!queued)
        return;
    // Workers first, so that whoever hears of the change finds the run going.
    while (running_ < atOnce && !queue_.empty())
        work();
    emit changed();
}

QCoro::Task<> OnlineAdds::work()
{
    QPointer self(this);
    ++running_;
    while (!queue_.empty()) {
        OnlineSound next = std::move(queue_.front());
        queue_.pop_front();
        bool ok = false;
        if (adder_) {
            try {
                auto adding = adder_(next);
                ok = co_await adding;
            } catch (...) {
                ok = false;
            }
        }
        if (!self)
            co_return;
        ++(ok ? added_ : failed_);
        busy_.remove(next.id);
        emit finished(next.id, ok);
        emit changed();
    }
    if (--running_ > 0)
        co_return;
    const int added = added_, failed = failed_;
    // Cleared before the signal, so a run started by a listener counts from zero.
    added_ = failed_ = 0;
    emit changed();
    if (!say_)
        co_return;
    if (failed == 0)
        say_(QStringLiteral("Added %1 to your library.").arg(AppActions::soundCount(added)), false);
    else
        say_(QStringLiteral("Added %1. %2 couldn't be downloaded.").arg(AppActions::soundCount(added)).arg(failed),
             added == 0);
}
