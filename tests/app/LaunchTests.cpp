/*
 * Tests what launching through the app delegate does. The bridge gets the launch options
 * unchanged, and it asks the delegate for the bundle location exactly once, on the main thread,
 * while it is still being created. The bundle is read and run later on the script thread, load
 * failures end in a Failed state with a message, and the VoIP push registry appears only once the
 * main queue runs after launch returned. SpyAppDelegate records the location request and can hold
 * the script thread. The fixture points the main bundle at a temporary folder and installs a
 * shared application with the spy as its delegate, undoing this after each test.
 */
#include "app/AppDelegate.h"
#include "platform/foundation/NSBundle.h"
#include "platform/voip/VoipPushRelay.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace vrax::testing;

namespace {

// Records what the bridge sees of the delegate while the bridge is being made.
class SpyAppDelegate : public AppDelegate {
public:
    // A null bridge() here means the bridge asked from inside its own creation, before the
    // delegate stored it.
    std::shared_ptr<NSURL> sourceURLForBridge(const std::shared_ptr<ScriptBridge>& bridge) override
    {
        ++askedCount;
        bridgeWasNilWhenAsked = this->bridge() == nullptr;
        askedOnMainThread = isMainThread();
        askingBridge = bridge;
        // Holding the script queue here, before creation returns, keeps the bundle load the bridge
        // queues from running until the test releases it.
        if (holdScriptThread)
            scriptThread.hold(bridge->scriptQueue());
        // Answers as the real delegate would, so the spy only records.
        return AppDelegate::sourceURLForBridge(bridge);
    }

    // Keeps the script thread busy from inside the creation, before the bridge
    // queues its load, until the test lets it go.
    bool holdScriptThread = false;
    QueueHold scriptThread;

    int askedCount = 0;
    bool bridgeWasNilWhenAsked = false;
    bool askedOnMainThread = false;
    // Held weakly so the spy does not own the bridge; tests compare it through lock().
    std::weak_ptr<ScriptBridge> askingBridge;
};

class LaunchTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Makes installBundle's main.jsbundle the bundle resource the delegate finds.
        NSBundle::setMainBundlePathForTesting(m_resources.path().string());
        // Registration happens once per process, so without this reset only the first test would
        // see a first request.
        VoipPushRelay::resetForTesting();
        m_application = std::make_shared<UIApplication>();
        m_delegate = std::make_shared<SpyAppDelegate>();
        m_application->setDelegate(m_delegate);
        vrax::uikit::setSharedApplication(m_application);
    }

    // Clears the shared application and delegate, then drains queued work, such as registry
    // creation on the main queue, so it does not run into the next test.
    void TearDown() override
    {
        vrax::uikit::setSharedApplication(nullptr);
        m_application->setDelegate(nullptr);
        m_delegate.reset();
        runUntilIdle();
    }

    void installBundle(const std::string& source) { writeFile(m_resources / "main.jsbundle", source); }

    bool launch(const ScriptValue& options = {})
    {
        return m_delegate->application_didFinishLaunchingWithOptions(m_application, options);
    }

    TraceCapture m_trace;
    TemporaryFolder m_resources;
    std::shared_ptr<UIApplication> m_application;
    std::shared_ptr<SpyAppDelegate> m_delegate;
};

TEST_F(LaunchTests, LaunchOptionsReachTheBridgeUnchanged)
{
    installBundle("1;");
    const ScriptValue cases[] = {
        ScriptValue(),
        ScriptValue::dictionary({ { UIApplicationLaunchOptionsURLKey, "vrax://open?id=7" }, { "flag", true }, { "n", 3u } }),
    };
    for (auto& options : cases) {
        // A plain AppDelegate per case, so each case gets its own bridge.
        auto delegate = std::make_shared<AppDelegate>();
        EXPECT_TRUE(delegate->application_didFinishLaunchingWithOptions(m_application, options));
        ASSERT_NE(delegate->bridge(), nullptr);
        EXPECT_EQ(delegate->bridge()->launchOptions(), options);
        // Also requires that null input stays null and a dictionary stays non-null.
        EXPECT_EQ(delegate->bridge()->launchOptions().isNull(), options.isNull());
    }
}

