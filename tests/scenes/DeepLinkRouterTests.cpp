/*
 * Tests DeepLinkRouter's static entry points directly. An opened URL becomes a "url" event
 * carrying its absolute text. A continued activity raises that event only for the web-browsing
 * type with a page, and it always answers yes without calling the restoration handler.
 * launchURLFromLaunchOptions prefers the URL key over a web-browsing activity and yields null
 * otherwise. Events are not kept for listeners that arrive later, and scripts read the launch URL
 * through the DeepLinks module.
 */
#include "ShellTestSupport.h"

using namespace vrax;
using namespace vrax::testing;

namespace {

using DeepLinkRouterTests = ShellTest;

TEST_F(DeepLinkRouterTests, AnOpenedURLBecomesTheURLEventWithItsAbsoluteText)
{
    launch();
    // This URL has an escaped space, a query and a fragment. Scripts must hear exactly its
    // absoluteString, with none of those parts decoded or dropped.
    auto url = NSURL::URLWithString("https://vrax.example/a%20b?q=1#top");
    EXPECT_TRUE(DeepLinkRouter::application_openURL_options(application, url, ScriptValue::dictionary({ { "ignored", 1 } })));
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(urlsHeard(), std::vector<std::string> { url->absoluteString() });
    auto delivered = trace.ofKind("event.deliver");
    ASSERT_EQ(delivered.size(), 1u);
    // The trace reports that the single event was delivered to one listener.
    EXPECT_EQ(delivered[0]["delivered"], ScriptValue(1u));
}

// One activity case: a test name, the activity type, the page text (empty for none) and whether a
// "url" event should follow.
struct ActivityCase {
    const char* name;
    const char* type;
    const char* page;
    bool raisesEvent;
};
// Makes gtest print the case name instead of the raw bytes of the struct.
void PrintTo(const ActivityCase& c, std::ostream* os) { *os << c.name; }

class ContinueActivityTests : public ShellTest, public ::testing::WithParamInterface<ActivityCase> { };

TEST_P(ContinueActivityTests, OnlyAWebBrowsingActivityWithAPageRaisesTheEventAndTheAnswerIsAlwaysYes)
{
    launch();
    auto& param = GetParam();
    bool restored = false;
    EXPECT_TRUE(DeepLinkRouter::application_continueUserActivity_restorationHandler(application, activity(param.type, param.page),
        [&](const auto&) { restored = true; }));
    ASSERT_TRUE(runUntilIdle());
    EXPECT_FALSE(restored);
    EXPECT_EQ(urlsHeard(), param.raisesEvent ? std::vector<std::string> { param.page } : std::vector<std::string> {});
    EXPECT_EQ(trace.ofKind("event.send").size(), param.raisesEvent ? 1u : 0u);
}

// The last case uses a type that merely resembles the web-browsing name, to show that a near match
// raises nothing.
INSTANTIATE_TEST_SUITE_P(Cases, ContinueActivityTests,
    ::testing::Values(ActivityCase { "WebBrowsing", NSUserActivityTypeBrowsingWeb, "https://vrax.example/article/7", true },
        ActivityCase { "OtherTypeWithAPage", "com.vrax.compose", "https://vrax.example/article/7", false },
        ActivityCase { "WebBrowsingWithoutAPage", NSUserActivityTypeBrowsingWeb, "", false },
        ActivityCase { "TypeOnlyResemblingWebBrowsing", "nsuseractivitytypebrowsingweb", "https://vrax.example/x", false }),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing is kept for later: a listener that arrives afterwards hears only what comes after it.
TEST_F(DeepLinkRouterTests, AURLOpenedWhileNoScriptListensReachesNoScriptThenOrLater)
{
    // The bundle registers a "url" listener only when it receives "listen", so the first URL goes
    // out with nobody listening.
    launch(R"JS(
vrax.registerComponent("VRAX", () => {});
vrax.on("listen", () => vrax.on("url", (event) => vrax.log("url heard", event)));
)JS");
    EXPECT_TRUE(DeepLinkRouter::application_openURL_options(application, NSURL::URLWithString("vrax://lost"), ScriptValue::dictionary()));
    ASSERT_TRUE(runUntilIdle());
    auto sent = trace.ofKind("event.send");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["listeners"], ScriptValue(0u));

    appDelegate->bridge()->sendEvent("listen", ScriptValue::dictionary());
    ASSERT_TRUE(runUntilIdle());
    // Registering the listener afterwards does not replay the earlier URL.
    EXPECT_TRUE(urlsHeard().empty());

    DeepLinkRouter::application_openURL_options(application, NSURL::URLWithString("vrax://heard"), ScriptValue::dictionary());
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(urlsHeard(), std::vector<std::string> { "vrax://heard" });
}

// Builds launch options shaped like a user-activity entry. The entry holds the type and an
// activity dictionary, which includes webpageURL only when the page is not null. Passing
// ScriptValue() therefore makes the "without a page" case.
ScriptValue browsingActivity(ScriptValue page, const char* type = NSUserActivityTypeBrowsingWeb)
{
    auto activity = ScriptValue::dictionary({ { "activityType", type } });
    if (!page.isNull())
        activity.set("webpageURL", std::move(page));
    return ScriptValue::dictionary({ { UIApplicationLaunchOptionsUserActivityDictionaryKey,
        ScriptValue::dictionary({ { UIApplicationLaunchOptionsUserActivityTypeKey, type }, { UIApplicationLaunchOptionsUserActivityKey, activity } }) } });
}

// One launch case: the options to pass and the expected answer. A null ScriptValue stands for "no
// launch URL".
struct LaunchCase {
    const char* name;
    ScriptValue options;
    ScriptValue answer;
};
void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }

