#include "Platform/QuitSignals.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <mutex>
#include <fcntl.h>
#include <cstring>
#include <pthread.h>
#include <semaphore.h>
#include <sys/syscall.h>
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
// The same for the writes of the user's data under way.
std::atomic<int> writes = 0;
std::atomic<unsigned> writesBegun = 0;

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

// The processor time the calling thread has used.
std::chrono::nanoseconds threadTime()
{
    timespec used {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

// What the kernel says of one thread of the process at one look: the time it has waited for the
// processor so far, and whether it waits for the disk now.
struct ThreadLook {
    long tid = 0;
    long long waited = 0;
    bool inDisk = false;
    bool runnable = false;
};

// The threads the watcher looks at; a process with more is judged by the first this many.
constexpr int kThreadsLooked = 1024;

// Reads a small file of /proc under folder into buffer, zero-terminated; the length, or -1.
long readSmall(int folder, const char* name, char* buffer, size_t size)
{
    const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    long length = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer + length, size - 1 - size_t(length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        length += n;
        if (size_t(length) >= size - 1)
            break;
    }
    ::close(fd);
    buffer[length] = '\0';
    return length;
}

// "<tid>/<leaf>" into path, which holds 64 bytes.
void threadFile(char* path, long tid, const char* leaf)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + tid % 10);
        tid /= 10;
    } while (tid > 0 && n < int(sizeof digits));
    int at = 0;
    while (n > 0)
        path[at++] = digits[--n];
    path[at++] = '/';
    for (const char* c = leaf; *c && at < 63; ++c)
        path[at++] = *c;
    path[at] = '\0';
}

// Looks at every thread of the process but the calling one, with system calls alone (the watcher
// allocates nothing: the main thread may be stuck anywhere). The count of threads read into looks,
// or -1 where /proc cannot be read.
int lookAtThreads(ThreadLook* looks, int capacity)
{
    const int tasks = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks < 0)
        return -1;
    const long self = ::syscall(SYS_gettid);
    int count = 0;
    alignas(8) char entries[4096];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, tasks, entries, sizeof entries);
        if (n <= 0)
            break;
        for (long at = 0; at < n;) {
            // A linux_dirent64: inode (8 bytes), offset (8), record length (2), type (1), name.
            unsigned short length = 0;
            std::memcpy(&length, entries + at + 16, sizeof length);
            const char* name = entries + at + 19;
            at += length;
            long tid = 0;
            bool number = *name != '\0';
            for (const char* c = name; *c; ++c) {
                if (*c < '0' || *c > '9') {
                    number = false;
                    break;
                }
                tid = tid * 10 + (*c - '0');
            }
            if (!number || tid == self || count >= capacity)
                continue;
            char path[64];
            char text[512];
            ThreadLook look;
            look.tid = tid;
            // "<run> <waited> <slices>", in nanoseconds.
            threadFile(path, tid, "schedstat");
            if (readSmall(tasks, path, text, sizeof text) > 0) {
                const char* c = text;
                while (*c && *c != ' ')
                    ++c;
                while (*c == ' ')
                    ++c;
                for (; *c >= '0' && *c <= '9'; ++c)
                    look.waited = look.waited * 10 + (*c - '0');
            }
            // "<tid> (<name>) <state> ...": the name may hold anything, so the state is read after
            // its last parenthesis.
            threadFile(path, tid, "stat");
            if (readSmall(tasks, path, text, sizeof text) > 0) {
                const char* close = std::strrchr(text, ')');
                look.inDisk = close && close[1] == ' ' && close[2] == 'D';
                look.runnable = close && close[1] == ' ' && close[2] == 'R';
            }
            looks[count++] = look;
        }
    }
    ::close(tasks);
    return count;
}

// The watcher's record of the threads between two looks.
ThreadLook earlierLooks[kThreadsLooked];
ThreadLook laterLooks[kThreadsLooked];

