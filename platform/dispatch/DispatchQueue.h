#pragma once

// Serial work queues. The main queue runs its work in order on the main thread,
// inside the main loop; every other queue owns one thread and runs its work in
// order there. Work may be added from any thread.
//
// The loop knows when the whole process is idle: every queued task, running
// task and pending timer counts as outstanding work until it has finished.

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
// main thread.
class MainLoop {
public:
    // Runs until no work is outstanding anywhere in the process. Answers false
    // when `timeout` passed first.
    static bool runUntilIdle(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Runs until `done` answers true (checked after each task) or `timeout` passes.
    static bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The number of tasks and timers still outstanding in the process.
    static long outstandingWork();
};

// Makes the calling thread the main thread: for tests whose fixtures run
// elsewhere. The process's first thread is the main thread by default.
void setMainThreadForTesting();

} // namespace vrax::dispatch
