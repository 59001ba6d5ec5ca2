/*
 * Stops long work by exception: checkpoint() throws once the process-wide flag or this thread's
 * cancel flag is set.
 */
#include "Platform/LongWork.h"

#include <atomic>
#include <utility>

namespace LongWork {

namespace {

std::atomic<bool> stopped = false;
static_assert(std::atomic<bool>::is_always_lock_free, "read by every checkpoint without a lock");

thread_local const std::atomic<bool>* cancelled = nullptr;

} // namespace

QString Stopped::sentence() const
{
    return QStringLiteral("Vantorell is quitting.");
}

void stopAll()
{
    // Relaxed order is enough, as no other data is published through the flag.
    stopped.store(true, std::memory_order_relaxed);
}

bool stopping()
{
    return stopped.load(std::memory_order_relaxed);
}

void checkpoint()
{
    if (stopping() || (cancelled && cancelled->load(std::memory_order_relaxed)))
        throw Stopped();
}

// Scopes nest: the destructor puts back the flag found here.
Cancel::Cancel(const std::atomic<bool>* flag)
    : previous_(std::exchange(cancelled, flag))
{
}

Cancel::~Cancel()
{
    cancelled = previous_;
}

} // namespace LongWork
