/*
 * Tests how native code raises named events to script listeners registered with vrax.on. sendEvent
 * returns the number of listeners present when it is called, and the trace records one event.send
 * per raise and one event.deliver per delivery. EventTest adds a hold on the bridge's script
 * queue, so a test can stack script work and events in a known order before any of it runs. The
 * tests cover ordering across threads, listeners that throw, observers told when the first
 * listener arrives and the last leaves, events sent from such an observer, survival across garbage
 * collection, and argument checks in vrax.on.
 */
#include "ScriptBridgeFixture.h"

#include <thread>

namespace vrax::testing {
namespace {

class EventTest : public ScriptBridgeTest {
protected:
    // Holds the script thread until released, so that the test can raise
    // events and queue script work in a known order around it.
    void holdScriptThread(const std::shared_ptr<ScriptBridge>& bridge) { m_scriptThread.hold(bridge->scriptQueue()); }
    // Lets the held queue run, in the order its work was queued.
    void release() { m_scriptThread.release(); }

    QueueHold m_scriptThread;
};

TEST_F(EventTest, AnEventReachesOnlyTheListenersPresentWhenItIsRaised)
{
    auto bridge = start(R"(
        globalThis.early = vrax.on("tick", body => vrax.log("early", body));
        globalThis.leaving = vrax.on("tick", body => vrax.log("leaving", body));
        vrax.on("other", body => vrax.log("other", body));
    )");
    settle();

    // With the script queue held, both the evaluate below and the first tick queue behind the
    // hold, so the raise happens before the script changes run.
    holdScriptThread(bridge);
    // Raised while "early" and "leaving" listen; before it is delivered, a
    // listener arrives and "leaving" goes.
    evaluate(bridge, R"(
        vrax.on("tick", body => vrax.log("late", body));
        leaving.remove();
    )");
    // Returns 2 because "early" and "leaving" listen at raise time. On delivery "leaving" has been
    // removed and "late" was not present, so only "early" runs, and event.deliver reports 1.
    EXPECT_EQ(bridge->sendEvent("tick", ScriptValue::dictionary({ { "n", 1u } })), 2u);
    release();
    settle();
    // By now "early" and "late" listen, so the count is 2 and both run.
    EXPECT_EQ(bridge->sendEvent("tick", ScriptValue::dictionary({ { "n", 2u } })), 2u);
    settle();

    // First tick: early; second tick: early, then late, in registration order.
    std::vector<std::string> expected { "early", "early", "late" };
    EXPECT_EQ(logged(), expected);
    auto delivered = m_trace.ofKind("event.deliver");
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0]["delivered"], ScriptValue(1u));
    EXPECT_EQ(delivered[1]["delivered"], ScriptValue(2u));
}

TEST_F(EventTest, AnEventNobodyListensForIsDroppedAndTracedSo)
{
    // Removing the same subscription twice must leave no listener and raise no error.
    auto bridge = start(R"(
        const s = vrax.on("url", body => vrax.log("url", body));
        s.remove();
        s.remove();
    )");
    settle();
    EXPECT_FALSE(bridge->hasListeners("url"));
    // With no listener the event is dropped at once, so sendEvent returns 0.
    EXPECT_EQ(bridge->sendEvent("url", ScriptValue::dictionary({ { "url", "vrax://x" } })), 0u);
    settle();
    // A listener that comes later does not get it.
    evaluate(bridge, R"(vrax.on("url", body => vrax.log("late url", body));)");
    settle();
    EXPECT_TRUE(logged().empty());
    auto sent = m_trace.ofKind("event.send");
    ASSERT_EQ(sent.size(), 1u);
    // The dropped event is still traced with its body and a listener count of 0, and there is no
    // event.deliver line.
    EXPECT_EQ(sent[0]["listeners"], ScriptValue(0u));
    EXPECT_EQ(sent[0]["body"], ScriptValue::dictionary({ { "url", "vrax://x" } }));
    EXPECT_TRUE(m_trace.ofKind("event.deliver").empty());
}

TEST_F(EventTest, EventsFromAnyThreadArriveInTheOrderRaisedWithTheirBodies)
{
    auto bridge = start(R"(vrax.on("n", body => vrax.log("n", body));)");
    settle();
    // Raised from a thread other than the script thread; all 20 events are sent before settle runs
    // the queue.
    std::thread other([&] {
        for (unsigned i = 0; i < 20; ++i)
            bridge->sendEvent("n", ScriptValue::dictionary({ { "i", i }, { "thai", "ได้" }, { "flag", i % 2 == 0 } }));
    });
    other.join();
    settle();
    auto lines = m_trace.ofKind("script.log");
    ASSERT_EQ(lines.size(), 20u);
    // Each body arrives in the order raised and unchanged, including non-ASCII text and booleans.
    for (unsigned i = 0; i < 20; ++i)
        EXPECT_EQ(lines[i]["details"], ScriptValue::dictionary({ { "i", i }, { "thai", "ได้" }, { "flag", i % 2 == 0 } }));
}

