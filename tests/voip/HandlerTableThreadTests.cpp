// Run under ThreadSanitizer by scripts/test.sh: the handler table is used from
// the main thread (pushes) and from the relay's queue (scripts' reports) at once.

#include "tests/support/VoipFixture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vrax::testing;

namespace {

class HandlerTableThreadTests : public VoipFixture { };

// Stores 2000 handlers under distinct uuids on the main thread while the relay queue reports each
// uuid in order, so stores and reports overlap; each handler must run exactly once and no entry
// may remain.
TEST_F(HandlerTableThreadTests, StoresAndReportsFromTwoThreadsAtOnceRunEachHandlerOnce)
{
    constexpr int calls = 2000;
    auto uuidOf = [](int i) { return "call-" + std::to_string(i); };
    // The handlers own the counters through the shared_ptr they capture, so the counters stay
    // valid whenever the handlers run; each slot is atomic.
    auto runs = std::make_shared<std::vector<std::atomic<int>>>(calls);

    std::atomic<int> reported { 0 };
    // The reporter captures locals by reference; the runUntil below keeps them alive until every
    // report is counted.
    VoipPushRelay::relayQueue()->async([&] {
        for (int i = 0; i < calls; ++i) {
            // The push for this call may not have been stored yet.
            while (!VoipPushRelay::callHandled(uuidOf(i)))
                std::this_thread::yield();
            ++reported;
        }
    });
    for (int i = 0; i < calls; ++i) {
        ScriptValue key(uuidOf(i));
        VoipPushRelay::storeCompletionHandler(&key, [runs, i] { ++(*runs)[i]; });
    }

    // Waits until all reports are counted, then drains the remaining main-thread work so posted
    // handlers have run before their counts are read.
    ASSERT_TRUE(runUntil([&] { return reported == calls; }));
    ASSERT_TRUE(runUntilIdle());
    for (int i = 0; i < calls; ++i)
        ASSERT_EQ((*runs)[i], 1) << uuidOf(i);
    // Each successful report removed its entry, so nothing remains once every uuid has been
    // reported.
    EXPECT_TRUE(VoipPushRelay::storedUuidsForTesting().empty());
}

// Keeps replacing the handler under one uuid while the relay queue reports that uuid in a loop; a
// replaced handler must never run, and each report that finds a handler runs that handler once.
TEST_F(HandlerTableThreadTests, ReplacingWhileReportingRunsAtMostOneHandlerPerStore)
{
    constexpr int rounds = 2000;
    const ScriptValue key(uuid);
    std::atomic<int> ran { 0 };
    std::atomic<bool> done { false };
    std::atomic<int> found { 0 };
    VoipPushRelay::relayQueue()->async([&] {
        while (!done)
            found += VoipPushRelay::callHandled(uuid) ? 1 : 0;
    });
    for (int i = 0; i < rounds; ++i)
        VoipPushRelay::storeCompletionHandler(&key, [&] { ++ran; });
    // The reporter stops the next time it reads done.
    done = true;
    ASSERT_TRUE(runUntilIdle());
    // At most the last stored handler can still be waiting here, because every store uses the same
    // uuid.
    int left = static_cast<int>(VoipPushRelay::storedUuidsForTesting().size());
    EXPECT_EQ(ran, found) << "every handler found by a report runs, once";
    // Each store adds one handler, which is later run, replaced or left, so runs plus leftovers
    // cannot exceed the stores; for example, 700 found and 1 left gives 701, which is at most
    // 2000.
    EXPECT_LE(found + left, rounds);
}

} // namespace