// Watches the process for one grace time (or until until, where that comes first) and says what
// it did: the threads are looked at every few hundred milliseconds, so that a thread seen waiting
// for the disk counts, and the time each waited for the processor is summed look by look (a
// thread that ends meanwhile keeps what it waited until its last look).
Activity watchFor(std::chrono::milliseconds grace, const timespec& until, bool& reachedUntil)
{
    Activity activity;
    const std::chrono::nanoseconds processBefore = processTime();
    const std::chrono::nanoseconds ownBefore = threadTime();
    const unsigned boundedBegun = boundedWaitsBegun.load();
    const unsigned writesBegunBefore = writesBegun.load();
    // A wait or a write under way as the look begins counts too where it ends meanwhile.
    activity.boundedOrWriting = boundedWaits.load() > 0 || writes.load() > 0;

    int earlier = lookAtThreads(earlierLooks, kThreadsLooked);
    timespec end = after(grace);
    reachedUntil = end.tv_sec > until.tv_sec || (end.tv_sec == until.tv_sec && end.tv_nsec >= until.tv_nsec);
    if (reachedUntil)
        end = until;
    constexpr auto kLookEvery = std::chrono::milliseconds(250);
    for (;;) {
        timespec next = after(kLookEvery);
        const bool last = next.tv_sec > end.tv_sec || (next.tv_sec == end.tv_sec && next.tv_nsec >= end.tv_nsec);
        if (last)
            next = end;
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
        activity.boundedOrWriting = activity.boundedOrWriting || boundedWaits.load() > 0 || writes.load() > 0;
        const int later = lookAtThreads(laterLooks, kThreadsLooked);
        if (later >= 0) {
            ++activity.looks;
            bool runnable = false;
            for (int i = 0; i < later; ++i) {
                const ThreadLook& now = laterLooks[i];
                activity.waitedForDisk = activity.waitedForDisk || now.inDisk;
                runnable = runnable || now.runnable;
                long long before = 0;
                for (int j = 0; j < std::max(earlier, 0); ++j) {
                    if (earlierLooks[j].tid == now.tid) {
                        before = earlierLooks[j].waited;
                        break;
                    }
                }
                if (now.waited > before)
                    activity.waitedForProcessor += std::chrono::nanoseconds(now.waited - before);
            }
            if (runnable)
                ++activity.looksRunnable;
            std::memcpy(static_cast<void*>(earlierLooks), laterLooks, sizeof(ThreadLook) * size_t(later));
            earlier = later;
        }
        if (last)
            break;
    }
    activity.boundedOrWriting = activity.boundedOrWriting || boundedWaitsBegun.load() != boundedBegun ||
                                writesBegun.load() != writesBegunBefore;
    // The watcher's own looks are not the process's progress.
    activity.ran = (processTime() - processBefore) - (threadTime() - ownBefore);
    return activity;
}

// The watching thread. After the first request, watches the process a grace time at a time: one
// that made no progress meanwhile waits for something that does not come (a start stuck in the
// system, an end that waits for ever) and is ended here. One that works or waits for the
// processor (a slow start or end on a loaded machine), waits for the disk, writes the user's data
// or waits within a bound of its own is given up to the end time from the request.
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
    bool reachedLast = false;
    for (;;) {
        const Activity activity = watchFor(grace, last, reachedLast);
        if (reachedLast || !madeProgress(activity, grace))
            break;
    }
    // Said on standard error, so that whoever reads it knows which bound ended the process.
    static const char stuck[] = "vantorell: the end made no progress for a grace time; it is cut short\n";
    static const char tooLong[] = "vantorell: the end did not finish within its end time; it is cut short\n";
    if (reachedLast)
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, tooLong, sizeof tooLong - 1);
    else
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, stuck, sizeof stuck - 1);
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

WriteUnderWay::WriteUnderWay()
{
    ++writes;
    ++writesBegun;
}

WriteUnderWay::~WriteUnderWay()
{
    --writes;
}

bool madeProgress(const Activity& activity, std::chrono::milliseconds grace)
{
    return activity.boundedOrWriting || activity.waitedForDisk || activity.ran + activity.waitedForProcessor >= grace / 100
        || (activity.looks > 0 && activity.looksRunnable * 4 >= activity.looks);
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