TEST_F(EventTest, AListenerThatThrowsIsTracedAndTheOthersStillGetTheEvent)
{
    auto bridge = start(R"(
        vrax.on("boom", () => { throw new Error("listener failed"); });
        vrax.on("boom", body => vrax.log("after", body));
    )");
    settle();
    // A body may be a plain string rather than a dictionary.
    bridge->sendEvent("boom", "x");
    settle();
    // The listener after the throwing one still runs, and one script.error names the event and the
    // listener as its source.
    EXPECT_EQ(logged(), std::vector<std::string> { "after" });
    auto errors = m_trace.ofKind("script.error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["source"], ScriptValue("listener"));
    EXPECT_EQ(errors[0]["name"], ScriptValue("boom"));
    EXPECT_NE(errors[0]["message"].asString().find("listener failed"), std::string::npos);
}

TEST_F(EventTest, ObserversHearWhenTheFirstListenerComesAndTheLastGoes)
{
    auto bridge = start("");
    settle();
    std::vector<bool> told;
    std::vector<std::string> threads;
    // The observer is called with the event's listening state and records the thread each call
    // runs on.
    auto id = bridge->addListenerObserver("voip", [&](bool listening) {
        told.push_back(listening);
        threads.push_back(currentThreadName());
    });
    settle();
    evaluate(bridge, R"(
        globalThis.a = vrax.on("voip", () => {});
        globalThis.b = vrax.on("voip", () => {});
        vrax.on("unrelated", () => {});
    )");
    settle();
    EXPECT_TRUE(bridge->hasListeners("voip"));
    evaluate(bridge, "a.remove();");
    settle();
    evaluate(bridge, "b.remove();");
    settle();
    bridge->removeListenerObserver(id);
    evaluate(bridge, R"(vrax.on("voip", () => {});)");
    settle();
    // false when the observer is added (nobody listens yet), true at the first "voip" listener,
    // false when b, the last, is removed; after removeListenerObserver the new listener brings no
    // call, and "unrelated" never does.
    EXPECT_EQ(told, (std::vector<bool> { false, true, false }));
    for (auto& thread : threads)
        EXPECT_EQ(thread, "script");
}

TEST_F(EventTest, EventsSentByAnObserverForItsFirstListenerReachThatListener)
{
    auto bridge = start("");
    settle();
    // A service that queues while nobody listens and sends one batch when the first listener arrives.
    std::mutex lock;
    bool listening = false;
    ScriptValue::Array queued { "first", "second" };
    // The observer sends from inside its own callback while the first listener is being added; the
    // lock guards both captured variables, and std::exchange empties `queued` so the batch is sent
    // once.
    bridge->addListenerObserver("relay", [&](bool now) {
        std::lock_guard guard(lock);
        listening = now;
        if (now && !queued.empty())
            bridge->sendEvent("relay", ScriptValue(std::exchange(queued, {})));
    });
    evaluate(bridge, R"(
        const s = vrax.on("relay", body => vrax.log("batch", body));
    )");
    settle();
    // details keeps each copy it returns, so calling it again and dereferencing stays valid.
    ASSERT_NE(details("batch"), nullptr);
    EXPECT_EQ(*details("batch"), ScriptValue::array({ "first", "second" }));
    EXPECT_TRUE(listening);
}

TEST_F(EventTest, ListenersAndPendingPromisesOutliveAGarbageCollection)
{
    auto bridge = start(R"(
        vrax.on("after", body => vrax.log("heard", body));
        vrax.modules.ScriptTestModule.echo({ kept: [1, 2, 3] }).then(v => vrax.log("settled", v));
    )");
    // Collects right after the bundle runs, while the echo promise is still pending and the
    // listener is only held by the bridge.
    bridge->runAfterBundle([](script::ScriptRuntime& runtime) { JSGarbageCollect(runtime.context()); });
    settle();
    bridge->runAfterBundle([](script::ScriptRuntime& runtime) {
        // Creates 20000 short-lived objects and collects again before the event is raised, so a
        // listener or promise that is not kept alive would be gone by then.
        runtime.evaluate("for (let i = 0; i < 20000; ++i) ({ garbage: [i] });", "test");
        JSGarbageCollect(runtime.context());
    });
    bridge->sendEvent("after", ScriptValue::dictionary({ { "n", 1u } }));
    settle();
    ASSERT_NE(details("settled"), nullptr);
    EXPECT_EQ(*details("settled"), ScriptValue::dictionary({ { "kept", ScriptValue::array({ 1u, 2u, 3u }) } }));
    ASSERT_NE(details("heard"), nullptr);
    EXPECT_EQ(*details("heard"), ScriptValue::dictionary({ { "n", 1u } }));
}

TEST_F(EventTest, ListenersAreCheckedForScriptMistakes)
{
    // Four bad calls: no arguments, a name with no callback, an empty name, and a number as name;
    // each must throw, and only the messages are checked below.
    auto bridge = start(R"(
        for (const args of [[], ["x"], ["", () => {}], [1, () => {}]]) {
            try { vrax.on(...args); vrax.log("accepted"); } catch (e) { vrax.log("refused", e instanceof TypeError); }
        }
    )");
    settle();
    EXPECT_EQ(logged(), (std::vector<std::string> { "refused", "refused", "refused", "refused" }));
    // The rejected vrax.on("x") call must not have registered anything.
    EXPECT_FALSE(bridge->hasListeners("x"));
}

} // namespace
} // namespace vrax::testing
