#pragma once

#include "Platform/UserFacingError.h"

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
// Throws Stopped once stopAll() has been called; otherwise costs an atomic load. Called between
// blocks by every loop that may run for long.
void checkpoint();

} // namespace LongWork
