// The system's side of PushKit: what reaches which registry, when, and how the
// trace tells a completion handler run from one let go.

#include "tests/support/TestSupport.h"

#include "platform/pushkit/PKPushRegistry.h"

#include <gtest/gtest.h>

using namespace vrax::testing;

namespace {

// Records each callback's name in arrival order, keeps the latest token, every type and payload,
// and holds completion handlers without running them, so a test can either run a handler or drop
// it.
class RecordingDelegate : public NSObject, public PKPushRegistryDelegate {
public:
    void pushRegistry_didUpdatePushCredentials_forType(const std::shared_ptr<PKPushRegistry>&, const std::shared_ptr<PKPushCredentials>& credentials, const PKPushType& type) override
    {
        calls.push_back("credentials");
        // Overwritten by each credentials callback, so it holds the latest token.
        token = credentials->token();
        types.push_back(type);
    }
    void pushRegistry_didInvalidatePushTokenForType(const std::shared_ptr<PKPushRegistry>&, const PKPushType&) override { calls.push_back("invalidated"); }
    void pushRegistry_didReceiveIncomingPushWithPayload_forType_withCompletionHandler(const std::shared_ptr<PKPushRegistry>&,
        const std::shared_ptr<PKPushPayload>& payload, const PKPushType&, std::function<void()> completion) override
    {
        calls.push_back("push");
        payloads.push_back(payload->dictionaryPayload());
        completions.push_back(std::move(completion));
        // Reflects only the latest push's callback.
        onMainThread = isMainThread();
    }

    std::vector<std::string> calls;
    std::vector<std::uint8_t> token;
    std::vector<PKPushType> types;
    std::vector<ScriptValue> payloads;
    std::vector<std::function<void()>> completions;
    bool onMainThread = false;
};

TEST(PushKitDeliveryTests, OnlyRegistriesThatAskedForVoIPGetCallbacksLaterOnTheirQueue)
{
    TraceCapture trace;
    auto voipDelegate = std::make_shared<RecordingDelegate>();
    auto otherDelegate = std::make_shared<RecordingDelegate>();
    // Both registries deliver on the main queue. Only the first one asks for VoIP, so only it
    // should hear anything.
    auto voip = PKPushRegistry::initWithQueue(DispatchQueue::main());
    voip->setDelegate(voipDelegate);
    voip->setDesiredPushTypes({ PKPushTypeVoIP });
    auto other = PKPushRegistry::initWithQueue(DispatchQueue::main());
    other->setDelegate(otherDelegate);

    vrax::pushkit::deliverCredentials({ 0xab, 0x01 });
    vrax::pushkit::deliverPush(ScriptValue::dictionary({ { "k", "v" } }));
    vrax::pushkit::deliverTokenInvalidation();
    // Each delivery is queued; the delegate sees nothing until the queue runs.
    EXPECT_TRUE(voipDelegate->calls.empty()) << "nothing arrives within the system's call";
    ASSERT_TRUE(runUntilIdle());

    // Callbacks keep the order in which the system delivered them.
    EXPECT_EQ(voipDelegate->calls, (std::vector<std::string> { "credentials", "push", "invalidated" }));
    EXPECT_EQ(voipDelegate->token, (std::vector<std::uint8_t> { 0xab, 0x01 }));
    EXPECT_EQ(voipDelegate->types, std::vector<PKPushType> { PKPushTypeVoIP });
    EXPECT_EQ(voipDelegate->payloads, std::vector<ScriptValue> { ScriptValue::dictionary({ { "k", "v" } }) });
    EXPECT_TRUE(voipDelegate->onMainThread);
    // A registry that never set desired push types gets no callbacks at all.
    EXPECT_TRUE(otherDelegate->calls.empty());
}

TEST(PushKitDeliveryTests, TheTraceTellsACompletionRunFromOneLetGo)
{
    TraceCapture trace;
    auto delegate = std::make_shared<RecordingDelegate>();
    auto registry = PKPushRegistry::initWithQueue(DispatchQueue::main());
    registry->setDelegate(delegate);
    registry->setDesiredPushTypes({ PKPushTypeVoIP });

    // Each delivery returns its push number, which the trace lines cite under "push".
    auto ran = vrax::pushkit::deliverPush(ScriptValue::dictionary());
    auto letGo = vrax::pushkit::deliverPush(ScriptValue::dictionary());
    ASSERT_TRUE(runUntilIdle());
    ASSERT_EQ(delegate->completions.size(), 2u);
    delegate->completions[0]();
    // Clearing the vector destroys the second handler without running it, which is traced as a
    // release.
    delegate->completions.clear();

    auto runs = trace.ofKind("pushKit.completion");
    ASSERT_EQ(runs.size(), 1u);
    // Only the handler that was called is traced as a completion, and only the destroyed one as
    // released.
    EXPECT_EQ(runs[0]["push"], ScriptValue(ran));
    auto released = trace.ofKind("pushKit.completionReleased");
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0]["push"], ScriptValue(letGo));
}

} // namespace
