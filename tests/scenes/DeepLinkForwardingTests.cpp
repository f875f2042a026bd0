/*
 * Tests how URLs and user activities travel from the app delegate and the scene delegate to the
 * deep-link router. Some tests swap in a recording router via recordRouter and inspect the exact
 * arguments of each call. Others keep the real router and check what scripts heard through
 * urlsHeard and the event.send trace. Scene-level forwarding passes on one context from a set, and
 * activities are passed on without a restoration handler. Forwarding still happens for windowless
 * scenes and for scenes that connected before any bridge existed.
 */
#include "ShellTestSupport.h"

using namespace vrax;
using namespace vrax::testing;

namespace {

using DeepLinkForwardingTests = ShellTest;

// The fixture is parameterized on the answer the recording router gives, so the pass-through of
// the router's answer is shown both ways.
class AppLevelOpenURLTests : public ShellTest, public ::testing::WithParamInterface<bool> { };

TEST_P(AppLevelOpenURLTests, PassesTheVeryApplicationURLAndOptionsAndAnswersTheRoutersAnswer)
{
    launch();
    auto router = recordRouter();
    router->answer = GetParam();
    // A separate UIApplication instance, so that forwarding of the given application can be told
    // apart from use of the shared one.
    auto otherApplication = std::make_shared<UIApplication>();
    auto url = NSURL::URLWithString("vrax://open/item?id=42");
    auto options = ScriptValue::dictionary({ { "UIApplicationOpenURLOptionsSourceApplicationKey", "com.example.mail" }, { "flag", true } });

    EXPECT_EQ(appDelegate->application_openURL_options(otherApplication, url, options), GetParam());
    ASSERT_EQ(router->calls.size(), 1u);
    auto& call = router->calls[0];
    EXPECT_EQ(call.operation, "openURL");
    EXPECT_EQ(call.application, otherApplication) << "the application it was given, not the shared one";
    EXPECT_EQ(call.url, url);
    // The address comparison shows the router received a reference to this very options object,
    // not a copy.
    EXPECT_EQ(call.optionsAddress, &options);
}

INSTANTIATE_TEST_SUITE_P(Answers, AppLevelOpenURLTests, ::testing::Bool(),
    [](const auto& info) { return std::string(info.param ? "RouterAnswersYes" : "RouterAnswersNo"); });

TEST_F(DeepLinkForwardingTests, AppLevelWithTheRealRouterAnswersYesAndScriptsHearTheURL)
{
    launch();
    // The real router answers yes. Scripts hear the URL, and exactly one event.send goes out whose
    // body is a dictionary holding only the url.
    EXPECT_TRUE(appDelegate->application_openURL_options(application, NSURL::URLWithString("vrax://open/a"), ScriptValue::dictionary()));
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(urlsHeard(), std::vector<std::string> { "vrax://open/a" });
    auto sent = trace.ofKind("event.send");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["body"], ScriptValue::dictionary({ { "url", "vrax://open/a" } }));
}

// An empty set of contexts forwards nothing. A set of one forwards its URL. A set of three still
// yields exactly one call.
TEST_F(DeepLinkForwardingTests, SceneLevelHandsOnExactlyOneContextOrNothing)
{
    launch();
    auto scene = connect("main");
    auto delegate = sceneDelegateOf(scene);
    auto router = recordRouter();

    delegate->scene_openURLContexts(scene, NSSet<UIOpenURLContext>());
    EXPECT_TRUE(router->calls.empty());

    delegate->scene_openURLContexts(scene, contexts({ "vrax://only" }));
    ASSERT_EQ(router->calls.size(), 1u);
    EXPECT_EQ(router->calls[0].url->absoluteString(), "vrax://only");

    auto three = contexts({ "vrax://one", "vrax://two", "vrax://three" });
    delegate->scene_openURLContexts(scene, three);
    ASSERT_EQ(router->calls.size(), 2u);
    auto& call = router->calls[1];
    EXPECT_EQ(call.operation, "openURL");
    EXPECT_EQ(call.application, application);
    // The chosen context is whatever anyObject returns, so the test compares against that instead
    // of a fixed URL. The call also carries the shared application and empty options.
    EXPECT_EQ(call.url, three.anyObject()->URL());
    EXPECT_EQ(call.options, ScriptValue::dictionary());
}

