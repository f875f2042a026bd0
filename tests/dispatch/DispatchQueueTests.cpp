#include "platform/dispatch/DispatchQueue.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

using namespace vrax::testing;
using vrax::dispatch::MainLoop;

namespace {

TEST(DispatchQueueTests, MainQueueRunsWorkFromAnyThreadInOrderOnTheMainThread)
{
    std::vector<int> order;
    bool allOnMain = true;
    std::thread other([&] {
        for (int i = 0; i < 50; ++i)
            callOnMainThread([&, i] {
                allOnMain = allOnMain && isMainThread();
                order.push_back(i);
            });
    });
    other.join();
    ASSERT_TRUE(runUntilIdle());
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_TRUE(allOnMain);
}

TEST(DispatchQueueTests, SerialQueueRunsInOrderOnItsOwnThreadAndIdleWaitsForItsReply)
{
    auto queue = DispatchQueue::createSerial("worker");
    std::vector<int> order;
    std::atomic<bool> offMain { true };
    for (int i = 0; i < 20; ++i)
        queue->async([&, i] {
            offMain = offMain && !isMainThread() && currentThreadName() == "worker";
            order.push_back(i);
        });
    bool replied = false;
    postTaskAndReplyWithResult(queue, [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return 7;
    }, DispatchQueue::main(), [&](int value) { replied = value == 7 && isMainThread(); });
    ASSERT_TRUE(runUntilIdle());
    EXPECT_TRUE(replied);
    EXPECT_TRUE(offMain);
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(order[i], i);
}

// Each queue fires its timers in due order however late its thread gets to
// them, never before their delay; the order between two queues' threads is
// the scheduler's. The later timer is set first, a second ahead: no pause of
// a loaded machine between the two calls comes near that.
TEST(DispatchQueueTests, TimersCountAsWorkAndFireInDueOrderNoEarlierThanTheirDelay)
{
    using namespace std::chrono_literals;
    using Fired = std::vector<std::pair<std::string, std::chrono::steady_clock::duration>>;
    Fired onMain, onWorker;
    auto start = vrax::dispatch::monotonicNow();
    auto note = [start](Fired& fired, const char* name) { fired.emplace_back(name, vrax::dispatch::monotonicNow() - start); };
    auto queue = DispatchQueue::createSerial("worker");
    DispatchQueue::main()->asyncAfter(1010ms, [&] { note(onMain, "late"); });
    DispatchQueue::main()->asyncAfter(10ms, [&] { note(onMain, "early"); });
    queue->asyncAfter(1005ms, [&] { note(onWorker, "late"); });
    queue->asyncAfter(5ms, [&] { note(onWorker, "early"); });
    EXPECT_EQ(MainLoop::outstandingWork(), 4);
    ASSERT_TRUE(runUntilIdle());
    ASSERT_EQ(onMain.size(), 2u);
    ASSERT_EQ(onWorker.size(), 2u) << "idle waits for the worker's timers too";
    EXPECT_EQ(onMain[0].first, "early");
    EXPECT_EQ(onWorker[0].first, "early");
    EXPECT_GE(onMain[0].second, 10ms);
    EXPECT_GE(onMain[1].second, 1010ms);
    EXPECT_GE(onWorker[0].second, 5ms);
    EXPECT_GE(onWorker[1].second, 1005ms);
    EXPECT_EQ(MainLoop::outstandingWork(), 0);
}

TEST(DispatchQueueTests, WorkQueuedWhenAQueueGoesAwayStillRuns)
{
    std::atomic<int> ran { 0 };
    {
        auto queue = DispatchQueue::createSerial("short-lived");
        for (int i = 0; i < 10; ++i)
            queue->async([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++ran;
            });
    }
    EXPECT_EQ(ran, 10);
    EXPECT_TRUE(runUntilIdle());
}

// Work that keeps arriving must not keep the loop past its time: a scenario
// that never settles ends as "busy" instead of hanging.
TEST(DispatchQueueTests, RunUntilIdleGivesUpWhenWorkKeepsComing)
{
    std::atomic<bool> keepGoing { true };
    std::function<void()> repost = [&] {
        if (keepGoing)
            callOnMainThread(repost);
    };
    callOnMainThread(repost);
    EXPECT_FALSE(runUntilIdle(std::chrono::milliseconds(50)));
    keepGoing = false;
    EXPECT_TRUE(runUntilIdle());
}

// runUntil sleeps until something can have changed; a task finishing on
// another queue is such a moment, with no main-queue work to wake it.
TEST(DispatchQueueTests, RunUntilWakesWhenATaskOnAnotherQueueFinishes)
{
    auto queue = DispatchQueue::createSerial("worker");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> done { false };
    queue->async([&done, released] {
        released.wait();
        done = true;
    });
    bool asked = false;
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(runUntil([&] {
        // The worker finishes only once the loop is waiting on it.
        if (!std::exchange(asked, true))
            release.set_value();
        return done.load();
    }, std::chrono::seconds(60)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << "runUntil slept on after the task finished";
    EXPECT_TRUE(runUntilIdle());
}

using DispatchQueueDeathTests = ::testing::Test;

TEST(DispatchQueueDeathTests, AnExceptionEscapingATaskStopsTheProcessNamingTheQueue)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            callOnMainThread([] { throw std::runtime_error("lost work"); });
            runUntilIdle();
        },
        "uncaught exception in a task on queue 'main': lost work");
    EXPECT_DEATH(
        {
            auto queue = DispatchQueue::createSerial("worker");
            queue->async([] { throw 42; });
            runUntilIdle();
        },
        "uncaught exception in a task on queue 'worker'");
}

TEST(DispatchQueueDeathTests, MainThreadOnlyCodeRefusesOtherThreads)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::thread other([] { assertIsMainThread("someMainThreadOnlyFunction"); });
            other.join();
        },
        "someMainThreadOnlyFunction must be called on the main thread");
}

} // namespace
