#include "Platform/LongWork.h"

#include <atomic>

namespace LongWork {

namespace {

std::atomic<bool> stopped = false;
static_assert(std::atomic<bool>::is_always_lock_free, "read by every checkpoint without a lock");

} // namespace

QString Stopped::sentence() const
{
    return QStringLiteral("Vantorell is quitting.");
}

void stopAll()
{
    stopped.store(true, std::memory_order_relaxed);
}

bool stopping()
{
    return stopped.load(std::memory_order_relaxed);
}

void checkpoint()
{
    if (stopping())
        throw Stopped();
}

} // namespace LongWork
