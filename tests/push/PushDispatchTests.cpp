/*
 * Checks what the VoIP push relay does with each push. For startCall and endCall it stores the
 * completion handler under the call's uuid, relays the whole payload to scripts, and then reports
 * the call to CallKit, in that order. Any other typeCall value is ignored entirely. The shell
 * never runs a handler itself: a handler runs once after callHandled is called for its uuid, and a
 * second push for the same uuid releases the earlier handler and keeps the new one. Further cases
 * cover a push type other than VoIP, pushes with no stored call-screen configuration, and refusals
 * echoed to scripts with their error code.
 */
#include "tests/support/VoipFixture.h"

#include <gtest/gtest.h>

using namespace vrax::testing;

namespace {

class PushDispatchTests : public VoipFixture { };

TEST_F(PushDispatchTests, StartCallStoresRelaysAndReportsTheIncomingCall)
{
    configureCallReporter();
    listen();
    HandlerProbe probe;
    auto payload = startCall(uuid);
    payload.set("extra", ScriptValue::dictionary({ { "room", 42 } }));

    push(payload, probe.handler());

    // Checked before runUntilIdle, so storing, relaying and reporting all happen within the push
    // call itself.
    EXPECT_EQ(VoipPushRelay::storedUuidsForTesting(), std::vector<std::string> { uuid });
    auto pushes = events(VoipPushRelay::pushEvent);
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].data, payload) << "the whole dictionary, extra keys included";

    auto reports = m_trace.ofKind("callKit.reportNewIncomingCall");
    ASSERT_EQ(reports.size(), 1u);
    // CallKit receives the uuid in upper case, while the displayed-call event further down carries
    // it as pushed.
    EXPECT_EQ(reports[0]["uuid"], ScriptValue(uuidUpper));
    EXPECT_EQ(reports[0]["handle"], ScriptValue::dictionary({ { "type", "generic" }, { "value", "0812345678" } }));
    EXPECT_EQ(reports[0]["callerName"], ScriptValue("Somchai"));
    for (auto* flag : { "hasVideo", "supportsHolding", "supportsDTMF", "supportsGrouping", "supportsUngrouping" })
        EXPECT_EQ(reports[0][flag], ScriptValue(true)) << flag;
    EXPECT_TRUE(m_trace.ofKind("callKit.reportCallEnded").empty());

    ASSERT_TRUE(runUntilIdle());
    // Without a callHandled call the handler stays held and unrun, even after the queue drains.
    EXPECT_EQ(probe.runs(), 0) << "the shell never runs the handler itself";
    EXPECT_TRUE(probe.isHeld());
    auto displayed = events(CallReporter::displayedCallEvent);
    ASSERT_EQ(displayed.size(), 1u);
    // The displayed event flattens the handle to its value, adds fromPushKit, and gives payload as
    // empty text.
    EXPECT_EQ(displayed[0].data, ScriptValue::dictionary({
                                     { "uuid", uuid },
                                     { "handle", "0812345678" },
                                     { "callerName", "Somchai" },
                                     { "hasVideo", true },
                                     { "supportsHolding", true },
                                     { "supportsDTMF", true },
                                     { "supportsGrouping", true },
                                     { "supportsUngrouping", true },
                                     { "fromPushKit", true },
                                     { "payload", "" },
                                 }));
}

TEST_F(PushDispatchTests, EndCallStoresRelaysAndEndsTheCallAsEndedRemotely)
{
    configureCallReporter();
    listen();
    HandlerProbe probe;

    push(endCall(uuid), probe.handler());

    EXPECT_EQ(VoipPushRelay::storedUuidsForTesting(), std::vector<std::string> { uuid });
    EXPECT_EQ(events(VoipPushRelay::pushEvent).size(), 1u);
    EXPECT_TRUE(m_trace.ofKind("callKit.reportNewIncomingCall").empty());
    auto ended = m_trace.ofKind("callKit.reportCallEnded");
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0]["uuid"], ScriptValue(uuidUpper));
    // An endCall push is reported as ended with the remoteEnded reason, and it raises no
    // incoming-call report.
    EXPECT_EQ(ended[0]["reason"], ScriptValue("remoteEnded"));
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(probe.runs(), 0);
}

