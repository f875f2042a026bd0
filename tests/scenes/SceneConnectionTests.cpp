/*
 * Tests what a scene connection builds and hands on. Every session gets a fresh default
 * configuration. Only a window scene with a bridge gets a key window whose root view runs the
 * "VRAX" component on the shared bridge. The app delegate's window follows the latest window
 * connection and survives disconnects. The URLs and activity that come with a connection reach the
 * router only after the window is key and visible. While the bundle is still loading, such URLs
 * reach no script, and the root view's start waits for the bundle.
 */
#include "ShellTestSupport.h"

#include "platform/script/ScriptRootView.h"
#include "platform/uikit/UISceneConfiguration.h"
#include "platform/uikit/UIViewController.h"

using namespace vrax;
using namespace vrax::testing;

namespace {

using SceneConnectionTests = ShellTest;

// No launch is needed. Each role gets a configuration named "Default Configuration" that carries
// that role and the SceneDelegate class, and the options' URL has no effect on it.
TEST_F(SceneConnectionTests, EverySessionGetsTheDefaultConfigurationWithItsOwnRole)
{
    const char* roles[] = { UIWindowSceneSessionRoleApplication, UIWindowSceneSessionRoleExternalDisplay, "com.example.custom-role" };
    std::shared_ptr<UISceneConfiguration> previous;
    for (auto* role : roles) {
        auto session = std::make_shared<UISceneSession>("s", role);
        auto options = std::make_shared<UISceneConnectionOptions>(contexts({ "vrax://x" }), NSSet<NSUserActivity>());
        auto configuration = appDelegate->application_configurationForConnectingSceneSession_options(application, session, options);
        ASSERT_NE(configuration, nullptr);
        EXPECT_EQ(configuration->name(), "Default Configuration");
        EXPECT_EQ(configuration->role(), role);
        EXPECT_EQ(configuration->delegateClass(), "SceneDelegate");
        // Comparing with the previous iteration shows that a configuration object is never reused.
        EXPECT_NE(configuration, previous) << "a new configuration every time";
        previous = configuration;
    }
}

// One case: its name, the kind of scene to connect, and whether the app is launched first.
struct NothingBuiltCase {
    const char* name;
    uikit::SceneKind kind;
    bool launched;
};
void PrintTo(const NothingBuiltCase& c, std::ostream* os) { *os << c.name; }

class NothingBuiltTests : public ShellTest, public ::testing::WithParamInterface<NothingBuiltCase> { };

// A scene that is not a window scene, or an app delegate without a bridge:
// no window, no root view, nothing handed on.
TEST_P(NothingBuiltTests, BuildsNothingAndHandsNothingOn)
{
    // In the launched case, an earlier window is connected first so the test can show that the app
    // delegate keeps it.
    if (GetParam().launched) {
        launch();
        // An earlier window stays the app delegate's.
        connect("earlier");
    }
    auto earlierWindow = appDelegate->window();
    auto router = recordRouter();
    auto options = std::make_shared<UISceneConnectionOptions>(contexts({ "vrax://a", "vrax://b" }),
        NSSet<NSUserActivity>({ activity(NSUserActivityTypeBrowsingWeb, "https://vrax.example/p") }));
    // The count is taken before the connection, because the earlier connection already made a
    // window key and visible.
    auto windowsBefore = trace.ofKind("window.makeKeyAndVisible").size();

    auto scene = connect("scene", GetParam().kind, options);
    ASSERT_TRUE(runUntilIdle());

    auto delegate = sceneDelegateOf(scene);
    ASSERT_NE(delegate, nullptr);
    EXPECT_EQ(delegate->window(), nullptr);
    EXPECT_EQ(appDelegate->window(), earlierWindow);
    EXPECT_TRUE(router->calls.empty());
    EXPECT_EQ(trace.ofKind("window.makeKeyAndVisible").size(), windowsBefore);
    // The one start in the launched case belongs to the earlier window; the new scene starts
    // nothing.
    EXPECT_EQ(trace.ofKind("component.start").size(), GetParam().launched ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, NothingBuiltTests,
    ::testing::Values(NothingBuiltCase { "NotAWindowScene", uikit::SceneKind::Windowless, true },
        NothingBuiltCase { "NoBridge", uikit::SceneKind::Window, false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SceneConnectionTests, AWindowSceneGetsAKeyWindowWithTheRootViewForVRAX)
{
    launch();
    auto scene = connect("main");
    auto window = sceneDelegateOf(scene)->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowScene(), scene);
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_FALSE(window->isHidden());
    EXPECT_EQ(appDelegate->window(), window);

    auto controller = window->rootViewController();
    ASSERT_NE(controller, nullptr);
    // typeid compares the exact dynamic class, so a subclass of UIViewController would fail here.
    EXPECT_EQ(typeid(*controller), typeid(UIViewController)) << "a plain view controller";
    auto rootView = std::dynamic_pointer_cast<ScriptRootView>(controller->view());
    ASSERT_NE(rootView, nullptr);
    EXPECT_EQ(rootView->bridge(), appDelegate->bridge());
    EXPECT_EQ(rootView->moduleName(), "VRAX");
    // The root view may have null initial properties or an empty dictionary; both pass.
    EXPECT_TRUE(rootView->initialProperties().isNull() || rootView->initialProperties() == ScriptValue::dictionary());
    EXPECT_EQ(rootView->backgroundColor(), UIColor::systemBackgroundColor());

    ASSERT_TRUE(runUntilIdle());
    auto starts = trace.ofKind("component.start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["component"], ScriptValue("VRAX"));
}

TEST_F(SceneConnectionTests, TwoWindowScenesGetTwoWindowsOnTheOneBridgeAndTheSecondStaysTheAppDelegates)
{
    launch();
    auto first = connect("first");
    auto second = connect("second");
    ASSERT_TRUE(runUntilIdle());

    auto firstWindow = sceneDelegateOf(first)->window();
    auto secondWindow = sceneDelegateOf(second)->window();
    ASSERT_NE(firstWindow, nullptr);
    ASSERT_NE(secondWindow, nullptr);
    EXPECT_NE(firstWindow, secondWindow);
    EXPECT_NE(firstWindow->rootViewController(), secondWindow->rootViewController());
    auto firstView = std::dynamic_pointer_cast<ScriptRootView>(firstWindow->rootViewController()->view());
    auto secondView = std::dynamic_pointer_cast<ScriptRootView>(secondWindow->rootViewController()->view());
    ASSERT_TRUE(firstView && secondView);
    EXPECT_NE(firstView, secondView);
    EXPECT_EQ(firstView->bridge(), secondView->bridge());

    auto starts = trace.ofKind("component.start");
    ASSERT_EQ(starts.size(), 2u);
    // Different tags show that each root view started its own component instance.
    EXPECT_NE(starts[0]["tag"], starts[1]["tag"]);
    EXPECT_EQ(appDelegate->window(), secondWindow);

    std::weak_ptr<SceneDelegate> secondDelegate = sceneDelegateOf(second);
    // Once the scene is disconnected and the test drops its reference, the delegate expires, so
    // nothing else keeps it alive.
    uikit::disconnectScene(application, second);
    second.reset();
    EXPECT_TRUE(secondDelegate.expired());
    // The app delegate still points at the second window after its scene left. Only the third
    // connection replaces it.
    EXPECT_EQ(appDelegate->window(), secondWindow) << "stays until a further connection";
    EXPECT_EQ(sceneDelegateOf(first)->window(), firstWindow);

    auto third = connect("third");
    EXPECT_EQ(appDelegate->window(), sceneDelegateOf(third)->window());
}

// Three connection URLs and two activities are passed in. All three URLs are handed on, in no
// fixed order, followed by one activity (the set's anyObject). All four calls come after the
// window became key.
TEST_F(SceneConnectionTests, ConnectionURLsAreEachHandedOnAndOneActivityAfterTheWindowIsVisible)
{
    launch();
    auto router = recordRouter();
    std::vector<std::string> urls { "vrax://one", "vrax://two", "vrax://three" };
    auto activities = NSSet<NSUserActivity>({ activity(NSUserActivityTypeBrowsingWeb, "https://vrax.example/a"), activity("com.vrax.compose") });
    auto scene = connect("main", uikit::SceneKind::Window, std::make_shared<UISceneConnectionOptions>(contexts(urls), activities));
    auto window = sceneDelegateOf(scene)->window();

    ASSERT_EQ(router->calls.size(), 4u);
    std::set<std::string> opened;
    // The first three calls must be the URL openings; the set comparison afterwards ignores their
    // order.
    for (int i = 0; i < 3; ++i) {
        auto& call = router->calls[i];
        EXPECT_EQ(call.operation, "openURL");
        EXPECT_EQ(call.application, application);
        EXPECT_EQ(call.options, ScriptValue::dictionary());
        EXPECT_EQ(call.keyWindow, window) << "handed on after the window was made key and visible";
        opened.insert(call.url->absoluteString());
    }
    EXPECT_EQ(opened, std::set<std::string>(urls.begin(), urls.end()));

    auto& last = router->calls[3];
    EXPECT_EQ(last.operation, "continueUserActivity");
    EXPECT_EQ(last.application, application);
    EXPECT_EQ(last.activity, activities.anyObject());
    EXPECT_FALSE(last.hadRestorationHandler);
    EXPECT_EQ(last.keyWindow, window);
}

// With no connection options, the window is still built and the router gets no call at all.
TEST_F(SceneConnectionTests, NoURLsOrActivitiesBuildOnlyTheWindow)
{
    launch();
    auto router = recordRouter();
    auto scene = connect("main");
    EXPECT_NE(sceneDelegateOf(scene)->window(), nullptr);
    EXPECT_TRUE(router->calls.empty());
}

// Holds the script thread from inside the bridge's creation, before the
// bridge queues its load, so that the bundle is certain to be still loading.
class ScriptThreadHoldingAppDelegate : public AppDelegate {
public:
    // Runs during the bridge's creation. It holds the script queue before calling the base class,
    // so the bundle load cannot run until the test releases it.
    std::shared_ptr<NSURL> sourceURLForBridge(const std::shared_ptr<ScriptBridge>& bridge) override
    {
        scriptThread.hold(bridge->scriptQueue());
        return AppDelegate::sourceURLForBridge(bridge);
    }
    // Released by the test once the connection has been checked.
    QueueHold scriptThread;
};

// At a connection during launch no script may listen yet: what came with it is lost.
TEST_F(SceneConnectionTests, ConnectionURLsWhileTheBundleIsStillLoadingReachNoScript)
{
    // The app delegate is replaced both in the fixture and on the application, before launch, so
    // that launch goes through the holding subclass.
    auto holding = std::make_shared<ScriptThreadHoldingAppDelegate>();
    appDelegate = holding;
    application->setDelegate(holding);
    writeFile(resources / "main.jsbundle", listeningBundle);
    ASSERT_TRUE(appDelegate->application_didFinishLaunchingWithOptions(application, {}));
    auto bridge = appDelegate->bridge();
    // The hold leaves the bridge in the Loading state after launch returns.
    ASSERT_EQ(bridge->loadState(), ScriptBridge::LoadState::Loading);

    connect("main", uikit::SceneKind::Window, std::make_shared<UISceneConnectionOptions>(contexts({ "vrax://early" }), NSSet<NSUserActivity>()));
    std::vector<ScriptValue> sent;
    // Only "url" events count here; other sends in the trace are skipped.
    for (auto& line : trace.ofKind("event.send")) {
        if (line["name"] == ScriptValue("url"))
            sent.push_back(line);
    }
    ASSERT_EQ(sent.size(), 1u) << "the URL was handed on at the connection";
    // The URL was sent with zero listeners, so it is lost.
    EXPECT_EQ(sent[0]["listeners"], ScriptValue(0u));
    EXPECT_TRUE(trace.ofKind("component.start").empty()) << "nothing starts before the bundle has run";

    holding->scriptThread.release();
    ASSERT_TRUE(runUntilIdle());
    ASSERT_EQ(bridge->loadState(), ScriptBridge::LoadState::Loaded);
    // Even after the bundle has loaded, the early URL never reaches a script.
    EXPECT_TRUE(urlsHeard().empty());
    auto all = trace.all();
    // indexOf gives the event's position in the full trace. The check for a non-negative index
    // makes sure bundle.run actually appeared.
    long ran = indexOf(all, "bundle.run");
    ASSERT_GE(ran, 0);
    // The root view's component start comes after the bundle ran, and it happens only once.
    EXPECT_GT(indexOf(all, "component.start"), ran) << "the root view's start waited for the bundle";
    EXPECT_EQ(trace.ofKind("component.start").size(), 1u);
    EXPECT_EQ(trace.scriptLogs("VRAX started").size(), 1u);
}

} // namespace
