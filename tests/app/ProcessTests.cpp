// The app as the system runs it: the built executable on the simulated device.

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace vrax::testing;

namespace {

class ProcessTests : public ::testing::Test {
protected:
    // Puts the app's tmp and data folders inside the test's own temporary folder, then appends the
    // case's options.
    std::vector<std::string> args(std::vector<std::string> extra)
    {
        std::vector<std::string> all { "--tmp", (m_folder / "tmp").string(), "--data", (m_folder / "data").string() };
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    }

    TemporaryFolder m_folder;
};

TEST_F(ProcessTests, LaunchReadsAndRunsTheBundleOnTheScriptThreadAndRegistersAfterLaunchReturned)
{
    // "-" reads the scenario from standard input, here one JSON line launching with options {"k":
    // true}.
    auto result = runApp(args({ "--scenario", "-" }), "{\"event\":\"launch\",\"options\":{\"k\":true}}\n");
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    auto trace = result.trace();
    ASSERT_EQ(ofKind(trace, "app.launch").size(), 1u);
    EXPECT_EQ(ofKind(trace, "app.launch")[0]["options"], ScriptValue::dictionary({ { "k", true } }));
    EXPECT_EQ(ofKind(trace, "bridge.create")[0]["launchOptions"], ScriptValue::dictionary({ { "k", true } }));
    ASSERT_EQ(ofKind(trace, "bundle.run").size(), 1u);
    EXPECT_EQ(ofKind(trace, "bundle.read")[0]["thread"], ScriptValue("script"));
    EXPECT_EQ(ofKind(trace, "bundle.run")[0]["thread"], ScriptValue("script"));
    EXPECT_EQ(ofKind(trace, "app.didFinishLaunching")[0]["result"], ScriptValue(true));
    // didFinishLaunching is traced before pushRegistry.create, so the registry is made only after
    // launch returned.
    EXPECT_LT(indexOf(trace, "app.didFinishLaunching"), indexOf(trace, "pushRegistry.create"));
    EXPECT_EQ(ofKind(trace, "pushRegistry.create")[0]["delegate"], ScriptValue(true));
}

TEST_F(ProcessTests, HelpListsTheDeviceOptionsAndEvents)
{
    auto result = runApp({ "--help" });
    EXPECT_EQ(result.exitStatus, 0);
    // Each device option and the launch event must appear in the help text.
    for (auto* word : { "--scenario", "--resources", "--tmp", "--data", "--trace", "launch" })
        EXPECT_NE(result.out.find(word), std::string::npos) << word;
}

struct RefusedInput {
    const char* name;
    std::vector<std::string> arguments;
    const char* scenario;
    const char* expectedOnStderr;
};

void PrintTo(const RefusedInput& c, std::ostream* os) { *os << c.name; }

class RefusedInputTests : public ProcessTests, public ::testing::WithParamInterface<RefusedInput> { };

// main passes its arguments on unread; the device refuses what it cannot use,
// and UIApplicationMain's status becomes the process's.
TEST_P(RefusedInputTests, EndsWithAClearMessageAndStatus2)
{
    // Each input is refused before any launch: status 2, the expected message on stderr, and no
    // app.launch in the trace.
    auto result = runApp(args(GetParam().arguments), GetParam().scenario);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.err.find(GetParam().expectedOnStderr), std::string::npos) << result.err;
    EXPECT_EQ(result.trace("app.launch").size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Inputs, RefusedInputTests,
    ::testing::Values(RefusedInput { "UnknownOption", { "--frobnicate" }, "", "unknown option '--frobnicate'" },
        RefusedInput { "OptionWithoutValue", { "--scenario" }, "", "--scenario needs a value" },
        RefusedInput { "MissingScenarioFile", { "--scenario", "/nonexistent/s.jsonl" }, "", "cannot open the scenario" },
        RefusedInput { "MalformedLine", { "--scenario", "-" }, "# comment\n{\"event\":\"launch\"}\n{\"event\": \n", "scenario line 3: not valid JSON" },
        RefusedInput { "NotAnObject", { "--scenario", "-" }, "[1,2]\n", "scenario line 1: an event must be a JSON object" },
        RefusedInput { "UnknownEvent", { "--scenario", "-" }, "\n{\"event\":\"reboot\"}\n", "scenario line 2: unknown event \"reboot\"" },
        RefusedInput { "BadLaunchOptions", { "--scenario", "-" }, "{\"event\":\"launch\",\"options\":3}\n", "scenario line 1: event \"launch\": field \"options\"" },
        RefusedInput { "LateLaunch", { "--scenario", "-" }, "{\"event\":\"launch\"}\n{\"event\":\"launch\"}\n", "scenario line 2: \"launch\" may only be the first event" }),
    [](const auto& info) { return std::string(info.param.name); });

struct BrokenBundle {
    const char* name;
    const char* source; // nullptr: no bundle resource
    const char* expected;
};

void PrintTo(const BrokenBundle& c, std::ostream* os) { *os << c.name; }

class BrokenBundleProcessTests : public ProcessTests, public ::testing::WithParamInterface<BrokenBundle> { };

TEST_P(BrokenBundleProcessTests, LoadErrorIsClearAndTheAppDoesNotCrash)
{
    // The folder exists even in the Missing case, so the resource folder is there but holds no
    // bundle.
    auto resources = m_folder / "resources";
    std::filesystem::create_directories(resources);
    if (GetParam().source)
        writeFile(resources / "main.jsbundle", GetParam().source);
    // No scenario is given, yet the run still loads the bundle, as the load error in the trace
    // shows.
    auto result = runApp(args({ "--resources", resources.string() }));
    // A load error does not fail the process: status 0, a single bridge.loadError, and one
    // device.end.
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.err.find(GetParam().expected), std::string::npos) << result.err;
    auto errors = result.trace("bridge.loadError");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0]["message"].asString().find(GetParam().expected), std::string::npos);
    EXPECT_EQ(result.trace("device.end").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Bundles, BrokenBundleProcessTests,
    ::testing::Values(BrokenBundle { "Missing", nullptr, "no bundle location" },
        BrokenBundle { "Throws", "throw new TypeError('bad start');", "TypeError: bad start" }),
    [](const auto& info) { return std::string(info.param.name); });

