#include "DispatchQueue.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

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

// Outstanding work across the process, and the condition the main loop waits on.
struct Activity {
    std::mutex lock;
    std::condition_variable changed;
    long outstanding = 0;
};
// Leaked: a queue thread let go of by its last owner may still finish its
// last task while the process exits.
Activity& activity()
{
    static auto* a = new Activity;
    return *a;
}
void workAdded()
{
    auto& a = activity();
    std::lock_guard guard(a.lock);
    ++a.outstanding;
}
void workFinished()
{
    auto& a = activity();
    {
        std::lock_guard guard(a.lock);
        --a.outstanding;
    }
    a.changed.notify_all();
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
        std::abort();
    } catch (...) {
        std::fprintf(stderr, "fatal: uncaught exception in a task on queue '%s'\n", queueLabel.c_str());
        std::abort();
    }
    task = nullptr;
    workFinished();
}

class MainQueue final : public DispatchQueue {
public:
    MainQueue() : DispatchQueue("main", true) { }

    bool isCurrent() const override { return isMainThread(); }

    void enqueue(Task task) override
    {
        auto& a = activity();
        {
            std::lock_guard guard(a.lock);
            m_tasks.push_back(std::move(task));
        }
        a.changed.notify_all();
    }

    void addTimer(Clock::time_point when, Task task)
    {
        auto& a = activity();
        {
            std::lock_guard guard(a.lock);
            m_timers.emplace(when, std::move(task));
        }
        a.changed.notify_all();
    }

    // Runs one task if one is ready; otherwise waits (at most until `deadline`)
    // for work to arrive. Answers whether a task ran.
    bool runOne(Clock::time_point deadline, bool& idle, bool returnWhenIdle = true)
    {
        auto& a = activity();
        Task task;
        {
            std::unique_lock guard(a.lock);
            for (;;) {
                auto now = Clock::now();
                if (!m_timers.empty() && m_timers.begin()->first <= now) {
                    // A due timer joins the queue behind what is already there.
                    m_tasks.push_back(std::move(m_timers.begin()->second));
                    m_timers.erase(m_timers.begin());
                    continue;
                }
                if (!m_tasks.empty()) {
                    task = std::move(m_tasks.front());
                    m_tasks.pop_front();
                    break;
                }
                idle = a.outstanding == 0;
                if ((idle && returnWhenIdle) || now >= deadline)
                    return false;
                auto wakeAt = deadline;
                if (!m_timers.empty() && m_timers.begin()->first < wakeAt)
                    wakeAt = m_timers.begin()->first;
                a.changed.wait_until(guard, wakeAt);
            }
        }
        idle = false;
        runTask(task, label());
        return true;
    }

private:
    std::deque<Task> m_tasks;
    std::multimap<Clock::time_point, Task> m_timers;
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
        {
            std::lock_guard guard(m_state->lock);
            m_state->stopping = true;
        }
        m_state->wake.notify_all();
        if (std::this_thread::get_id() == m_thread.get_id())
            m_thread.detach();
        else
            m_thread.join();
    }

    bool isCurrent() const override { return std::this_thread::get_id() == m_thread.get_id(); }

    void enqueue(Task task) override
    {
        {
            std::lock_guard guard(m_state->lock);
            m_state->tasks.push_back(std::move(task));
        }
        m_state->wake.notify_one();
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable wake;
        std::deque<Task> tasks;
        bool stopping = false;
    };

    // Work already queued when the queue goes away still runs: nothing is lost.
    static void run(State& state, std::string name)
    {
        t_threadName = std::move(name);
        for (;;) {
            Task task;
            {
                std::unique_lock guard(state.lock);
                state.wake.wait(guard, [&] { return state.stopping || !state.tasks.empty(); });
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
    if (m_isMain) {
        mainQueue().addTimer(Clock::now() + delay, std::move(task));
        return;
    }
    // Other queues: the main loop keeps the clock and hands the task over when due.
    // The timer and the task it hands on finish separately, so both count.
    workAdded();
    auto self = shared_from_this();
    mainQueue().addTimer(Clock::now() + delay, [self, task = std::move(task)]() mutable { self->enqueue(std::move(task)); });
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
        std::abort();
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
    auto deadline = Clock::now() + timeout;
    for (;;) {
        bool idle = false;
        bool ran = mainQueue().runOne(deadline, idle);
        if (!ran && idle)
            return true;
        // Checked after every task too: work that keeps coming must not keep the loop past its time.
        if (Clock::now() >= deadline)
            return false;
    }
}

bool MainLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    assertIsMainThread();
    auto deadline = Clock::now() + timeout;
    while (!done()) {
        bool idle = false;
        // Wake up now and then: `done` may turn true from another thread.
        auto slice = std::min(deadline, Clock::now() + std::chrono::milliseconds(5));
        mainQueue().runOne(slice, idle, false);
        if (Clock::now() >= deadline)
            return done();
    }
    return true;
}

long MainLoop::outstandingWork()
{
    auto& a = activity();
    std::lock_guard guard(a.lock);
    return a.outstanding;
}

void setMainThreadForTesting()
{
    mainThreadId() = std::this_thread::get_id();
}

} // namespace vrax::dispatch
