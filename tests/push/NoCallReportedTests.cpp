// A VoIP push callback that returns without having reported an incoming call
// is what ends an app on a phone: the device traces each one.

#include "tests/support/VoipFixture.h"

#include <gtest/gtest.h>

using namespace vrax::testing;

namespace {

// NotSetUp skips configureCallReporter. Accepting configures it and leaves the system's default
// answer. Refusing also makes the system refuse the call as filtered by the block list.
enum class CallScreen { NotSetUp, Accepting, Refusing };

struct PushCase {
    const char* name;
    const char* payload;
    CallScreen callScreen;
    // Whether an incoming-call report is expected; when it is, no pushKit.noCallReported line may
    // appear.
    bool reported;
};

class NoCallReportedTests : public VoipFixture, public ::testing::WithParamInterface<PushCase> {
protected:
    // Gives the fixture's registry its delegate and asks for VoIP pushes, so deliverPush reaches
    // the delegate.
    void SetUp() override
    {
        VoipFixture::SetUp();
        listen();
        m_registry->setDelegate(m_delegate);
        m_registry->setDesiredPushTypes({ PKPushTypeVoIP });
    }
};

TEST_P(NoCallReportedTests, IsTracedWithThePushNumberWhenTheCallbackReportedNoIncomingCall)
{
    if (GetParam().callScreen != CallScreen::NotSetUp)
        configureCallReporter();
    if (GetParam().callScreen == CallScreen::Refusing)
        vrax::callkit::setIncomingCallAnswer({ .accept = false, .refusal = CXErrorCodeIncomingCallError::FilteredByBlockList });
    // deliverPush returns the push's number, which is the value the noCallReported trace line
    // carries under "push".
    auto number = vrax::pushkit::deliverPush(ScriptValue::fromJSON(GetParam().payload));
    ASSERT_TRUE(runUntilIdle());

    EXPECT_EQ(m_trace.ofKind("callKit.reportNewIncomingCall").size(), GetParam().reported ? 1u : 0u);
    auto missed = m_trace.ofKind("pushKit.noCallReported");
    // A reported call leaves no noCallReported line, so nothing more is checked.
    if (GetParam().reported) {
        EXPECT_TRUE(missed.empty());
        return;
    }
    ASSERT_EQ(missed.size(), 1u);
    EXPECT_EQ(missed[0]["push"], ScriptValue(number));
    // The missed report is traced once, naming the push and the main thread.
    EXPECT_EQ(missed[0]["thread"], ScriptValue("main"));
}

INSTANTIATE_TEST_SUITE_P(Pushes, NoCallReportedTests,
    ::testing::Values(PushCase { "StartCall", R"({"uuid":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b","handle":"1","typeCall":"startCall"})", CallScreen::Accepting, true },
        // Reported is what counts, whatever the system answers later.
        PushCase { "StartCallRefused", R"({"uuid":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b","handle":"1","typeCall":"startCall"})", CallScreen::Refusing, true },
        PushCase { "StartCallNotSetUp", R"({"uuid":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b","handle":"1","typeCall":"startCall"})", CallScreen::NotSetUp, false },
        PushCase { "StartCallWithoutAUUID", R"({"uuid":"call-1","handle":"1","typeCall":"startCall"})", CallScreen::Accepting, false },
        PushCase { "EndCall", R"({"uuid":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b","typeCall":"endCall"})", CallScreen::Accepting, false },
        PushCase { "OtherType", R"({"uuid":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b","typeCall":"hangUp"})", CallScreen::Accepting, false }),
    caseName);

} // namespace
