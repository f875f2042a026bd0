#include "DispatchQueue.h"

#include "ProcessSignals.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <semaphore.h>
#include <thread>
#include <utility>

using vrax::dispatch::ClockMode;

namespace {

using Clock = std::chrono::steady_clock;

std::thread::id& mainThreadId()
{
    static std::thread::id id = std::this_thread::get_id();
    return id;
}
// Fixes the main thread at load time, before main() starts other threads.
[[maybe_unused]] const std::thread::id g_mainThreadAtLoad = mainThreadId();

thread_local std::string t_threadName;

// The process's clock is real time plus what the simulated clock skipped.
// Only the main loop skips, and only forward.
std::atomic<ClockMode> g_clockMode { ClockMode::Simulated };
std::atomic<Clock::rep> g_skipped { 0 };

Clock::duration skipped()
{
    return Clock::duration(g_skipped.load(std::memory_order_acquire));
}

Clock::time_point clockNow()
{
    return Clock::now() + skipped();
}

Clock::time_point deadlineAfter(std::chrono::milliseconds timeout)
{
    auto now = clockNow();
    if (timeout > std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now))
        return Clock::time_point::max();
    return now + timeout;
}

struct Timer {
    // A main-queue timer's task joins the main queue when due; another queue's
    // timer hands its task over to that queue.
    DispatchQueue::Task task;
    bool onMain;
};

// The main queue, its timers, the process's outstanding work and how the main
// thread sleeps. Leaked: a queue thread let go of by its last owner may still
// finish its last task while the process exits.
//
// Other threads wake the main thread only when it sleeps and what it waits for
// can have changed: main-queue work or a timer arrived, the work count reached
// zero (or, on the simulated clock, only timers are left), or a task finished
// while runUntil waits. The main thread sleeps on a semaphore rather than a
// condition variable so that a signal handler can wake it too.
struct Loop {
    Loop() { sem_init(&wake, 0, 0); }

    std::mutex lock;
    std::deque<DispatchQueue::Task> tasks;
    std::multimap<Clock::time_point, Timer> timers;
    bool sleeping = false;
    sem_t wake;

    // The outstanding work in the low bits, and above them how many runUntil
    // calls are waiting. One variable, so that a task finishing and runUntil
    // starting to wait are ordered: either the task sees runUntil waiting, or
    // runUntil sees what the task did.
    static constexpr long watcherUnit = 1L << 40;
    std::atomic<long> work { 0 };
    long outstanding() const { return work.load() & (watcherUnit - 1); }

    std::atomic<long> timerCount { 0 };
    // Tasks finished on other threads while runUntil waited.
    std::atomic<unsigned long> finished { 0 };

    // Called with the lock held: whether to wake the main thread (with
    // wakeMain, once the lock is let go, so that it does not wake up to a
    // taken lock).
    bool takeSleeper() { return std::exchange(sleeping, false); }
    void wakeMain() { sem_post(&wake); }
};

Loop& loop()
{
    static auto* l = new Loop;
    return *l;
}

void workAdded()
{
    loop().work.fetch_add(1);
}

void workFinished()
{
    auto& l = loop();
    long before = l.work.fetch_sub(1);
    // The main thread looks at everything again after each of its own tasks.
    if (isMainThread())
        return;
    long left = (before - 1) & (Loop::watcherUnit - 1);
    bool watched = before >= Loop::watcherUnit;
    bool mayMatter = left == 0 || watched
        || (left == l.timerCount.load() && g_clockMode.load(std::memory_order_relaxed) == ClockMode::Simulated);
    if (!mayMatter)
        return;
    bool wake;
    {
        std::lock_guard guard(l.lock);
        l.finished.fetch_add(1);
        wake = l.takeSleeper();
    }
    if (wake)
        l.wakeMain();
}

// An exception escaping a task is a programming error with no one to catch it:
// the process stops, naming the queue, rather than going on with its work
// half done.
void runTask(DispatchQueue::Task& task, const std::string& queueLabel)
{
    try {
        task();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fatal: uncaught exception in a task on queue '%s': %s\n", queueLabel.c_str(), e.what());
        vrax::dispatch::flushAndAbort();
    } catch (...) {
        std::fprintf(stderr, "fatal: uncaught exception in a task on queue '%s'\n", queueLabel.c_str());
        vrax::dispatch::flushAndAbort();
    }
    // What the task held goes before it counts as finished: letting it go may add work.
    task = nullptr;
    workFinished();
}

// What the main loop waits for besides a task to run.
enum class Wait { ForIdle, ForChange };
enum class Outcome { Ran, Idle, Changed, Deadline, Stopped };

