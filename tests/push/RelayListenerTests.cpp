// The relay's events against the real script host: what waits and what is sent
// as scripts start and stop listening.

#include "tests/scenes/ShellTestSupport.h"

#include "platform/script/ScriptRuntime.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace vrax;
using namespace vrax::testing;

namespace {

// Fixture that adds three things to the shell test: a way to run script source after the bundle, a
// hold on the script queue, and a shorthand for an end-call VoIP push.
class RelayListenerTests : public ShellTest {
protected:
    // Hands the source to the bridge to evaluate after the bundle. A thrown script error is
    // reported with ADD_FAILURE, which marks the test failed but lets it go on running.
    void evaluate(const std::string& source)
    {
        // The lambda captures source by value, so the text does not depend on the caller's string
        // still being alive when the runtime gets to it.
        appDelegate->bridge()->runAfterBundle([source](script::ScriptRuntime& runtime) {
            if (auto error = runtime.evaluate(source, "test"))
                ADD_FAILURE() << "script threw: " << *error;
        });
    }

    // Only the third test uses this. It stops the script queue so that later script work and push
    // delivery line up behind the hold in a known order.
    QueueHold m_scriptThread;

    // Raises a VoIP push with no registry and an empty completion handler. Its payload carries the
    // given uuid and typeCall "endCall".
    void endCallPush(const std::string& uuid)
    {
        appDelegate->pushRegistry_didReceiveIncomingPushWithPayload_forType_withCompletionHandler(nullptr,
            std::make_shared<PKPushPayload>(ScriptValue::dictionary({ { "uuid", uuid }, { "typeCall", "endCall" } }), PKPushTypeVoIP),
            PKPushTypeVoIP, [] { });
    }
};

// After the only voipPush listener is removed, a push raised while the script thread is still busy
// reaches no one at that time. When listeners come back, it arrives once as a voipPendingEvents
// batch rather than as a push.
TEST_F(RelayListenerTests, APushRaisedRightAfterTheLastListenerWentWaitsForTheNextListener)
{
    // The stop handler spins for 300 ms after removing the listener, so the second push is raised
    // while the script thread is still inside that handler.
    launch(R"JS(
        vrax.registerComponent("VRAX", () => {});
        const first = vrax.on("voipPush", body => vrax.log("push", body));
        vrax.on("stop", () => {
            first.remove();
            vrax.log("stopped");
            // Still busy on the script thread when the next push comes.
            const until = Date.now() + 300;
            while (Date.now() < until) { }
        });
        vrax.on("listenAgain", () => {
            vrax.on("voipPendingEvents", events => vrax.log("batch", events));
            vrax.on("voipPush", body => vrax.log("push", body));
        });
    )JS");
    // The first push comes while a voipPush listener exists, so it is logged directly once.
    endCallPush("11111111-1111-1111-1111-111111111111");
    ASSERT_TRUE(runUntilIdle());
    ASSERT_EQ(trace.scriptLogs("push").size(), 1u);

    appDelegate->bridge()->sendEvent("stop", ScriptValue::dictionary());
    // The test waits for "stopped" and not for idle, so that the next push goes out during the
    // busy loop.
    ASSERT_TRUE(runUntil([&] { return !trace.scriptLogs("stopped").empty(); }));
    endCallPush("22222222-2222-2222-2222-222222222222");
    ASSERT_TRUE(runUntilIdle());
    // The count is still one: the second push reached no voipPush listener.
    EXPECT_EQ(trace.scriptLogs("push").size(), 1u);

    // listenAgain registers the batch listener before the push listener. The held push must come
    // as exactly one batch entry, named voipPush and carrying the second uuid.
    appDelegate->bridge()->sendEvent("listenAgain", ScriptValue::dictionary());
    ASSERT_TRUE(runUntilIdle());
    auto batches = trace.scriptLogs("batch");
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].asArray().size(), 1u);
    EXPECT_EQ(batches[0].asArray()[0]["name"], ScriptValue("voipPush"));
    EXPECT_EQ(batches[0].asArray()[0]["data"]["uuid"], ScriptValue("22222222-2222-2222-2222-222222222222"));
}

// A push raised with no listener is kept. A voipPush listener alone does not release it; only a
// voipPendingEvents listener does, and the batch is sent once.
TEST_F(RelayListenerTests, ABatchNobodyListensForWaitsForAListenerOfItsOwn)
{
    launch(R"JS(
        vrax.registerComponent("VRAX", () => {});
        vrax.on("listenToPushesOnly", () => { vrax.on("voipPush", body => vrax.log("push", body)); });
        vrax.on("listenToBatches", () => { vrax.on("voipPendingEvents", events => vrax.log("batch", events)); });
    )JS");
    endCallPush("33333333-3333-3333-3333-333333333333");
    ASSERT_TRUE(runUntilIdle());

    // With only a push listener present, the kept push is neither batched nor replayed as a push.
    appDelegate->bridge()->sendEvent("listenToPushesOnly", ScriptValue::dictionary());
    ASSERT_TRUE(runUntilIdle());
    EXPECT_TRUE(trace.scriptLogs("batch").empty());
    EXPECT_TRUE(trace.scriptLogs("push").empty());

    appDelegate->bridge()->sendEvent("listenToBatches", ScriptValue::dictionary());
    ASSERT_TRUE(runUntilIdle());
    auto batches = trace.scriptLogs("batch");
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].asArray().size(), 1u);
    EXPECT_EQ(batches[0].asArray()[0]["data"]["uuid"], ScriptValue("33333333-3333-3333-3333-333333333333"));

    // Sent once: a later push goes straight to its listener.
    endCallPush("44444444-4444-4444-4444-444444444444");
    // The fourth push is logged directly, and the batch count stays at one, so the kept push is
    // not sent a second time.
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(trace.scriptLogs("batch").size(), 1u);
    EXPECT_EQ(trace.scriptLogs("push").size(), 1u);
}