// Scripts hear exactly one URL; since the set has no fixed order, any of the three is accepted.
TEST_F(DeepLinkForwardingTests, SceneLevelWithTheRealRouterDeliversOneOfThreeURLs)
{
    launch();
    auto scene = connect("main");
    uikit::openURLContexts(scene, contexts({ "vrax://one", "vrax://two", "vrax://three" }));
    ASSERT_TRUE(runUntilIdle());
    auto heard = urlsHeard();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(heard[0] == "vrax://one" || heard[0] == "vrax://two" || heard[0] == "vrax://three");
}

// Even a non-web activity type is handed on; the router tests show that filtering by type happens
// inside the router.
TEST_F(DeepLinkForwardingTests, ContinueActivityHandsOnAnyTypeWithoutARestorationHandler)
{
    launch();
    auto scene = connect("main");
    auto router = recordRouter();
    auto other = activity("com.vrax.compose");
    sceneDelegateOf(scene)->scene_continueUserActivity(scene, other);
    ASSERT_EQ(router->calls.size(), 1u);
    EXPECT_EQ(router->calls[0].operation, "continueUserActivity");
    EXPECT_EQ(router->calls[0].activity, other);
    EXPECT_EQ(router->calls[0].application, application);
    EXPECT_FALSE(router->calls[0].hadRestorationHandler);
}

// A scene whose connection built no window still hands its URLs on.
TEST_F(DeepLinkForwardingTests, AWindowlessSceneStillHandsURLsOn)
{
    launch();
    auto scene = connect("audio", uikit::SceneKind::Windowless);
    uikit::openURLContexts(scene, contexts({ "vrax://from/audio" }));
    uikit::continueUserActivity(scene, activity(NSUserActivityTypeBrowsingWeb, "https://vrax.example/page"));
    ASSERT_TRUE(runUntilIdle());
    // Both the opened URL and the web-browsing activity's page reach scripts, in the order they
    // were raised.
    EXPECT_EQ(urlsHeard(), (std::vector<std::string> { "vrax://from/audio", "https://vrax.example/page" }));
}

TEST_F(DeepLinkForwardingTests, ASceneThatConnectedWithoutABridgeStillHandsURLsAndActivitiesOn)
{
    // The recording router is installed before any launch, so calls made without a bridge are
    // still captured.
    auto router = recordRouter();
    // No launch yet: the app delegate holds no bridge, so the connection builds nothing.
    auto scene = connect("early");
    ASSERT_EQ(sceneDelegateOf(scene)->window(), nullptr);
    ASSERT_TRUE(router->calls.empty());

    uikit::openURLContexts(scene, contexts({ "vrax://early/link" }));
    auto page = activity(NSUserActivityTypeBrowsingWeb, "https://vrax.example/early");
    uikit::continueUserActivity(scene, page);

    // Both calls reach the router without a bridge or a window: the URL with the shared
    // application and empty options, then the activity with no restoration handler.
    ASSERT_EQ(router->calls.size(), 2u);
    EXPECT_EQ(router->calls[0].operation, "openURL");
    EXPECT_EQ(router->calls[0].application, application);
    EXPECT_EQ(router->calls[0].url->absoluteString(), "vrax://early/link");
    EXPECT_EQ(router->calls[0].options, ScriptValue::dictionary());
    EXPECT_EQ(router->calls[1].operation, "continueUserActivity");
    EXPECT_EQ(router->calls[1].activity, page);
    EXPECT_FALSE(router->calls[1].hadRestorationHandler);
}

} // namespace