class LaunchURLTests : public ShellTest, public ::testing::WithParamInterface<LaunchCase> { };

TEST_P(LaunchURLTests, AnsweredFromTheLaunchOptions)
{
    // The function is static and needs no launch, so these cases skip the app entirely.
    EXPECT_EQ(DeepLinkRouter::launchURLFromLaunchOptions(GetParam().options), GetParam().answer);
}

// Options carrying both a URL key and a web-browsing activity with a different page, to show which
// source wins.
ScriptValue both()
{
    auto options = browsingActivity("https://vrax.example/page");
    options.set(UIApplicationLaunchOptionsURLKey, "vrax://launch/url");
    return options;
}

// The cases cover: no options or empty options give null; a URL key wins even over an activity; a
// web activity gives its page unless it has none or another type; and a URL key whose text has no
// scheme gives null.
INSTANTIATE_TEST_SUITE_P(Cases, LaunchURLTests,
    ::testing::Values(LaunchCase { "NoOptions", ScriptValue(), ScriptValue() },
        LaunchCase { "EmptyOptions", ScriptValue::dictionary(), ScriptValue() },
        LaunchCase { "URLEntry", ScriptValue::dictionary({ { UIApplicationLaunchOptionsURLKey, "vrax://launch/url" } }), "vrax://launch/url" },
        LaunchCase { "URLEntryWinsOverAnActivity", both(), "vrax://launch/url" },
        LaunchCase { "WebBrowsingActivity", browsingActivity("https://vrax.example/page"), "https://vrax.example/page" },
        LaunchCase { "WebBrowsingActivityWithoutAPage", browsingActivity(ScriptValue()), ScriptValue() },
        LaunchCase { "OtherActivity", browsingActivity("https://vrax.example/page", "com.vrax.compose"), ScriptValue() },
        LaunchCase { "URLEntryThatIsNoURL", ScriptValue::dictionary({ { UIApplicationLaunchOptionsURLKey, "no scheme" } }), ScriptValue() }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeepLinkRouterTests, ScriptsGetTheLaunchURLThroughTheModule)
{
    // The launch options go in with the launch. The module's launchURL promise must resolve to
    // that URL key's value, logged exactly once.
    launch(R"JS(
vrax.registerComponent("VRAX", () => {});
vrax.modules.DeepLinks.launchURL().then((url) => vrax.log("launch url", { url }));
)JS",
        ScriptValue::dictionary({ { UIApplicationLaunchOptionsURLKey, "vrax://launch/welcome" } }));
    ASSERT_TRUE(runUntilIdle());
    auto answers = trace.scriptLogs("launch url");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]["url"], ScriptValue("vrax://launch/welcome"));
}

} // namespace
