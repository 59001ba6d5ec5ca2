#include "Platform/QuitSignals.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <mutex>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <thread>
#include <unistd.h>

namespace QuitSignals {

namespace {

constexpr int kRequests[] = {SIGTERM, SIGINT, SIGHUP};

// Written by the handlers, read by the event loop: a handler does no more than write, post and
// store.
int pipeEnds[2] = {-1, -1};
// Posted by the handlers for the watching thread.
sem_t requested;
std::atomic<int> lastRequest = 0;
static_assert(std::atomic<int>::is_always_lock_free, "stored from a signal handler");
// The monotonic clock's time of the first request, in nanoseconds; 0 before one came.
std::atomic<long long> firstRequest = 0;
static_assert(std::atomic<long long>::is_always_lock_free, "stored from a signal handler");
// Called by the handler at each request; set before the handlers are installed.
StopWork stopWorkAtRequest = nullptr;
bool handlersInstalled = false;
// The waits with a bound of their own under way, and how many began in all, so that a wait over
// between two looks of the watching thread still counts.
std::atomic<int> boundedWaits = 0;
std::atomic<unsigned> boundedWaitsBegun = 0;

long long nanoseconds(const timespec& at)
{
    return static_cast<long long>(at.tv_sec) * 1000000000LL + at.tv_nsec;
}

void onSignal(int signal)
{
    const int saved = errno;
    if (stopWorkAtRequest)
        stopWorkAtRequest();
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    long long none = 0;
    firstRequest.compare_exchange_strong(none, nanoseconds(now));
    lastRequest.store(signal, std::memory_order_relaxed);
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(pipeEnds[1], &byte, 1);
    ::sem_post(&requested);
    errno = saved;
}

bool preparePipe()
{
    if (pipeEnds[0] >= 0)
        return true;
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    ::sem_init(&requested, 0, 0);
    return true;
}

void installHandlers()
{
    if (handlersInstalled)
        return;
    handlersInstalled = true;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted calls go on as before: the request is the event loop's (or the watching
    // thread's) to act on, never a failure of whatever call it happened to interrupt.
    action.sa_flags = SA_RESTART;
    for (const int signal : kRequests) {
        // A hangup the program was started to ignore (nohup) stays ignored. Ctrl+C is always
        // taken: a shell script that starts the program in the background ignores it for the
        // program, yet its user expects Ctrl+C to end it.
        struct sigaction current = {};
        if (signal == SIGHUP && ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

// Takes the requests that came, if any came since the last look: each call of quit takes all.
void takeRequests(const std::function<void()>& quit, bool evenWithoutByte)
{
    bool any = false;
    char byte;
    while (::read(pipeEnds[0], &byte, 1) > 0)
        any = true;
    if (any || evenWithoutByte)
        quit();
}

// Where the watching thread posts the first request: an event of high priority, which comes before
// the events the main thread has queued already, where the pipe's turn would come after them.
class Receiver : public QObject {
public:
    static QEvent::Type requestType()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }

    Receiver(QObject* context, std::function<void()> quit);
    ~Receiver() override;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != requestType())
            return QObject::event(e);
        takeRequests(quit_, true);
        return true;
    }

private:
    std::function<void()> quit_;
};

// The receiver of the main thread while it lives; the watching thread posts to it holding the
// mutex, which the main thread holds only to set and clear it.
std::mutex receiverMutex;
Receiver* receiver = nullptr;

Receiver::Receiver(QObject* context, std::function<void()> quit)
    : QObject(context)
    , quit_(std::move(quit))
{
    const std::lock_guard lock(receiverMutex);
    receiver = this;
}

Receiver::~Receiver()
{
    const std::lock_guard lock(receiverMutex);
    if (receiver == this)
        receiver = nullptr;
}

timespec fromNanoseconds(long long at)
{
    return timespec{time_t(at / 1000000000LL), long(at % 1000000000LL)};
}

// The monotonic clock's time span after at.
timespec after(const timespec& from, std::chrono::milliseconds span)
{
    timespec at = from;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
    at.tv_sec += time_t(seconds.count());
    at.tv_nsec += long(std::chrono::nanoseconds(span - seconds).count());
    if (at.tv_nsec >= 1000000000L) {
        at.tv_sec += 1;
        at.tv_nsec -= 1000000000L;
    }
    return at;
}

// The monotonic clock's time span after now.
timespec after(std::chrono::milliseconds span)
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return after(now, span);
}

// The processor time the whole process has used.
std::chrono::nanoseconds processTime()
{
    timespec used {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

// The watching thread. After the first request, looks at the process every grace time: one that
// has used next to no processor time meanwhile waits for something that does not come (a start
// stuck in the system, an end that waits for ever) and is ended here. One that works (a slow start
// on a loaded machine, a save the end waits for) or waits within a bound of its own (BoundedWait)
// is given up to the end time from the request.
void watchRequests(EndNow endNow, std::chrono::milliseconds grace, std::chrono::milliseconds end)
{
    while (::sem_wait(&requested) != 0) {
    }
    {
        const std::lock_guard lock(receiverMutex);
        if (receiver)
            QCoreApplication::postEvent(receiver, new QEvent(Receiver::requestType()), Qt::HighEventPriority);
    }
    const timespec last = after(fromNanoseconds(firstRequest.load()), end);
    for (;;) {
        const std::chrono::nanoseconds before = processTime();
        const unsigned begun = boundedWaitsBegun.load();
        // A wait under way as the look begins counts too where it ends meanwhile.
        const bool boundedAtFirst = boundedWaits.load() > 0;
        timespec next = after(grace);
        if (next.tv_sec > last.tv_sec || (next.tv_sec == last.tv_sec && next.tv_nsec > last.tv_nsec))
            next = last;
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
        const bool waitedWithinABound = boundedAtFirst || boundedWaits.load() > 0 || boundedWaitsBegun.load() != begun;
        if ((!waitedWithinABound && processTime() - before < grace / 100)
            || (next.tv_sec == last.tv_sec && next.tv_nsec == last.tv_nsec))
            break;
    }
    if (endNow)
        endNow();
    ::_exit(128 + lastRequest.load(std::memory_order_relaxed));
}

} // namespace

void install(EndNow endNow, std::chrono::milliseconds grace, std::chrono::milliseconds end, StopWork stopWork)
{
    if (handlersInstalled || !preparePipe())
        return;
    stopWorkAtRequest = stopWork;
    // The watching thread takes no request itself (they are blocked there), so its waits are
    // never cut short by one.
    sigset_t requests, previous;
    sigemptyset(&requests);
    for (const int signal : kRequests)
        sigaddset(&requests, signal);
    ::pthread_sigmask(SIG_BLOCK, &requests, &previous);
    try {
        std::thread(watchRequests, endNow, grace, end).detach();
    } catch (const std::system_error&) {
        // Without it, requests are still taken by the event loop.
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    installHandlers();
}

BoundedWait::BoundedWait()
{
    ++boundedWaits;
    ++boundedWaitsBegun;
}

BoundedWait::~BoundedWait()
{
    --boundedWaits;
}

std::optional<std::chrono::steady_clock::time_point> requestedAt()
{
    const long long at = firstRequest.load();
    if (at == 0)
        return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(at));
}

void watch(QObject* context, std::function<void()> quit)
{
    if (!preparePipe())
        return;
    // The pipe takes every request the watching thread does not post: those before this call,
    // and those after the first.
    auto* notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [quit] { takeRequests(quit, false); });
    new Receiver(context, std::move(quit));
    installHandlers();
}

} // namespace QuitSignals
