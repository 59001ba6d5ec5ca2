#pragma once

#include "Platform/Async.h"

#include <QSemaphore>
#include <QThreadPool>

#include <memory>

// Holds every thread of the program's pool (Async::pool()) until it is opened or goes, so work
// handed to the pool meanwhile waits its turn: a test sees what the caller sees before that work
// has ended, however fast the threads are. Nothing the test does while it is closed may wait for
// the pool.
class PoolGate {
public:
    PoolGate()
        : held_(Async::pool()->maxThreadCount())
    {
        for (int i = 0; i < held_; ++i)
            Async::pool()->start([started = started_, opened = opened_] {
                started->release();
                opened->acquire();
            });
        // Every thread is held before anything else is handed to the pool.
        started_->acquire(held_);
    }
    ~PoolGate() { open(); }
    PoolGate(const PoolGate&) = delete;
    PoolGate& operator=(const PoolGate&) = delete;

    void open()
    {
        if (isOpen_)
            return;
        isOpen_ = true;
        opened_->release(held_);
    }

private:
    // Shared with the held threads, which may still be leaving acquire() when the gate goes.
    std::shared_ptr<QSemaphore> started_ = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> opened_ = std::make_shared<QSemaphore>();
    int held_;
    bool isOpen_ = false;
};
