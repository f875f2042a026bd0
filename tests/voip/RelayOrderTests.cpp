// The order in which the relay's events reach scripts, what waits and when it
// counts as delivered, against a script side whose listeners and deliveries
// the test controls.

#include "tests/support/VoipFixture.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>

using namespace vrax::testing;

namespace {

// Listeners by event name; a delivery either runs at once or is held until the
// test lets it run, when the listeners that are there by then get it.
class ScriptSide {
public:
    // Builds the hooks that the relay calls into. send is left null, so deliveries here arrive
    // through sendLater, whose return value and done callback the test controls.
    VoipPushRelay::ScriptEvents events()
    {
        return {
            .send = nullptr,
            .sendLater = [this](const std::string& name, const ScriptValue& data, std::function<void(bool)> done) {
                // A false return tells the relay that nothing was taken for this name.
                if (!listens(name))
                    return false;
                m_held.push_back({ { name, data }, std::move(done) });
                // When not holding, the whole queue drains here, so done runs before sendLater
                // returns.
                if (!m_holding)
                    runHeld();
                return true;
            },
            .hasListeners = [this](const std::string& name) { return listens(name); },
        };
    }

    void listen(const std::string& name) { m_listening.insert(name); }
    void stopListening(const std::string& name) { m_listening.erase(name); }
    bool listens(const std::string& name) const { return m_listening.contains(name); }

    void hold() { m_holding = true; }
    // Runs the held deliveries, in order, and lets later ones run at once.
    void release()
    {
        m_holding = false;
        runHeld();
    }
    std::size_t heldCount() const { return m_held.size(); }

    // What listeners ran, in order: the name, or for a batch "[name name...]".
    std::vector<std::string> received() const { return m_received; }
    const std::vector<ScriptValue>& batches() const { return m_batches; }

private:
    // The listener is checked again at run time, not only at hand-off. If the listener left while
    // the delivery was held, done(false) reports that nobody ran it.
    void runHeld()
    {
        while (!m_held.empty()) {
            // The entry is popped before done runs. If done leads to another sendLater, the new
            // entry is appended and this same loop picks it up.
            auto [event, done] = std::move(m_held.front());
            m_held.pop_front();
            bool delivered = listens(event.name);
            if (delivered)
                record(event);
            done(delivered);
        }
    }
    void record(const SentEvent& event)
    {
        // A batch is recorded as its entry names in brackets; for example, a token and two pushes
        // become "[token push push]", using the real event names.
        if (event.name != VoipPushRelay::pendingEventsEvent) {
            m_received.push_back(event.name);
            return;
        }
        m_batches.push_back(event.data);
        std::string names = "[";
        for (auto& entry : event.data.asArray())
            names += (names.size() > 1 ? " " : "") + entry["name"].asString();
        m_received.push_back(names + "]");
    }

    std::set<std::string> m_listening;
    bool m_holding = false;
    std::deque<std::pair<SentEvent, std::function<void(bool)>>> m_held;
    std::vector<std::string> m_received;
    std::vector<ScriptValue> m_batches;
};

class RelayOrderTests : public VoipFixture {
protected:
    void SetUp() override
    {
        VoipFixture::SetUp();
        // Installed after the base setup so the relay reports to this ScriptSide for the whole
        // test.
        VoipPushRelay::setScriptEvents(m_scripts.events());
    }
    void listenToAll()
    {
        // Marks all three events as listened to, then tells the relay that listeners are present.
        for (auto* name : { VoipPushRelay::tokenEvent, VoipPushRelay::pushEvent, VoipPushRelay::pendingEventsEvent })
            m_scripts.listen(name);
        VoipPushRelay::listenersChanged(true);
    }
    std::vector<std::string> traced(const std::string& kind) const
    {
        std::vector<std::string> names;
        for (auto& line : m_trace.ofKind(kind))
            names.push_back(line["name"].asString() + (line.find("count") ? "x" + std::to_string(line["count"].asUnsignedInteger()) : ""));
        return names;
    }
    // For a one-digit n, the last group is eleven zeros followed by n, which makes the required
    // twelve digits.
    static ScriptValue startCallOf(int n) { return startCall("00000000-0000-0000-0000-" + std::string(11, '0') + std::to_string(n)); }