class MainQueue final : public DispatchQueue {
public:
    MainQueue() : DispatchQueue("main", true) { }

    bool isCurrent() const override { return isMainThread(); }

    void enqueue(Task task) override
    {
        auto& l = loop();
        bool wake;
        {
            std::lock_guard guard(l.lock);
            l.tasks.push_back(std::move(task));
            wake = l.takeSleeper();
        }
        if (wake)
            l.wakeMain();
    }

    void addTimer(Clock::time_point when, Timer timer)
    {
        auto& l = loop();
        bool wake;
        {
            std::lock_guard guard(l.lock);
            l.timers.emplace(when, std::move(timer));
            l.timerCount.fetch_add(1);
            wake = l.takeSleeper();
        }
        if (wake)
            l.wakeMain();
    }

    // Runs one task if one is ready; otherwise waits, at most until `deadline`,
    // for one to arrive or for what `wait` names. `seen` is the count of
    // finished tasks `done` was last asked after.
    Outcome runOne(Clock::time_point deadline, Wait wait, unsigned long seen = 0)
    {
        auto& l = loop();
        Task task;
        {
            std::unique_lock guard(l.lock);
            for (;;) {
                if (vrax::dispatch::stopSignal())
                    return Outcome::Stopped;
                auto now = clockNow();
                if (!l.timers.empty() && l.timers.begin()->first <= now) {
                    auto due = l.timers.extract(l.timers.begin());
                    l.timerCount.fetch_sub(1);
                    if (due.mapped().onMain) {
                        // A due timer joins the queue behind what is already there.
                        l.tasks.push_back(std::move(due.mapped().task));
                        continue;
                    }
                    // Handing over may let go of the last reference to its queue,
                    // whose thread may need this lock to finish.
                    guard.unlock();
                    due.mapped().task();
                    due = {};
                    guard.lock();
                    continue;
                }
                if (!l.tasks.empty()) {
                    task = std::move(l.tasks.front());
                    l.tasks.pop_front();
                    break;
                }
                long outstanding = l.outstanding();
                if (wait == Wait::ForIdle && outstanding == 0)
                    return Outcome::Idle;
                if (wait == Wait::ForChange && l.finished.load() != seen)
                    return Outcome::Changed;
                if (now >= deadline)
                    return Outcome::Deadline;
                auto wakeAt = deadline;
                if (!l.timers.empty() && l.timers.begin()->first < wakeAt)
                    wakeAt = l.timers.begin()->first;
                if (!l.timers.empty() && outstanding == l.timerCount.load() && vrax::dispatch::clockMode() == ClockMode::Simulated) {
                    // Nothing runs anywhere and only timers wait: no need to wait with them.
                    g_skipped.fetch_add((wakeAt - now).count(), std::memory_order_acq_rel);
                    continue;
                }
                sleep(guard, wakeAt);
            }
        }
        runTask(task, label());
        return Outcome::Ran;
    }

private:
    static void sleep(std::unique_lock<std::mutex>& guard, Clock::time_point until)
    {
        auto& l = loop();
        l.sleeping = true;
        guard.unlock();
        auto since = (until - skipped()).time_since_epoch();
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
        timespec at { static_cast<time_t>(seconds.count()), static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count()) };
        // steady_clock is CLOCK_MONOTONIC. An interruption only means looking again.
        sem_clockwait(&l.wake, CLOCK_MONOTONIC, &at);
        guard.lock();
        l.sleeping = false;
        // Wakings that came while it was waking up anyway.
        while (sem_trywait(&l.wake) == 0) { }
    }
};

MainQueue& mainQueue()
{
    static auto* queue = new std::shared_ptr<MainQueue>(std::make_shared<MainQueue>());
    return **queue;
}

class SerialQueue final : public DispatchQueue {
public:
    explicit SerialQueue(std::string label)
        : DispatchQueue(std::move(label), false)
        , m_state(std::make_shared<State>())
    {
        // The thread shares the state, not the queue: the last reference to the
        // queue may go away on the queue's own thread.
        m_thread = std::thread([state = m_state, name = this->label()] { run(*state, name); });
    }

    ~SerialQueue() override
    {
        m_state->post([](State& state) { state.stopping = true; });
        if (std::this_thread::get_id() == m_thread.get_id())
            m_thread.detach();
        else
            m_thread.join();
    }

    bool isCurrent() const override { return std::this_thread::get_id() == m_thread.get_id(); }

