/*
 * Tests how the dispatch loop's simulated clock moves. When only a timer is left, the loop jumps
 * the monotonic clock, and the dates that follow it, to the timer's time without waiting that long
 * in real time. While a queue is still busy, the clock does not jump. A loop deadline before the
 * timer moves the clock to the deadline and ends the loop unfinished. RealClockTests switches to
 * real time and back, and checks that timers then wait their full delay.
 */
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSDate.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace vrax::testing;
using namespace vrax::dispatch;
using namespace std::chrono_literals;

namespace {

using RealClock = std::chrono::steady_clock;

// Long enough that a clock that waits for it fails the test (see
// `notWaitedFor`) well before the test's own time runs out.
constexpr auto longDelay = 90s;
// Half of longDelay, so any real wait for the timer exceeds it.
constexpr auto notWaitedFor = 45s;

double secondsSince1970() { return NSDate::date()->timeIntervalSince1970(); }

enum class Run { UntilIdle, UntilDone };

class SimulatedClockTimerTests : public ::testing::TestWithParam<Run> { };

TEST_P(SimulatedClockTimerTests, ATimerWithNothingElseToDoFiresAtItsTimeWithoutTheWait)
{
    ASSERT_EQ(clockMode(), ClockMode::Simulated);
    auto realStart = RealClock::now();
    auto clockStart = monotonicNow();
    double dateStart = secondsSince1970();
    bool fired = false;
    RealClock::duration clockWhenFired {};
    double dateWhenFired = 0;
    DispatchQueue::main()->asyncAfter(longDelay, [&] {
        fired = true;
        clockWhenFired = monotonicNow() - clockStart;
        dateWhenFired = secondsSince1970();
    });
    // Both loop kinds run this test, one per parameter.
    if (GetParam() == Run::UntilIdle)
        ASSERT_TRUE(runUntilIdle(longDelay + 10s));
    else
        ASSERT_TRUE(runUntil([&] { return fired; }, longDelay + 10s));
    EXPECT_LT(RealClock::now() - realStart, notWaitedFor) << "the loop waited for the timer";
    // The timer's duration is the same on the clock, and dates follow the clock.
    EXPECT_GE(clockWhenFired, longDelay);
    // 90 simulated seconds must also show as at least 90 seconds between the two dates.
    EXPECT_GE(dateWhenFired - dateStart, std::chrono::duration<double>(longDelay).count());
}

INSTANTIATE_TEST_SUITE_P(Loops, SimulatedClockTimerTests, ::testing::Values(Run::UntilIdle, Run::UntilDone),
    [](const auto& info) { return info.param == Run::UntilIdle ? "RunUntilIdle" : "RunUntil"; });

// A queue still working may yet add work that comes before the timer: the
// clock moves on only when nothing but timers is left.
TEST(SimulatedClockTests, TheClockDoesNotSkipWhileAQueueIsBusy)
{
    auto queue = DispatchQueue::createSerial("worker");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The worker stays busy until the promise is set, while the main-queue timer is pending.
    queue->async([released] { released.wait(); });
    bool fired = false;
    DispatchQueue::main()->asyncAfter(longDelay, [&] { fired = true; });

    // The busy worker keeps the loop from becoming idle within 200ms, and the clock must not jump
    // to the timer.
    EXPECT_FALSE(runUntilIdle(200ms));
    EXPECT_FALSE(fired);

    release.set_value();
    auto realStart = RealClock::now();
    // Once released, only the timer remains, so the clock may jump and the timer fires with little
    // real wait.
    ASSERT_TRUE(runUntilIdle(longDelay + 10s));
    EXPECT_TRUE(fired);
    EXPECT_LT(RealClock::now() - realStart, notWaitedFor) << "the loop was not woken when only the timer was left";
}

TEST(SimulatedClockTests, ALoopDeadlineBeforeTheTimerEndsTheLoopAsRealTimeWould)
{
    bool fired = false;
    DispatchQueue::main()->asyncAfter(longDelay, [&] { fired = true; });
    auto clockStart = monotonicNow();
    auto realStart = RealClock::now();
    // The 30s deadline passes on the simulated clock before the 90s timer, so the loop returns
    // false. The clock has moved at least 30s, but little real time has passed.
    EXPECT_FALSE(runUntilIdle(30s));
    EXPECT_FALSE(fired);
    EXPECT_GE(monotonicNow() - clockStart, 30s);
    EXPECT_LT(RealClock::now() - realStart, notWaitedFor) << "the loop waited for its deadline";
    // The remaining 60s are reached within this second run, so the timer fires.
    ASSERT_TRUE(runUntilIdle(longDelay));
    EXPECT_TRUE(fired);
}

class RealClockTests : public ::testing::Test {
protected:
    void SetUp() override { setClockMode(ClockMode::Real); }
    // Restores simulated mode so later tests start from it.
    void TearDown() override { setClockMode(ClockMode::Simulated); }
};

TEST_F(RealClockTests, TimersWaitTheirTime)
{
    ASSERT_EQ(clockMode(), ClockMode::Real);
    auto realStart = RealClock::now();
    bool fired = false;
    DispatchQueue::main()->asyncAfter(50ms, [&] { fired = true; });
    ASSERT_TRUE(runUntilIdle());
    EXPECT_TRUE(fired);
    // In real mode the 50ms delay is actually waited out.
    EXPECT_GE(RealClock::now() - realStart, 50ms);
}

} // namespace
