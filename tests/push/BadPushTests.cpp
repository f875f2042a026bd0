/*
 * Feeds malformed or odd VoIP push payloads through the fixture and checks that each one still
 * reaches scripts unchanged, gets exactly the CallKit reports its row expects, and has its handler
 * run exactly once by the end. One table of BadPush rows drives a single parameterised test. Each
 * row says under which key the handler should be kept: a kept handler waits for callHandled with
 * that key, while a handler that is not kept must already have run. A second fixture checks that
 * an absent handle and caller name are echoed as null and empty text, and that payloads that are
 * not dictionaries are dropped.
 */
#include "tests/support/VoipFixture.h"

#include <gtest/gtest.h>

using namespace vrax::testing;

namespace {

// One malformed-push case; the row's name becomes the test name's suffix.
struct BadPush {
    const char* name;
    const char* payload;
    // The key the handler is kept under; nullptr: not kept, and run at once instead.
    const char* storedUnder;
    // Whether exactly one callKit.reportNewIncomingCall trace line is expected; false means none
    // at all.
    bool incomingReport;
    // Whether exactly one callKit.reportCallEnded trace line is expected; false means none at all.
    bool endReport;
};

// A uuid that is a string is kept verbatim as the key even when it cannot be parsed, as with
// "not-a-uuid", braced or empty. A uuid that is not a string leaves the handler unkept. Only a
// parseable uuid, upper case included, leads to an incoming-call report, and only endCall with a
// parseable uuid leads to an end report.
const BadPush badPushes[] = {
    { "StartWithoutUuid", R"({"handle":"h","callerName":"c","typeCall":"startCall"})", nullptr, false, false },
    { "StartWithNullUuid", R"({"uuid":null,"handle":"h","typeCall":"startCall"})", nullptr, false, false },
    { "StartWithNumberUuid", R"({"uuid":12345,"handle":"h","typeCall":"startCall"})", nullptr, false, false },
    { "StartWithListUuid", R"({"uuid":["6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"],"typeCall":"startCall"})", nullptr, false, false },
    { "StartWithUnparsableUuid", R"({"uuid":"not-a-uuid","handle":"h","typeCall":"startCall"})", "not-a-uuid", false, false },
    { "StartWithBracedUuid", R"({"uuid":"{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b}","handle":"h","typeCall":"startCall"})", "{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b}", false, false },
    { "StartWithEmptyUuid", R"({"uuid":"","handle":"h","typeCall":"startCall"})", "", false, false },
    { "StartWithUpperCaseUuid", R"({"uuid":"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B","handle":"h","typeCall":"startCall"})", "6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B", true, false },
    { "StartWithoutHandle", R"({"uuid":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b","typeCall":"startCall"})", "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b", true, false },
    { "StartWithNumberHandleAndName", R"({"uuid":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b","handle":81,"callerName":false,"typeCall":"startCall"})", "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b", true, false },
    { "EndWithoutUuid", R"({"typeCall":"endCall"})", nullptr, false, false },
    { "EndWithUnparsableUuid", R"({"uuid":"xyz","typeCall":"endCall"})", "xyz", false, false },
    { "EndWithoutHandleOrName", R"({"uuid":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b","typeCall":"endCall","handle":null})", "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b", false, true },
};

class BadPushTests : public VoipFixture, public ::testing::WithParamInterface<BadPush> { };

TEST_P(BadPushTests, NothingFailsAndTheOutcomeIsTheChosenOne)
{
    auto& c = GetParam();
    configureCallReporter();
    listen();
    // Stands in for the system's completion handler and records how often it ran and whether it is
    // still held.
    HandlerProbe probe;
    auto payload = ScriptValue::fromJSON(c.payload);

    push(payload, probe.handler());
    ASSERT_TRUE(runUntilIdle());

    auto pushes = events(VoipPushRelay::pushEvent);
    // The push event must carry the parsed payload exactly as pushed, whatever values it holds.
    ASSERT_EQ(pushes.size(), 1u) << "the push reaches scripts whatever its values";
    EXPECT_EQ(pushes[0].data, payload);
    EXPECT_EQ(m_trace.ofKind("callKit.reportNewIncomingCall").size(), c.incomingReport ? 1u : 0u);
    EXPECT_EQ(m_trace.ofKind("callKit.reportCallEnded").size(), c.endReport ? 1u : 0u);
    // A kept handler has not run yet. Calling callHandled with the same key, which must return
    // true, queues it, and the second runUntilIdle lets it run.
    if (c.storedUnder) {
        EXPECT_EQ(VoipPushRelay::storedUuidsForTesting(), std::vector<std::string> { c.storedUnder });
        EXPECT_EQ(probe.runs(), 0);
        EXPECT_TRUE(VoipPushRelay::callHandled(c.storedUnder));
        ASSERT_TRUE(runUntilIdle());
    } else {
        // With no usable key nothing is stored, so the handler must already have run during the
        // first runUntilIdle.
        EXPECT_TRUE(VoipPushRelay::storedUuidsForTesting().empty());
    }
    // Both paths end the same way: one run, and the probe no longer holds the handler.
    EXPECT_EQ(probe.runs(), 1) << "every handler runs once in the end";
    EXPECT_FALSE(probe.isHeld());
}

// Uses each row's name as the test name, so a failure names its malformed case.
INSTANTIATE_TEST_SUITE_P(PushDispatchTests, BadPushTests, ::testing::ValuesIn(badPushes),
    [](const ::testing::TestParamInfo<BadPush>& info) { return std::string(info.param.name); });


class MissingValueTests : public VoipFixture { };

// The push has only uuid and typeCall. CallKit's trace shows null for both the handle and the
// caller name. The displayed-call event keeps the handle null but gives callerName and payload as
// empty text.
TEST_F(MissingValueTests, AMissingHandleAndCallerNameAreEchoedWithoutFallbackAndAsEmptyText)
{
    configureCallReporter();
    push(ScriptValue::dictionary({ { "uuid", uuid }, { "typeCall", "startCall" } }));
    ASSERT_TRUE(runUntilIdle());

    auto reports = m_trace.ofKind("callKit.reportNewIncomingCall");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0]["handle"].isNull()) << "no handle reaches the call screen";
    EXPECT_TRUE(reports[0]["callerName"].isNull());
    auto displayed = events(CallReporter::displayedCallEvent);
    ASSERT_EQ(displayed.size(), 1u);
    EXPECT_TRUE(displayed[0].data["handle"].isNull());
    EXPECT_EQ(displayed[0].data["callerName"], ScriptValue(""));
    EXPECT_EQ(displayed[0].data["payload"], ScriptValue(""));
}

TEST_F(MissingValueTests, APayloadThatIsNoDictionaryIsDropped)
{
    configureCallReporter();
    listen();
    HandlerProbe probe;
    // JSON null, an empty list, a bare string and a number are each parsed and pushed; none of
    // them is a dictionary.
    for (auto* json : { "null", "[]", R"("startCall")", "7" })
        push(ScriptValue::fromJSON(json), probe.handler());
    // Calls the delegate directly, bypassing push(), so that no payload object is passed at all.
    m_delegate->pushRegistry_didReceiveIncomingPushWithPayload_forType_withCompletionHandler(m_registry, nullptr, PKPushTypeVoIP, probe.handler());
    ASSERT_TRUE(runUntilIdle());
    EXPECT_TRUE(events().empty());
    // A dropped payload raises no event, and its handler is not run.
    EXPECT_EQ(probe.runs(), 0);
}

} // namespace