    void enqueue(Task task) override
    {
        m_state->post([&task](State& state) { state.tasks.push_back(std::move(task)); });
    }

private:
    // The thread sleeps on a semaphore that is posted once for each time it
    // went to sleep, after the lock is let go.
    struct State {
        State() { sem_init(&wake, 0, 0); }
        ~State() { sem_destroy(&wake); }

        template<typename Change>
        void post(Change change)
        {
            bool wakeThread;
            {
                std::lock_guard guard(lock);
                change(*this);
                wakeThread = std::exchange(sleeping, false);
            }
            if (wakeThread)
                sem_post(&wake);
        }

        std::mutex lock;
        std::deque<Task> tasks;
        bool sleeping = false;
        bool stopping = false;
        sem_t wake;
    };

    // Work already queued when the queue goes away still runs: nothing is lost.
    static void run(State& state, std::string name)
    {
        t_threadName = std::move(name);
        vrax::dispatch::prepareThreadForFatalSignals();
        for (;;) {
            Task task;
            {
                std::unique_lock guard(state.lock);
                while (!state.stopping && state.tasks.empty()) {
                    state.sleeping = true;
                    guard.unlock();
                    while (sem_wait(&state.wake) != 0 && errno == EINTR) { }
                    guard.lock();
                }
                if (state.tasks.empty())
                    return;
                task = std::move(state.tasks.front());
                state.tasks.pop_front();
            }
            runTask(task, t_threadName);
        }
    }

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace

std::shared_ptr<DispatchQueue> DispatchQueue::main()
{
    return std::shared_ptr<DispatchQueue>(std::shared_ptr<DispatchQueue>(), &mainQueue());
}

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial(std::string label)
{
    return std::make_shared<SerialQueue>(std::move(label));
}

void DispatchQueue::async(Task task)
{
    workAdded();
    enqueue(std::move(task));
}

void DispatchQueue::asyncAfter(std::chrono::milliseconds delay, Task task)
{
    workAdded();
    auto when = clockNow() + delay;
    if (m_isMain) {
        mainQueue().addTimer(when, { std::move(task), true });
        return;
    }
    // Other queues: the main loop keeps the clock and hands the task over when due.
    auto self = shared_from_this();
    mainQueue().addTimer(when, { [self, task = std::move(task)]() mutable { self->enqueue(std::move(task)); }, false });
}

void callOnMainThread(DispatchQueue::Task task)
{
    DispatchQueue::main()->async(std::move(task));
}

bool isMainThread()
{
    return std::this_thread::get_id() == mainThreadId();
}

void assertIsMainThread(const char* function)
{
    if (!isMainThread()) {
        std::fprintf(stderr, "fatal: %s must be called on the main thread (called on '%s')\n", function,
            currentThreadName().c_str());
        vrax::dispatch::flushAndAbort();
    }
}

std::string currentThreadName()
{
    if (isMainThread())
        return "main";
    return t_threadName.empty() ? "other" : t_threadName;
}

namespace vrax::dispatch {

bool MainLoop::runUntilIdle(std::chrono::milliseconds timeout)
{
    assertIsMainThread();
    auto deadline = deadlineAfter(timeout);
    for (;;) {
        auto outcome = mainQueue().runOne(deadline, Wait::ForIdle);
        if (outcome == Outcome::Idle) {
            flushOutput();
            return true;
        }
        // Checked after every task too: work that keeps coming must not keep the loop past its time.
        if (outcome == Outcome::Stopped || clockNow() >= deadline)
            return false;
    }
}

bool MainLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    assertIsMainThread();
    auto& l = loop();
    l.work.fetch_add(Loop::watcherUnit);
    struct Unwatch {
        Loop& l;
        ~Unwatch() { l.work.fetch_sub(Loop::watcherUnit); }
    } unwatch { l };
    auto deadline = deadlineAfter(timeout);
    for (;;) {
        auto seen = l.finished.load();
        if (done())
            return true;
        auto outcome = mainQueue().runOne(deadline, Wait::ForChange, seen);
        if (outcome == Outcome::Stopped || clockNow() >= deadline)
            return done();
    }
}

long MainLoop::outstandingWork()
{
    return loop().outstanding();
}

void setClockMode(ClockMode mode)
{
    g_clockMode = mode;
}

ClockMode clockMode()
{
    return g_clockMode.load(std::memory_order_relaxed);
}

std::chrono::steady_clock::time_point monotonicNow()
{
    return clockNow();
}

std::chrono::system_clock::time_point wallClockNow()
{
    return std::chrono::system_clock::now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(skipped());
}

sem_t& mainLoopWake()
{
    return loop().wake;
}

void setMainThreadForTesting()
{
    mainThreadId() = std::this_thread::get_id();
}

} // namespace vrax::dispatch