TEST_F(LaunchTests, BridgeAsksForTheLocationOnceDuringCreationWhileBridgeIsNil)
{
    installBundle("1;");
    EXPECT_TRUE(launch());
    EXPECT_EQ(m_delegate->askedCount, 1);
    EXPECT_TRUE(m_delegate->bridgeWasNilWhenAsked);
    EXPECT_TRUE(m_delegate->askedOnMainThread);
    EXPECT_EQ(m_delegate->askingBridge.lock(), m_delegate->bridge());
    EXPECT_EQ(m_delegate->bridge()->delegate(), m_delegate);
    // Launch makes no window.
    EXPECT_EQ(m_delegate->window(), nullptr);
}

TEST_F(LaunchTests, BundleLocationIsTheSameOnEveryCallWhateverTheBridge)
{
    installBundle("1;");
    launch();
    auto first = m_delegate->sourceURLForBridge(m_delegate->bridge());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->absoluteString(), NSURL::fileURLWithPath((m_resources / "main.jsbundle").string())->absoluteString());
    // The location is the same for the current bridge and for a null one.
    for (auto bridge : { m_delegate->bridge(), std::shared_ptr<ScriptBridge>() })
        EXPECT_EQ(m_delegate->sourceURLForBridge(bridge)->absoluteString(), first->absoluteString());
}

TEST_F(LaunchTests, MissingBundleGivesNilLocationAndTheBridgeReportsItsLoadError)
{
    // No bundle is installed, yet launch still answers true and makes a bridge.
    EXPECT_TRUE(launch());
    ASSERT_NE(m_delegate->bridge(), nullptr);
    EXPECT_EQ(m_delegate->bridge()->bundleURL(), nullptr);
    // Registration is requested once even though the bundle is missing.
    EXPECT_EQ(m_trace.ofKind("voip.registrationRequested").size(), 1u);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(m_delegate->bridge()->loadState(), ScriptBridge::LoadState::Failed);
    auto errors = m_trace.ofKind("bridge.loadError");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0]["message"].asString().find("no bundle location"), std::string::npos);
}

TEST_F(LaunchTests, BundleRunsOnTheScriptThreadAfterCreationReturned)
{
    installBundle("console.log('ran');");
    m_delegate->holdScriptThread = true;
    launch();
    // Creation returned without waiting for the bundle.
    EXPECT_EQ(m_delegate->bridge()->loadState(), ScriptBridge::LoadState::Loading);
    EXPECT_EQ(m_trace.ofKind("bundle.read").size(), 0u);
    m_delegate->scriptThread.release();
    ASSERT_TRUE(runUntil([&] { return m_delegate->bridge()->loadState() != ScriptBridge::LoadState::Loading; }));
    EXPECT_EQ(m_delegate->bridge()->loadState(), ScriptBridge::LoadState::Loaded);
    auto runs = m_trace.ofKind("bundle.run");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["thread"], ScriptValue("script"));
    EXPECT_EQ(m_trace.ofKind("script.log").at(0)["message"], ScriptValue("ran"));
}

TEST_F(LaunchTests, PushRegistryComesIntoBeingOnlyAfterLaunchReturned)
{
    installBundle("1;");
    launch();
    // Null at first, since registration only scheduled the registry on the main queue;
    // runUntilIdle runs that work.
    EXPECT_EQ(VoipPushRelay::pushRegistry(), nullptr);
    ASSERT_TRUE(runUntilIdle());
    auto registry = VoipPushRelay::pushRegistry();
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(registry->delegate(), std::dynamic_pointer_cast<PKPushRegistryDelegate>(m_delegate));
    EXPECT_EQ(registry->desiredPushTypes(), std::set<PKPushType> { PKPushTypeVoIP });
    EXPECT_TRUE(registry->queue()->isMain());
}