// The README's run command runs this scenario: every event in it must be
// delivered and show its effect, with no refusal and no busy app.
TEST_F(ProcessTests, TheDefaultScenarioRunsCleanly)
{
    // Runs the scenario file from the source tree.
    auto result = runApp(args({ "--scenario", sourceDir() + "/scenarios/default.jsonl" }));
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    auto trace = result.trace();
    EXPECT_TRUE(ofKind(trace, "device.error").empty());
    EXPECT_TRUE(ofKind(trace, "device.busy").empty());
    EXPECT_TRUE(ofKind(trace, "bridge.loadError").empty());
    EXPECT_TRUE(ofKind(trace, "script.error").empty());
    EXPECT_TRUE(ofKind(trace, "component.error").empty());
    // Each listed kind must appear at least once, showing the scenario's events took effect.
    for (auto* kind : { "bundle.run", "component.start", "window.makeKeyAndVisible", "event.deliver", "file.write",
             "promise.resolve", "promise.reject", "callKit.reportNewIncomingCall", "callKit.reportCallEnded", "pushKit.completion" })
        EXPECT_FALSE(ofKind(trace, kind).empty()) << kind;
}

TEST_F(ProcessTests, TraceGoesToAFileWhenAsked)
{
    auto traceFile = m_folder / "trace.jsonl";
    auto result = runApp(args({ "--trace", traceFile.string() }));
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // With --trace naming a file, nothing is traced to the usual output; the file holds the trace
    // instead.
    EXPECT_TRUE(result.trace().empty());
    auto trace = parseTraceLines(readFile(traceFile));
    EXPECT_GE(indexOf(trace, "bundle.run"), 0);
}

} // namespace
