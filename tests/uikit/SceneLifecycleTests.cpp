/*
 * Tests uikit::connectScene and uikit::disconnectScene. On connect, the application delegate is
 * asked for a scene configuration, and a scene delegate is made from the class name that
 * configuration carries. That delegate is told of the connection, is kept alive only while the
 * scene stays connected, and is told of the disconnection. RecordingSceneDelegate writes what it
 * receives into the shared Calls record, so a test can inspect the arguments after connectScene
 * returns. ConfiguringAppDelegate counts how often it is asked, and it can decline to answer or
 * name a class that does not exist. SetUp installs a fresh application delegate and clears the log
 * before each test.
 */
#include "UIKitTestSupport.h"

#include "platform/uikit/SceneLifecycle.h"
#include "platform/uikit/UISceneConfiguration.h"
#include "platform/uikit/UISceneConnectionOptions.h"

using namespace vrax;
using namespace vrax::testing;

namespace {

// Holds what the recording delegate saw. It is global because connectScene builds the delegate
// from a class name, so the test has no pointer to that delegate of its own.
struct Calls {
    std::vector<std::string> log;
    std::shared_ptr<UIScene> scene;
    std::shared_ptr<UISceneSession> session;
    std::shared_ptr<UISceneConnectionOptions> options;
};
// Shared by every test in this file. SetUp clears only log, so each test that keeps a scene here
// resets calls->scene itself; otherwise that strong reference would keep the scene alive after the
// test ends.
Calls* calls = new Calls;

class RecordingSceneDelegate : public NSObject, public UIWindowSceneDelegate {
public:
    void scene_willConnectToSession_options(const std::shared_ptr<UIScene>& scene, const std::shared_ptr<UISceneSession>& session,
        const std::shared_ptr<UISceneConnectionOptions>& options) override
    {
        calls->log.push_back("willConnect");
        calls->scene = scene;
        calls->session = session;
        calls->options = options;
        // The check runs inside the callback, which proves the scene is already in connectedScenes
        // by the time willConnect arrives.
        EXPECT_TRUE(UIApplication::sharedApplication()->connectedScenes().containsObject(scene)) << "connected before the delegate hears of it";
    }
    void sceneDidDisconnect(const std::shared_ptr<UIScene>&) override { calls->log.push_back("didDisconnect"); }
};

} // namespace

// Registers RecordingSceneDelegate under the name NSStringFromClass gives, so the delegateClass
// string set on a configuration can be turned into an instance. An unregistered name, such as
// NoSuchSceneDelegate in the last test, yields no delegate.
VRAX_REGISTER_CLASS(RecordingSceneDelegate)

namespace {

class ConfiguringAppDelegate : public NSObject, public UIApplicationDelegate {
public:
    std::shared_ptr<UISceneConfiguration> application_configurationForConnectingSceneSession_options(const std::shared_ptr<UIApplication>&,
        const std::shared_ptr<UISceneSession>& session, const std::shared_ptr<UISceneConnectionOptions>&) override
    {
        ++asked;
        // Returning no configuration is the case the last test uses to expect a scene with no
        // delegate.
        if (!answer)
            return nullptr;
        // The configuration takes the session's role, and its fixed name is what the first test
        // reads back through session->configuration().
        auto configuration = std::make_shared<UISceneConfiguration>("Test Configuration", session->role());
        configuration->setDelegateClass(delegateClass);
        return configuration;
    }

    int asked = 0;
    bool answer = true;
    // By default this names the registered recording class; tests overwrite it to try a class that
    // is not registered.
    std::string delegateClass = NSStringFromClass<RecordingSceneDelegate>();
};

class SceneLifecycleTests : public UIKitTest {
protected:
    void SetUp() override
    {
        UIKitTest::SetUp();
        appDelegate = std::make_shared<ConfiguringAppDelegate>();
        application->setDelegate(appDelegate);
        // Only log is cleared here; the scene, session and options left over from the previous
        // test stay in calls until a test replaces or resets them.
        calls->log.clear();
    }

