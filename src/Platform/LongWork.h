#pragma once

#include "Platform/UserFacingError.h"

#include <atomic>

// The program's end stops its long work. A quit (a key, the window closed, a request from the
// system, the session's end) calls stopAll() once the event loop has ended, and a request from the
// system already as it comes; from then on every render, mix, conversion, export and copy stops at
// its next checkpoint, a block of samples or bytes later, by throwing Stopped, and the writers it
// unwinds remove what they wrote. A stop is for the rest of the process: nothing starts such work
// again while it ends.
//
// Small writes that the end itself makes (the settings, the library's index) have no checkpoint:
// they finish as they always do.
namespace LongWork {

class Stopped : public UserFacingErrorBase<Stopped> {
public:
    QString sentence() const override;
};

// Asks every long work to stop. Safe from any thread, also from an exit handler.
void stopAll();
bool stopping();
// Throws Stopped once stopAll() has been called, or once the cancel flag of a Cancel living on
// this thread is set; otherwise costs an atomic load or two. Called between blocks by every loop
// that may run for long.
void checkpoint();

// One piece of work that can be given up on its own (a drag's files): while it lives on a
// thread, every checkpoint there also stops once *flag is set, from any thread. The threads a
// piece of work starts for itself end with it when it stops.
class Cancel {
public:
    explicit Cancel(const std::atomic<bool>* flag);
    ~Cancel();
    Cancel(const Cancel&) = delete;
    Cancel& operator=(const Cancel&) = delete;

private:
    const std::atomic<bool>* previous_;
};

} // namespace LongWork
