/*
 * Tests the device scenario format for scene events at two levels. parseScenario must refuse
 * malformed scene lines, giving the offending line number and an exact message. A full run of the
 * app on scenes.jsonl must leave a trace whose windows, component starts, launch URL and heard
 * URLs match the scenario in order. A line naming a scene that is not connected is skipped: a
 * device.error is traced and the run still exits with status 0.
 */
#include "platform/device/Device.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

using namespace vrax;
using namespace vrax::testing;

namespace {

// One refused scenario line: a case name, the line's text, and the exact error message expected.
struct RefusedLine {
    const char* name;
    const char* line;
    const char* message;
};
void PrintTo(const RefusedLine& c, std::ostream* os) { *os << c.line; }

class RefusedSceneEventTests : public ::testing::TestWithParam<RefusedLine> { };

TEST_P(RefusedSceneEventTests, RefusedBeforeTheAppStarts)
{
    std::istringstream in(std::string("{\"event\": \"launch\"}\n") + GetParam().line + "\n");
    auto result = device::parseScenario(in, device::deviceEvents());
    // The result is a variant; get_if gives null when the scenario parsed without error.
    auto* error = std::get_if<device::ScenarioError>(&result);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->line, 2);
    EXPECT_EQ(error->message, GetParam().message);
}

// The messages are compared word for word, including their type names, so any change to the
// parser's wording breaks these cases.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedSceneEventTests,
    ::testing::Values(RefusedLine { "ConnectWithoutScene", R"({"event": "connectScene"})", "event \"connectScene\": missing field \"scene\"" },
        RefusedLine { "ConnectWithNumberForWindowScene", R"({"event": "connectScene", "scene": "a", "windowScene": 1})", "event \"connectScene\": field \"windowScene\" must be a boolean, not a unsigned integer" },
        RefusedLine { "ConnectWithURLWithoutScheme", R"({"event": "connectScene", "scene": "a", "urls": ["no scheme"]})", "event \"connectScene\": each of \"urls\" must be a URL's text with a scheme" },
        RefusedLine { "ConnectWithActivityWithoutType", R"({"event": "connectScene", "scene": "a", "activities": [{"webpageURL": "https://x"}]})", "event \"connectScene\": each of \"activities\": missing field \"activityType\"" },
        RefusedLine { "ConnectWithUnknownField", R"({"event": "connectScene", "scene": "a", "colour": "red"})", "event \"connectScene\": unknown field \"colour\"" },
        RefusedLine { "OpenURLWithoutURL", R"({"event": "openURL"})", "event \"openURL\": missing field \"url\"" },
        RefusedLine { "OpenURLWithListForOptions", R"({"event": "openURL", "url": "vrax://x", "options": []})", "event \"openURL\": field \"options\" must be a dictionary, not a array" },
        RefusedLine { "OpenURLContextsWithoutURLs", R"({"event": "openURLContexts", "scene": "a"})", "event \"openURLContexts\": missing field \"urls\"" },
        RefusedLine { "ContinueActivityWithoutType", R"({"event": "continueUserActivity", "scene": "a", "webpageURL": "https://x"})", "event \"continueUserActivity\": the activity: missing field \"activityType\"" },
        RefusedLine { "ContinueActivityWithPageWithoutScheme", R"({"event": "continueUserActivity", "scene": "a", "activityType": "t", "webpageURL": "::"})", "event \"continueUserActivity\": the activity: \"webpageURL\" must be a URL's text with a scheme" },
        RefusedLine { "DisconnectWithoutScene", R"({"event": "disconnectScene"})", "event \"disconnectScene\": missing field \"scene\"" }),
    caseName);

// Collects the "url" field of each script log with the given message, in trace order.
std::vector<ScriptValue> heard(const std::vector<ScriptValue>& trace, const std::string& message)
{
    std::vector<ScriptValue> urls;
    for (auto& details : scriptLogs(trace, message))
        urls.push_back(details["url"]);
    return urls;
}

// The scenes scenario, run by the app itself, tells the whole story in its trace.
TEST(SceneScenarioTests, TwoScenesAndLinksAtBothLevels)
{
    // Runs the app itself on the scenario file. A nonzero exit prints the app's error output.
    auto result = runApp({ "--scenario", sourceDir() + "/scenarios/scenes.jsonl" });
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    auto trace = result.trace();

    auto windows = ofKind(trace, "window.makeKeyAndVisible");
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0]["scene"], ScriptValue("main"));
    EXPECT_EQ(windows[1]["scene"], ScriptValue("second"));
    EXPECT_EQ(windows[0]["view"], ScriptValue("ScriptRootView"));
    EXPECT_EQ(ofKind(trace, "component.start").size(), 2u);

    EXPECT_EQ(heard(trace, "launch url"), std::vector<ScriptValue> { ScriptValue("vrax://launch/welcome") });
    auto urls = heard(trace, "url");
    // Nine URLs are expected, in the order the scenario raises them.
    ASSERT_EQ(urls.size(), 9u);
    // Connection: both links, then one of the two pages.
    std::set<std::string> connection { urls[0].asString(), urls[1].asString() };
    EXPECT_EQ(connection, (std::set<std::string> { "vrax://open/profile", "vrax://open/inbox" }));
    EXPECT_TRUE(urls[2] == ScriptValue("https://vrax.example/article/1") || urls[2] == ScriptValue("https://vrax.example/article/2"));
    EXPECT_EQ(urls[3], ScriptValue("vrax://open/settings"));
    EXPECT_EQ(urls[4], ScriptValue("vrax://open/notice"));
    // This line opens three contexts at the scene level, and exactly one of them is heard.
    EXPECT_TRUE(urls[5] == ScriptValue("vrax://pick/a") || urls[5] == ScriptValue("vrax://pick/b") || urls[5] == ScriptValue("vrax://pick/c"));
    EXPECT_EQ(urls[6], ScriptValue("https://vrax.example/article/3"));
    EXPECT_EQ(urls[7], ScriptValue("vrax://open/from-audio"));
    EXPECT_EQ(urls[8], ScriptValue("vrax://open/after-second-left"));

    // Exactly one window.key event appears, and it is for the main scene's window.
    auto keys = ofKind(trace, "window.key");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0]["window"], windows[0]["window"]);
    // Every app-level openURL in the trace returned true.
    for (auto& line : ofKind(trace, "app.openURL"))
        EXPECT_EQ(line["result"], ScriptValue(true));
}

TEST(SceneScenarioTests, AnEventNamingNoConnectedSceneIsSkippedWithAnError)
{
    // A "-" path makes the app read the scenario from the given input.
    auto result = runApp({ "--scenario", "-" }, "{\"event\": \"openURLContexts\", \"scene\": \"nowhere\", \"urls\": [\"vrax://x\"]}\n");
    // The run still exits with status 0: the line is skipped and reported as a device.error.
    EXPECT_EQ(result.exitStatus, 0);
    auto errors = result.trace("device.error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["message"], ScriptValue("scenario line 1: no connected scene \"nowhere\""));
}

} // namespace