    std::shared_ptr<UIScene> connect(uikit::SceneKind kind = uikit::SceneKind::Window)
    {
        // Every connect uses the session name "scene-1", which is the key uikit::connectedScene
        // looks the scene up by.
        session = std::make_shared<UISceneSession>("scene-1", "UIWindowSceneSessionRoleExternalDisplay");
        options = std::make_shared<UISceneConnectionOptions>();
        return uikit::connectScene(application, kind, session, options);
    }

    std::shared_ptr<ConfiguringAppDelegate> appDelegate;
    std::shared_ptr<UISceneSession> session;
    std::shared_ptr<UISceneConnectionOptions> options;
};

TEST_F(SceneLifecycleTests, MakesTheDelegateFromTheConfiguredClassAndTellsItOfTheConnection)
{
    auto scene = connect();
    EXPECT_EQ(appDelegate->asked, 1);
    ASSERT_NE(std::dynamic_pointer_cast<RecordingSceneDelegate>(scene->delegate()), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<UIWindowScene>(scene), nullptr);
    EXPECT_EQ(calls->log, std::vector<std::string> { "willConnect" });
    EXPECT_EQ(calls->scene, scene);
    EXPECT_EQ(calls->session, session);
    EXPECT_EQ(calls->options, options);
    EXPECT_EQ(session->scene(), scene);
    EXPECT_EQ(session->configuration()->name(), "Test Configuration");
    EXPECT_EQ(uikit::connectedScene(application, "scene-1"), scene);
    // Drops the reference calls holds, so the scene does not outlive the test through the global
    // record.
    calls->scene.reset();
}

TEST_F(SceneLifecycleTests, AWindowlessSceneIsAPlainScene)
{
    auto scene = connect(uikit::SceneKind::Windowless);
    EXPECT_EQ(std::dynamic_pointer_cast<UIWindowScene>(scene), nullptr);
    EXPECT_EQ(calls->log, std::vector<std::string> { "willConnect" });
    calls->scene.reset();
}

TEST_F(SceneLifecycleTests, TheDelegateLivesAsLongAsTheSceneIsConnected)
{
    std::weak_ptr<UISceneDelegate> delegate;
    {
        auto scene = connect();
        // After this reset, the local scene and the application's connected set are the only
        // owners, so leaving the block leaves only the application holding the scene.
        calls->scene.reset();
        delegate = scene->delegate();
    }
    // The local scene has gone out of scope, yet the delegate survives, which shows the connected
    // scene holds it strongly.
    EXPECT_FALSE(delegate.expired()) << "the connected scene keeps it";
    uikit::disconnectScene(application, uikit::connectedScene(application, "scene-1"));
    EXPECT_TRUE(delegate.expired());
    EXPECT_EQ(calls->log, (std::vector<std::string> { "willConnect", "didDisconnect" }));
    EXPECT_EQ(uikit::connectedScene(application, "scene-1"), nullptr);
}

TEST_F(SceneLifecycleTests, NoDelegateWithoutAConfigurationOrWithAnUnknownClass)
{
    appDelegate->answer = false;
    EXPECT_EQ(connect()->delegate(), nullptr);
    appDelegate->answer = true;
    appDelegate->delegateClass = "NoSuchSceneDelegate";
    EXPECT_EQ(connect()->delegate(), nullptr);
    EXPECT_TRUE(calls->log.empty());
    // Both connects are traced even though neither made a delegate. The second trace line records
    // the class name it tried and delegateMade false.
    auto connects = trace.ofKind("scene.connect");
    ASSERT_EQ(connects.size(), 2u);
    EXPECT_EQ(connects[1]["delegateClass"], ScriptValue("NoSuchSceneDelegate"));
    EXPECT_EQ(connects[1]["delegateMade"], ScriptValue(false));
}

} // namespace