TEST_F(LaunchTests, OnlyTheFirstRegistrationRequestMakesARegistry)
{
    installBundle("1;");
    launch();
    // A second request after launch is traced as not first and adds no live registry.
    VoipPushRelay::voipRegistration();
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(PKPushRegistry::liveRegistries().size(), 1u);
    auto requests = m_trace.ofKind("voip.registrationRequested");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["first"], ScriptValue(true));
    EXPECT_EQ(requests[1]["first"], ScriptValue(false));
}

struct BadBundleCase {
    const char* name;
    const char* source; // nullptr: no bundle at all
    const char* expectedInMessage;
};

// Lets gtest print a case by its name.
void PrintTo(const BadBundleCase& c, std::ostream* os) { *os << c.name; }

class BadBundleTests : public LaunchTests, public ::testing::WithParamInterface<BadBundleCase> { };

TEST_P(BadBundleTests, LoadErrorIsReportedAndTheProcessGoesOn)
{
    if (GetParam().source)
        installBundle(GetParam().source);
    EXPECT_TRUE(launch());
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(m_delegate->bridge()->loadState(), ScriptBridge::LoadState::Failed);
    EXPECT_NE(m_delegate->bridge()->loadError().find(GetParam().expectedInMessage), std::string::npos) << m_delegate->bridge()->loadError();
    EXPECT_EQ(m_trace.ofKind("bundle.run").size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Bundles, BadBundleTests,
    ::testing::Values(BadBundleCase { "Missing", nullptr, "no bundle location" },
        BadBundleCase { "Throws", "throw new Error('boom at start');", "boom at start" },
        BadBundleCase { "SyntaxError", "function (", "SyntaxError" },
        BadBundleCase { "NotUTF8", "console.log('before'); // caf\xE9\nconsole.log('after');", "is not valid UTF-8 (byte 29)" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LaunchTests, ANulCharacterDoesNotCutTheBundleShort)
{
    // The explicit length of 44 (22 + 1 NUL + 21) keeps the NUL in the string. A SyntaxError
    // rather than a clean run of the first statement shows the text past the NUL reached the
    // parser.
    installBundle(std::string("console.log('before');\0console.log('after');", 44));
    launch();
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(m_delegate->bridge()->loadState(), ScriptBridge::LoadState::Failed);
    EXPECT_NE(m_delegate->bridge()->loadError().find("SyntaxError"), std::string::npos) << m_delegate->bridge()->loadError();
}

// The bundle resource is never a folder, but a delegate may name one.
TEST_F(LaunchTests, ABundleLocationThatIsAFolderIsALoadError)
{
    // Names the temporary folder, which exists but is not a file.
    struct FolderDelegate : ScriptBridgeDelegate {
        std::string folder;
        std::shared_ptr<NSURL> sourceURLForBridge(const std::shared_ptr<ScriptBridge>&) override { return NSURL::fileURLWithPath(folder); }
    };
    auto delegate = std::make_shared<FolderDelegate>();
    delegate->folder = m_resources.path().string();
    // Builds the bridge directly, without the app delegate.
    auto bridge = ScriptBridge::initWithDelegate_launchOptions(delegate, {});
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(bridge->loadState(), ScriptBridge::LoadState::Failed);
    EXPECT_NE(bridge->loadError().find("not a file"), std::string::npos) << bridge->loadError();
}

TEST_F(LaunchTests, UTF8TextInTheBundleRunsUnchanged)
{
    // Thai text and a four-byte emoji must reach the log trace byte for byte.
    installBundle("console.log('ไม่สามารถอ่านไฟล์รูปภาพได้ 😀');");
    launch();
    ASSERT_TRUE(runUntilIdle());
    ASSERT_EQ(m_delegate->bridge()->loadState(), ScriptBridge::LoadState::Loaded);
    EXPECT_EQ(m_trace.ofKind("script.log").at(0)["message"], ScriptValue("ไม่สามารถอ่านไฟล์รูปภาพได้ 😀"));
}

} // namespace
