#pragma once

#include <QElapsedTimer>
#include <QTest>

#include <functional>

// Polls done until it says true or ms have passed, letting the event loop run between polls, and
// returns what the last poll said: the answer that ended the wait, never a poll made afterwards
// (a condition that compares two pictures can be true once and false the next time it is asked).
// The bound is for a stuck program, never for a slow machine.
inline bool waitUntil(const std::function<bool()>& done, int ms, int pollMs = 20)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (done())
            return true;
        if (clock.elapsed() >= ms)
            return false;
        QTest::qWait(pollMs);
    }
}