// One push type, paired with the trace kind of the CallKit report it must cause.
struct StepOrderCase {
    const char* typeCall;
    const char* report;
};

// Lets googletest print a case by its typeCall rather than as raw bytes.
void PrintTo(const StepOrderCase& c, std::ostream* os) { *os << c.typeCall; }

class PushStepOrder : public VoipFixture, public ::testing::WithParamInterface<StepOrderCase> { };

// The handler is stored before the payload reaches scripts, and both before the
// call screen hears of the call.
TEST_P(PushStepOrder, StoreThenRelayThenReport)
{
    configureCallReporter();
    listen();
    auto payload = startCall(uuid);
    // Reuses the startCall payload and swaps its typeCall, so the two cases differ only in that
    // key.
    payload.set("typeCall", GetParam().typeCall);

    push(payload);

    std::vector<std::string> steps;
    // Keeps just the three kinds of interest from the whole trace, in the order they were traced.
    for (auto& line : m_trace.all()) {
        auto& kind = line["kind"].asString();
        if (kind == "voip.handlerStored" || kind == "voip.event" || kind == GetParam().report)
            steps.push_back(kind);
    }
    EXPECT_EQ(steps, (std::vector<std::string> { "voip.handlerStored", "voip.event", GetParam().report }));
}

INSTANTIATE_TEST_SUITE_P(Types, PushStepOrder,
    ::testing::Values(StepOrderCase { "startCall", "callKit.reportNewIncomingCall" }, StepOrderCase { "endCall", "callKit.reportCallEnded" }),
    [](const auto& info) { return std::string(info.param.typeCall); });

struct OtherCallType {
    const char* name;
    // Any other value is parsed as JSON and becomes the payload's typeCall value.
    const char* json; // "<absent>": no "typeCall" at all
};

class OtherCallTypes : public VoipFixture, public ::testing::WithParamInterface<OtherCallType> { };

// The typeCall match is exact. Other case, a trailing space, numbers, booleans, null, containers
// and an absent key all make no call.
TEST_P(OtherCallTypes, MakeNoCallAtAll)
{
    configureCallReporter();
    listen();
    HandlerProbe probe;
    auto payload = startCall(uuid);
    std::string typeCall = GetParam().json;
    // The sentinel removes the key instead of setting it.
    if (typeCall == "<absent>")
        payload.asDictionary().erase("typeCall");
    else
        payload.set("typeCall", ScriptValue::fromJSON(typeCall));

    push(payload, probe.handler());
    ASSERT_TRUE(runUntilIdle());

    EXPECT_TRUE(VoipPushRelay::storedUuidsForTesting().empty());
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(m_trace.ofKind("callKit.reportNewIncomingCall").empty());
    EXPECT_TRUE(m_trace.ofKind("callKit.reportCallEnded").empty());
    EXPECT_EQ(probe.runs(), 0);
    // An ignored push must not even keep the handler alive.
    EXPECT_FALSE(probe.isHeld()) << "the handler is neither stored nor called";
}

INSTANTIATE_TEST_SUITE_P(PushDispatchTests, OtherCallTypes,
    ::testing::Values(OtherCallType { "CapitalStartCall", R"("StartCall")" }, OtherCallType { "CapitalEndCall", R"("EndCall")" },
        OtherCallType { "LowerCaseStartCall", R"("startcall")" }, OtherCallType { "TrailingSpace", R"("startCall ")" },
        OtherCallType { "Call", R"("call")" }, OtherCallType { "EmptyText", R"("")" }, OtherCallType { "One", "1" },
        OtherCallType { "Zero", "0" }, OtherCallType { "True", "true" }, OtherCallType { "Null", "null" },
        OtherCallType { "ListOfStartCall", R"(["startCall"])" }, OtherCallType { "ObjectWithStartCall", R"({"startCall":true})" },
        OtherCallType { "Absent", "<absent>" }),
    caseName);

