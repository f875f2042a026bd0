#include "platform/dispatch/DispatchQueue.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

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
// them; the order between two queues' threads is the scheduler's. The later
// timer is set first, a second ahead: no pause of a loaded machine between
// the two calls comes near that.
TEST(DispatchQueueTests, TimersCountAsWorkAndFireInDueOrder)
{
    std::vector<std::string> onMain, onWorker;
    auto queue = DispatchQueue::createSerial("worker");
    DispatchQueue::main()->asyncAfter(std::chrono::milliseconds(1010), [&] { onMain.push_back("late"); });
    DispatchQueue::main()->asyncAfter(std::chrono::milliseconds(10), [&] { onMain.push_back("early"); });
    queue->asyncAfter(std::chrono::milliseconds(1005), [&] { onWorker.push_back("late"); });
    queue->asyncAfter(std::chrono::milliseconds(5), [&] { onWorker.push_back("early"); });
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(onMain, (std::vector<std::string> { "early", "late" }));
    EXPECT_EQ(onWorker, (std::vector<std::string> { "early", "late" })) << "idle waits for the worker's timers too";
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

TEST(DispatchQueueTests, RunUntilSeesAFlagSetOnAnotherThreadWhileIdle)
{
    std::atomic<bool> done { false };
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        done = true;
    });
    EXPECT_TRUE(runUntil([&] { return done.load(); }));
    setter.join();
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