// The push is sent while its listener exists, but its delivery runs after the listener was
// removed. It must then end up in a pending-events batch instead of being dropped.
TEST_F(RelayListenerTests, APushWhoseListenerGoesBeforeItsDeliveryRunsIsNotLost)
{
    launch(R"JS(
        vrax.registerComponent("VRAX", () => {});
        globalThis.pushes = vrax.on("voipPush", body => vrax.log("push", body));
        vrax.on("voipPendingEvents", events => vrax.log("batch", events));
    )JS");

    // Script work and the push's delivery queue up behind the hold, in this order.
    m_scriptThread.hold(appDelegate->bridge()->scriptQueue());
    // This is queued behind the hold before the push, so the removal runs before the push's
    // delivery.
    evaluate("pushes.remove();");
    // Sent while its listener is still there; delivered after it went.
    endCallPush("55555555-5555-5555-5555-555555555555");
    // At send time the bridge counted one listener. No voip.event is traced yet because the script
    // queue is still held.
    auto sent = trace.ofKind("event.send");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["listeners"], ScriptValue(1u));
    EXPECT_TRUE(trace.ofKind("voip.event").empty());
    m_scriptThread.release();
    ASSERT_TRUE(runUntilIdle());

    EXPECT_TRUE(trace.scriptLogs("push").empty());
    auto batches = trace.scriptLogs("batch");
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].asArray().size(), 1u);
    EXPECT_EQ(batches[0].asArray()[0]["data"]["uuid"], ScriptValue("55555555-5555-5555-5555-555555555555"));
    // The one event traced as voip.event carries the pending-events name, not a plain push.
    auto relayed = trace.ofKind("voip.event");
    ASSERT_EQ(relayed.size(), 1u);
    EXPECT_EQ(relayed[0]["name"], ScriptValue(VoipPushRelay::pendingEventsEvent));
}

// While no voipPush listener exists, the push reaches scripts through the batch listener, which
// also reports the call handled. A second push after "again" goes straight to the push listener.
// Both completion handlers run, and no stored uuid remains.
TEST_F(RelayListenerTests, AKeptPushReachesScriptsAndItsCallIsHandledWhileTheBatchListenerStays)
{
    launch(R"JS(
        vrax.registerComponent("VRAX", () => {});
        const relay = vrax.modules.VoipPushRelay;
        const handle = body => { vrax.log("push", body); relay.reportCallHandled(body.uuid); };
        vrax.on("voipPendingEvents", events => events.forEach(event => handle(event.data)));
        let pushes = vrax.on("voipPush", handle);
        vrax.on("stop", () => pushes.remove());
        vrax.on("again", () => { pushes = vrax.on("voipPush", handle); });
    )JS");
    // The shared_ptr lets each closure copy the counter pointer by value, so the count outlives
    // any copy of the handler.
    auto completions = std::make_shared<std::atomic<int>>(0);
    // The ASSERT inside this lambda returns only from the lambda, not from the test.
    auto push = [&](const std::string& uuid) {
        appDelegate->pushRegistry_didReceiveIncomingPushWithPayload_forType_withCompletionHandler(nullptr,
            std::make_shared<PKPushPayload>(ScriptValue::dictionary({ { "uuid", uuid }, { "typeCall", "endCall" } }), PKPushTypeVoIP),
            PKPushTypeVoIP, [completions] { ++*completions; });
        ASSERT_TRUE(runUntilIdle());
    };

    // stop removes the voipPush listener while the batch listener stays. As the earlier tests
    // show, a kept push is not replayed to a push listener, so push 666 can reach handle only
    // through the batch listener.
    appDelegate->bridge()->sendEvent("stop", ScriptValue::dictionary());
    ASSERT_TRUE(runUntilIdle());
    push("66666666-6666-6666-6666-666666666666");
    appDelegate->bridge()->sendEvent("again", ScriptValue::dictionary());
    ASSERT_TRUE(runUntilIdle());
    push("77777777-7777-7777-7777-777777777777");

    auto pushes = trace.scriptLogs("push");
    ASSERT_EQ(pushes.size(), 2u);
    EXPECT_EQ(pushes[0]["uuid"], ScriptValue("66666666-6666-6666-6666-666666666666"));
    EXPECT_EQ(pushes[1]["uuid"], ScriptValue("77777777-7777-7777-7777-777777777777"));
    EXPECT_EQ(*completions, 2) << "both pushes' completion handlers ran";
    // reportCallHandled was called for both uuids, which leaves the relay's stored uuid list
    // empty.
    EXPECT_TRUE(VoipPushRelay::storedUuidsForTesting().empty());
}

} // namespace