TEST_F(PushDispatchTests, ASecondPushForTheSameCallReplacesTheHandler)
{
    configureCallReporter();
    HandlerProbe first, second;

    push(startCall(uuid), first.handler());
    // The end push has the same uuid, so it takes the first handler's place, and the first handler
    // is released at once.
    push(endCall(uuid), second.handler());
    EXPECT_FALSE(first.isHeld()) << "the replaced handler is released";

    // callHandled finds the second handler and runs it once the queue drains. The first handler
    // never runs.
    EXPECT_TRUE(VoipPushRelay::callHandled(uuid));
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(first.runs(), 0);
    EXPECT_EQ(second.runs(), 1);
    // Once its handler has run, nothing is kept under the uuid any more.
    EXPECT_FALSE(VoipPushRelay::callHandled(uuid)) << "a handler runs once";
}

TEST_F(PushDispatchTests, APushTypeIsPassedOnUninspected)
{
    configureCallReporter();
    listen();
    // The push type is neither VoIP nor checked, yet the push is still relayed and reported.
    m_delegate->pushRegistry_didReceiveIncomingPushWithPayload_forType_withCompletionHandler(m_registry,
        std::make_shared<PKPushPayload>(startCall(uuid), "PKPushTypeSomethingElse"), "PKPushTypeSomethingElse", [] { });
    EXPECT_EQ(events(VoipPushRelay::pushEvent).size(), 1u);
    EXPECT_EQ(m_trace.ofKind("callKit.reportNewIncomingCall").size(), 1u);
}

TEST_F(PushDispatchTests, WithoutAStoredConfigurationNothingIsReportedButThePushStillGoesToScripts)
{
    listen();
    HandlerProbe probe;
    push(startCall(uuid), probe.handler());
    // A second uuid, so that two handlers end up stored side by side.
    push(endCall("11111111-2222-3333-4444-555555555555"));
    ASSERT_TRUE(runUntilIdle());

    EXPECT_TRUE(m_trace.ofKind("callKit.reportNewIncomingCall").empty());
    EXPECT_TRUE(m_trace.ofKind("callKit.reportCallEnded").empty());
    EXPECT_TRUE(events(CallReporter::displayedCallEvent).empty());
    EXPECT_EQ(events(VoipPushRelay::pushEvent).size(), 2u);
    // Without a configuration, handlers are still stored, relayed and later run on callHandled;
    // only the CallKit side is skipped.
    EXPECT_EQ(VoipPushRelay::storedUuidsForTesting().size(), 2u);
    EXPECT_TRUE(VoipPushRelay::callHandled(uuid));
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(probe.runs(), 1);
}

TEST_F(PushDispatchTests, TheSystemRefusingACallIsEchoedWithTheError)
{
    configureCallReporter();
    listen();
    push(startCall(uuid));
    push(startCall(uuid));
    // The first two pushes share a uuid, so the second is refused as already existing. After this
    // line, the third is refused as filtered by Do Not Disturb.
    vrax::callkit::setIncomingCallAnswer({ .accept = false, .refusal = CXErrorCodeIncomingCallError::FilteredByDoNotDisturb });
    push(startCall("11111111-2222-3333-4444-555555555555"));
    ASSERT_TRUE(runUntilIdle());

    auto displayed = events(CallReporter::displayedCallEvent);
    ASSERT_EQ(displayed.size(), 3u);
    // An accepted call's event has no "error" key at all.
    EXPECT_EQ(displayed[0].data.find("error"), nullptr);
    EXPECT_EQ(displayed[1].data["errorCode"], ScriptValue(static_cast<int>(CXErrorCodeIncomingCallError::CallUUIDAlreadyExists)));
    EXPECT_TRUE(displayed[1].data["error"].isString());
    EXPECT_EQ(displayed[2].data["errorCode"], ScriptValue(static_cast<int>(CXErrorCodeIncomingCallError::FilteredByDoNotDisturb)));
    // Only the first, accepted call stays active, under its upper-case uuid.
    EXPECT_EQ(vrax::callkit::activeCalls(), std::vector<std::string> { uuidUpper });
}

} // namespace