    ScriptSide m_scripts;
};

const std::string token = VoipPushRelay::tokenEvent;
const std::string pushName = VoipPushRelay::pushEvent;
const std::string batchName = VoipPushRelay::pendingEventsEvent;

// After the push listener leaves, the second push cannot go on its own, but the batch listener is
// still there, so it is sent at once as a one-entry batch. Only that push is traced as queued.
TEST_F(RelayOrderTests, APushWhoseListenerWentWhileTheBatchListenerStaysGoesInABatchAtOnce)
{
    listenToAll();
    push(startCallOf(1));
    m_scripts.stopListening(pushName);
    push(startCallOf(2));
    EXPECT_EQ(m_scripts.received(), (std::vector<std::string> { pushName, "[" + pushName + "]" }));
    ASSERT_EQ(m_scripts.batches().size(), 1u);
    EXPECT_EQ(m_scripts.batches()[0].asArray()[0]["data"], startCallOf(2));

    // Its listener comes back: nothing is left over, and the next push goes alone.
    m_scripts.listen(pushName);
    VoipPushRelay::listenersChanged(true);
    push(startCallOf(3));
    EXPECT_EQ(m_scripts.received(), (std::vector<std::string> { pushName, "[" + pushName + "]", pushName }));
    // The batch appears in the trace as one event with a count of 1, not as the push it carried.
    EXPECT_EQ(traced("voip.event"), (std::vector<std::string> { pushName, batchName + "x1", pushName }));
    EXPECT_EQ(traced("voip.eventQueued"), (std::vector<std::string> { pushName }));
}

// A token that nobody listens for is kept. Later pushes then queue behind it, even though a push
// listener exists, so that order holds. When a batch listener arrives, all three go out together.
TEST_F(RelayOrderTests, NothingOvertakesKeptEventsWhileNobodyListensForTheBatch)
{
    m_scripts.listen(pushName);
    VoipPushRelay::listenersChanged(true);
    updateToken({ 0x01 }); // nobody listens for tokens: kept
    push(startCallOf(1));
    push(startCallOf(2));
    EXPECT_TRUE(m_scripts.received().empty()) << "the pushes wait behind the token";
    EXPECT_EQ(traced("voip.eventQueued"), (std::vector<std::string> { token, pushName, pushName }));

    m_scripts.listen(batchName);
    VoipPushRelay::listenersChanged(true);
    EXPECT_EQ(m_scripts.received(), (std::vector<std::string> { "[" + token + " " + pushName + " " + pushName + "]" }));
    push(startCallOf(3));
    EXPECT_EQ(m_scripts.received().back(), pushName) << "with nothing kept, a push goes alone again";
    EXPECT_EQ(traced("voip.event"), (std::vector<std::string> { batchName + "x3", pushName }));
}

// While deliveries are held, the relay hands over only the first push and keeps the second. A held
// event is not yet traced as sent.
TEST_F(RelayOrderTests, AnEventCountsAsDeliveredOnlyOnceAListenerRanIt)
{
    listenToAll();
    m_scripts.hold();
    push(startCallOf(1));
    push(startCallOf(2));
    EXPECT_EQ(m_scripts.heldCount(), 1u) << "one event on its way at a time, so that none overtakes another";
    EXPECT_TRUE(traced("voip.event").empty()) << "not traced as sent before a listener has run it";

    // The push listener goes before the held delivery runs: the first push
    // reaches nobody, so it and the one behind it go to the batch listener.
    m_scripts.stopListening(pushName);
    m_scripts.release();
    EXPECT_EQ(m_scripts.received(), (std::vector<std::string> { "[" + pushName + " " + pushName + "]" }));
    ASSERT_EQ(m_scripts.batches().size(), 1u);
    EXPECT_EQ(m_scripts.batches()[0].asArray()[0]["data"], startCallOf(1));
    EXPECT_EQ(m_scripts.batches()[0].asArray()[1]["data"], startCallOf(2));
    EXPECT_EQ(traced("voip.event"), (std::vector<std::string> { batchName + "x2" }));
}

// A batch handed over while deliveries are held reaches nobody once its listener leaves before
// release. The relay keeps the event, does not trace it, and sends it again when a batch listener
// returns.
TEST_F(RelayOrderTests, ABatchThatReachesNobodyIsNotTracedAsSentAndKeepsWaiting)
{
    push(startCallOf(1));
    m_scripts.listen(batchName);
    m_scripts.hold();
    VoipPushRelay::listenersChanged(true);
    ASSERT_EQ(m_scripts.heldCount(), 1u);
    m_scripts.stopListening(batchName);
    m_scripts.release();
    EXPECT_TRUE(m_scripts.received().empty());
    EXPECT_TRUE(traced("voip.event").empty());

    m_scripts.listen(batchName);
    VoipPushRelay::listenersChanged(true);
    EXPECT_EQ(m_scripts.received(), (std::vector<std::string> { "[" + pushName + "]" }));
    EXPECT_EQ(traced("voip.event"), (std::vector<std::string> { batchName + "x1" }));
}

TEST_F(RelayOrderTests, PastTheBoundTheOldestWaitingEventsAreDroppedAndTraced)
{
    constexpr int extra = 3;
    // raised is maximumWaitingEvents plus 3, so exactly three events exceed the bound.
    const int raised = static_cast<int>(VoipPushRelay::maximumWaitingEvents) + extra;
    for (int i = 0; i < raised; ++i)
        VoipPushRelay::didReceiveIncomingPushWithPayload_forType(std::make_shared<PKPushPayload>(ScriptValue::dictionary({ { "n", i } }), PKPushTypeVoIP), PKPushTypeVoIP);

    auto dropped = m_trace.ofKind("voip.eventDropped");
    ASSERT_EQ(dropped.size(), static_cast<std::size_t>(extra));
    for (int i = 0; i < extra; ++i) {
        EXPECT_EQ(dropped[i]["name"], ScriptValue(pushName));
        // The oldest events go first: n equal to 0, 1 and 2 are dropped, in that order.
        EXPECT_EQ(dropped[i]["data"], ScriptValue::dictionary({ { "n", i } }));
    }

    listenToAll();
    ASSERT_EQ(m_scripts.batches().size(), 1u);
    auto& batch = m_scripts.batches()[0].asArray();
    ASSERT_EQ(batch.size(), VoipPushRelay::maximumWaitingEvents);
    // The batch keeps n from 3 through raised - 1, which is exactly maximumWaitingEvents entries.
    EXPECT_EQ(batch.front()["data"], ScriptValue::dictionary({ { "n", extra } }));
    EXPECT_EQ(batch.back()["data"], ScriptValue::dictionary({ { "n", raised - 1 } }));
}

} // namespace
