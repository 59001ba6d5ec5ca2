#pragma once

#include <chrono>
#include <functional>
#include <optional>

class QObject;

// The requests to end the program that the system sends (SIGTERM at the end of a session, SIGINT
// for Ctrl+C in a terminal, SIGHUP when the terminal goes): each calls quit on the main thread,
// from the event loop, so the program ends as when the user quits it. A request is taken as
// promptly as a key's quit: the long work is told to stop as it comes (stopWork, from the handler
// itself), and quit comes before whatever the event loop has queued already (the end of a save
// finished meanwhile). Requests before the event loop runs are taken once it does. A hangup the
// program was started to ignore (nohup) stays ignored.
//
// Where the program has not ended some time after a request, a thread of its own, which waits for
// nothing the main thread holds, ends the process: once it has made no progress for a grace time
// (a start stuck in the system, a main thread held by a library that never returns, an end that
// waits for ever), or at the latest an end time after the request. A thread that runs, that waits
// for the processor (runnable on a busy machine) or that waits for the disk is making progress; so
// is a wait that has a bound of its own (BoundedWait) and a write of the user's data under way
// (WriteUnderWay), however slowly the disk takes it. The end time holds for all of them. The
// watcher runs endNow and ends the process with 128 plus the signal's number, as a shell reports a
// process ended by it.
namespace QuitSignals {

// The part of ending that must still run when the main thread cannot: it is called on the
// watching thread while the rest of the process may be anywhere, so it may take no lock that is
// held for long and should allocate nothing. It keeps what it removed from coming back until the
// process ends.
using EndNow = void (*)();

// What a request does at once, in the signal handler: it may do no more than a signal handler may
// (store to a lock-free atomic).
using StopWork = void (*)();

// Installs the handlers and the watching thread: first thing in main, before anything is made on
// disk, so that a request at any moment of the start ends the program.
void install(EndNow endNow, std::chrono::milliseconds grace, std::chrono::milliseconds end, StopWork stopWork = nullptr);

// When the first request came, on the steady clock; none before one came. The end time counts
// from it.
std::optional<std::chrono::steady_clock::time_point> requestedAt();

// Hands the requests to the event loop of context's thread: quit is called there while context
// lives, for a request made before this call too.
void watch(QObject* context, std::function<void()> quit);

// Marks, for as long as it lives, a wait of the end that has a bound of its own (the settings'
// lock another copy holds): the watching thread does not take the time it spends for a stuck end.
// Any thread may hold one.
class BoundedWait {
public:
    BoundedWait();
    ~BoundedWait();
    BoundedWait(const BoundedWait&) = delete;
    BoundedWait& operator=(const BoundedWait&) = delete;
};

// Marks, for as long as it lives, a write of the user's data that has begun (the settings file,
// the library's index): the watching thread lets it finish within the end time, also where the
// disk, or a program tracing this one, holds it longer than the grace time. Any thread may hold
// one.
class WriteUnderWay {
public:
    WriteUnderWay();
    ~WriteUnderWay();
    WriteUnderWay(const WriteUnderWay&) = delete;
    WriteUnderWay& operator=(const WriteUnderWay&) = delete;
};

// What the watching thread found in one grace time of an end: the processor time the process's
// other threads used, the time they waited for the processor, whether one of them was seen
// waiting for the disk, and whether a bounded wait or a write was under way. Public for tests.
struct Activity {
    std::chrono::nanoseconds ran {0};
    std::chrono::nanoseconds waitedForProcessor {0};
    bool waitedForDisk = false;
    bool boundedOrWriting = false;
    // How many looks at the threads there were, and at how many one of them was runnable (the
    // kernel adds up a thread's wait for the processor only once the thread runs again, so a
    // thread held back for the whole grace time shows in its state alone).
    int looks = 0;
    int looksRunnable = 0;
};

// Whether an end that did this within a grace time made progress: it worked or waited for the
// processor for a hundredth of the grace time at least, had a thread runnable at a quarter of the
// looks or more, waited for the disk, or waited within a bound or wrote the user's data.
bool madeProgress(const Activity& activity, std::chrono::milliseconds grace);

} // namespace QuitSignals
