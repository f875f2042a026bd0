#pragma once

// Serial work queues. The main queue runs its work in order on the main thread,
// inside the main loop; every other queue owns one thread and runs its work in
// order there. Work may be added from any thread.
//
// The loop knows when the whole process is idle: every queued task, running
// task and pending timer counts as outstanding work until it has finished.
//
// Timers run on the process's clock (see ClockMode): by default a simulated
// one that never waits for a timer while nothing else is left to do.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    using Task = std::function<void()>;

    static std::shared_ptr<DispatchQueue> main();
    static std::shared_ptr<DispatchQueue> createSerial(std::string label);

    virtual ~DispatchQueue() = default;

    const std::string& label() const { return m_label; }
    bool isMain() const { return m_isMain; }

    void async(Task);
    void asyncAfter(std::chrono::milliseconds delay, Task);
    // Whether the calling thread is this queue's thread.
    virtual bool isCurrent() const = 0;

protected:
    DispatchQueue(std::string label, bool isMain) : m_label(std::move(label)), m_isMain(isMain) { }
    virtual void enqueue(Task) = 0;

private:
    std::string m_label;
    bool m_isMain;
};

// Does `work` on `queue`, then `reply` with its result on `replyQueue`.
template<typename Work, typename Reply>
void postTaskAndReplyWithResult(const std::shared_ptr<DispatchQueue>& queue, Work work,
    std::shared_ptr<DispatchQueue> replyQueue, Reply reply)
{
    queue->async([work = std::move(work), replyQueue = std::move(replyQueue), reply = std::move(reply)]() mutable {
        auto result = work();
        replyQueue->async([reply = std::move(reply), result = std::move(result)]() mutable { reply(std::move(result)); });
    });
}

// The one way to run something later on the main thread.
void callOnMainThread(DispatchQueue::Task);

bool isMainThread();
// Aborts with a message when called off the main thread.
void assertIsMainThread(const char* function = __builtin_FUNCTION());

// The name of the calling thread's queue ("main", a queue's label), for traces.
std::string currentThreadName();

namespace vrax::dispatch {

// The main loop. Runs main-queue work on the calling thread, which must be the
// main thread. Every wait returns early once a stop signal arrived.
class MainLoop {
public:
    // Runs until no work is outstanding anywhere in the process. Answers false
    // when `timeout` passed (or a stop signal arrived) first. Each time it finds
    // the process idle, what was written is flushed (see setOutputFlush).
    static bool runUntilIdle(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Runs until `done` answers true or `timeout` passes. `done` is asked at the
    // start and again whenever a task has finished on any queue, so it must
    // change only inside tasks.
    static bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The number of tasks and timers still outstanding in the process.
    static long outstandingWork();
};

// The clock timers, timeouts and NSDate read. Simulated (the default): it runs
// with real time, but when every queue is idle and only timers are pending it
// moves straight to the earliest timer (or to the main loop's deadline, if that
// comes first) instead of waiting for it. What runs, in what order and at what
// clock times is what real time would give, without the wait. Real: it waits.
// The simulated clock starts at the real time at process start.
enum class ClockMode { Simulated, Real };
void setClockMode(ClockMode);
ClockMode clockMode();
// Now, by the process's clock: monotonic, and as a date.
std::chrono::steady_clock::time_point monotonicNow();
std::chrono::system_clock::time_point wallClockNow();

// Makes SIGTERM and SIGINT a request to stop (a second one ends the process at
// once), makes a reader going away a write error rather than a signal
// (SIGPIPE), and on a fatal signal (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL,
// SIGTRAP) flushes what was written, says on stderr why the process ended and
// ends it the default way. Call once, on the main thread, before other threads
// start and before the script engine is first used (it chains to handlers
// installed before it, and replacing its own would break it).
void installSignalHandlers();
// 0, or the number of the first SIGTERM or SIGINT that arrived.
int stopSignal();

// What the trace registers so that nothing written is lost: `flush` runs each
// time the main loop finds the process idle, at exit and before the process
// stops itself on a fatal error; `flushInSignalHandler` runs in a fatal-signal
// handler and may use only async-signal-safe calls.
void setOutputFlush(void (*flush)(), void (*flushInSignalHandler)());
// Flushes what was written, then aborts: for faults no one can catch.
[[noreturn]] void flushAndAbort();

// Makes the calling thread the main thread: for tests whose fixtures run
// elsewhere. The process's first thread is the main thread by default.
void setMainThreadForTesting();

} // namespace vrax::dispatch
