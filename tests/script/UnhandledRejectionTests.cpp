// A promise rejected with no handler, an error thrown in a `then` callback
// among them, is a script error with its reason, not silence.

#include "ScriptBridgeFixture.h"

namespace vrax::testing {
namespace {

// name labels the test through caseName, script is the source the bridge starts, and message is
// the text expected in the single script.error.
struct RejectionCase {
    const char* name;
    const char* script;
    const char* message; // nullptr: nothing is reported
};

class UnhandledRejectionTest : public ScriptBridgeTest, public ::testing::WithParamInterface<RejectionCase> {
protected:
    void SetUp() override
    {
        // Every case depends on the runtime surfacing unhandled rejections, so the whole suite is
        // skipped, not failed, without it.
        if (!script::ScriptRuntime::reportsUnhandledRejections())
            GTEST_SKIP() << "the installed JavaScriptCore cannot report unhandled rejections";
    }
};

TEST_P(UnhandledRejectionTest, IsAScriptErrorWithItsReason)
{
    auto bridge = start(GetParam().script);
    settle();
    // A script that failed to load would give no errors, so this check comes first and prints
    // loadError when it fails.
    ASSERT_EQ(bridge->loadState(), ScriptBridge::LoadState::Loaded) << bridge->loadError();
    auto errors = m_trace.ofKind("script.error");
    if (!GetParam().message) {
        // The streamed errors[0] is evaluated only when the expectation fails, that is, only when
        // errors is not empty.
        EXPECT_TRUE(errors.empty()) << errors[0].toJSON();
        return;
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["source"], ScriptValue("promise"));
    EXPECT_EQ(errors[0]["name"], ScriptValue("unhandled rejection"));
    EXPECT_EQ(errors[0]["message"], ScriptValue(GetParam().message));
    EXPECT_EQ(errors[0]["thread"], ScriptValue("script"));
}

INSTANTIATE_TEST_SUITE_P(Promises, UnhandledRejectionTest,
    ::testing::Values(RejectionCase { "NeverCaught", "Promise.reject(new Error('not caught'));", "Error: not caught (line 1)" },
        RejectionCase { "ThrownInAThenCallback", "\nPromise.resolve(1).then(() => { throw new TypeError('in then'); });", "TypeError: in then (line 2)" },
        RejectionCase { "AnObjectAsTheReason", "Promise.reject({ code: 'E_X' });", R"({"code":"E_X"})" },
        RejectionCase { "AModulesRejectionNotCaught", "vrax.modules.ScriptTestModule.fail('E_TEST', 'it failed', false);", "Error: it failed" },
        RejectionCase { "Caught", "Promise.reject(new Error('caught')).catch(() => {});", nullptr },
        RejectionCase { "CaughtByALaterCallbackInTheSameTurn", "const p = Promise.reject(1); p.then(() => {}, () => {});", nullptr },
        RejectionCase { "AModulesRejectionCaught", "vrax.modules.ScriptTestModule.fail('E_TEST', 'it failed', false).catch(() => {});", nullptr }),
    caseName);

TEST_F(UnhandledRejectionTest, FromAListenerIsReportedWhenTheEventIsDelivered)
{
    auto bridge = start(R"(vrax.on("go", body => { Promise.reject(body.why); });)");
    settle();
    // Registering the listener rejects nothing, so there is no error until the event arrives.
    EXPECT_TRUE(m_trace.ofKind("script.error").empty());
    bridge->sendEvent("go", ScriptValue::dictionary({ { "why", "from a listener" } }));
    settle();
    auto errors = m_trace.ofKind("script.error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["message"], ScriptValue("from a listener"));
    // The error's seq is after the first event.send line, so the rejection is reported on delivery
    // rather than when the listener was registered.
    EXPECT_GT(errors[0]["seq"].asUnsignedInteger(), m_trace.ofKind("event.send").at(0)["seq"].asUnsignedInteger());
}

} // namespace
} // namespace vrax::testing
