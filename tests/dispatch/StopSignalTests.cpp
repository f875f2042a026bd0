/*
 * Checks, in a child process each time, two things about SIGTERM and SIGINT once
 * installSignalHandlers has run. First, a stop signal ends the main loop's waits even while a
 * serial queue stays busy forever. Second, a repeat of the signal kills the process outright.
 * Running each case inside EXPECT_EXIT keeps the leaked queue, the spinning thread and the signals
 * in the child, where the threadsafe death-test style re-runs the test binary because worker
 * threads exist. Both tests run once per signal.
 */
#include "platform/dispatch/DispatchQueue.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <thread>
#include <unistd.h>

using namespace vrax::testing;
using namespace vrax::dispatch;
using namespace std::chrono_literals;

namespace {

class StopSignalTests : public ::testing::TestWithParam<int> { };

// A script that never returns keeps its queue busy for good; the main loop
// must still notice the request to stop.
TEST_P(StopSignalTests, EndTheMainLoopsWaitWhileAQueueNeverFinishes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int signal = GetParam();
    // The child exits with 0 only if runUntil and runUntilIdle both give up, returning false, and
    // stopSignal reports the signal that was sent.
    EXPECT_EXIT(
        {
            installSignalHandlers();
            // Never let go: its thread never ends.
            auto* queue = new std::shared_ptr<DispatchQueue>(DispatchQueue::createSerial("script"));
            std::promise<void> looping;
            std::shared_future<void> loopStarted = looping.get_future().share();
            (*queue)->async([signal, loopStarted] {
                // Sending the signal only once the loop has started waiting means the test covers
                // waking a sleeping loop, not one that has yet to begin.
                loopStarted.wait();
                ::kill(::getpid(), signal);
                for (;;)
                    std::this_thread::yield();
            });
            bool asked = false;
            bool done = runUntil([&] {
                // The signal comes only once the loop waits.
                if (!std::exchange(asked, true))
                    looping.set_value();
                // Returning false keeps runUntil going, so only the stop signal can end it before
                // its 60 seconds.
                return false;
            }, 60s);
            bool idle = runUntilIdle(60s);
            _exit(!done && !idle && stopSignal() == signal ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The first raise is expected only to record the stop request, and exit code 1 means it did not.
// The second raise must kill the child by that same signal, and exit code 2 means it did not.
TEST_P(StopSignalTests, ASecondOneEndsTheProcessAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int signal = GetParam();
    EXPECT_EXIT(
        {
            installSignalHandlers();
            ::raise(signal);
            if (stopSignal() != signal)
                _exit(1);
            ::raise(signal);
            _exit(2);
        },
        ::testing::KilledBySignal(signal), "");
}

// The name generator calls any value other than SIGTERM "SIGINT".
INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTests, ::testing::Values(SIGTERM, SIGINT),
    [](const auto& info) { return info.param == SIGTERM ? "SIGTERM" : "SIGINT"; });

} // namespace
