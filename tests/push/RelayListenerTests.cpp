// The relay's events against the real script host: what waits and what is sent
// as scripts start and stop listening.

#include "tests/scenes/ShellTestSupport.h"

#include <gtest/gtest.h>

using namespace vrax;
using namespace vrax::testing;

namespace {

class RelayListenerTests : public ShellTest {
protected:
    void endCallPush(const std::string& uuid)
    {
        appDelegate->pushRegistry_didReceiveIncomingPushWithPayload_forType_withCompletionHandler(nullptr,
            std::make_shared<PKPushPayload>(ScriptValue::dictionary({ { "uuid", uuid }, { "typeCall", "endCall" } }), PKPushTypeVoIP),
            PKPushTypeVoIP, [] { });
    }
};

TEST_F(RelayListenerTests, APushRaisedRightAfterTheLastListenerWentWaitsForTheNextListener)
{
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
    endCallPush("11111111-1111-1111-1111-111111111111");
    ASSERT_TRUE(runUntilIdle());
    ASSERT_EQ(trace.scriptLogs("push").size(), 1u);

    appDelegate->bridge()->sendEvent("stop", ScriptValue::dictionary());
    ASSERT_TRUE(runUntil([&] { return !trace.scriptLogs("stopped").empty(); }));
    endCallPush("22222222-2222-2222-2222-222222222222");
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(trace.scriptLogs("push").size(), 1u);

    appDelegate->bridge()->sendEvent("listenAgain", ScriptValue::dictionary());
    ASSERT_TRUE(runUntilIdle());
    auto batches = trace.scriptLogs("batch");
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].asArray().size(), 1u);
    EXPECT_EQ(batches[0].asArray()[0]["name"], ScriptValue("voipPush"));
    EXPECT_EQ(batches[0].asArray()[0]["data"]["uuid"], ScriptValue("22222222-2222-2222-2222-222222222222"));
}

TEST_F(RelayListenerTests, ABatchNobodyListensForWaitsForAListenerOfItsOwn)
{
    launch(R"JS(
        vrax.registerComponent("VRAX", () => {});
        vrax.on("listenToPushesOnly", () => { vrax.on("voipPush", body => vrax.log("push", body)); });
        vrax.on("listenToBatches", () => { vrax.on("voipPendingEvents", events => vrax.log("batch", events)); });
    )JS");
    endCallPush("33333333-3333-3333-3333-333333333333");
    ASSERT_TRUE(runUntilIdle());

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
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(trace.scriptLogs("batch").size(), 1u);
    EXPECT_EQ(trace.scriptLogs("push").size(), 1u);
}

} // namespace
