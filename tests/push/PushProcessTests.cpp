// VoIP pushes through the built app on the simulated device, with the real
// script runtime and bundle.

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace vrax::testing;

namespace {

// A scenario line that pushes a startCall whose payload also has the extra key "room".
const char* const startPush = R"({"event":"voipPush","payload":{"uuid":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b","handle":"0812345678","callerName":"Somchai","typeCall":"startCall","room":7}})";
const char* const endedUUID = "0B8E1F2A-3C4D-4E5F-8A6B-7C8D9E0F1A2B";
// The end-call scenario line for the upper-case endedUUID, built by concatenation.
const std::string endPush = std::string(R"({"event":"voipPush","payload":{"uuid":")") + endedUUID + R"(","typeCall":"endCall"}})";

class PushProcessTests : public ::testing::Test {
protected:
    // The shared command line: tmp under the test folder, the given data folder, and "--scenario
    // -", with any extra arguments appended.
    std::vector<std::string> args(const std::filesystem::path& data, std::vector<std::string> extra = {})
    {
        std::vector<std::string> all { "--tmp", (m_folder / "tmp").string(), "--data", data.string(), "--scenario", "-" };
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    }

    // A resource folder whose bundle is `script`.
    std::vector<std::string> bundle(const std::string& name, const std::string& script)
    {
        auto folder = m_folder / name;
        std::filesystem::create_directories(folder);
        writeFile(folder / "main.jsbundle", script);
        return { "--resources", folder.string() };
    }

    TemporaryFolder m_folder;
};

TEST_F(PushProcessTests, TheBundleReportsEachPushedCallHandledAndItsHandlerRuns)
{
    // No --resources, so the app's default bundle handles both pushes: a startCall and an endCall
    // for the same uuid.
    auto result = runApp(args(m_folder / "data"),
        std::string(startPush) + "\n" + R"({"event":"voipPush","payload":{"uuid":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b","typeCall":"endCall"}})" + "\n");
    ASSERT_EQ(result.exitStatus, 0) << result.err;

    ASSERT_EQ(result.trace("callKit.reportNewIncomingCall").size(), 1u);
    ASSERT_EQ(result.trace("callKit.reportCallEnded").size(), 1u);
    auto completions = result.trace("pushKit.completion");
    ASSERT_EQ(completions.size(), 2u);
    // Completions are numbered in push order, and both run on the main thread.
    EXPECT_EQ(completions[0]["push"], ScriptValue(1u));
    EXPECT_EQ(completions[1]["push"], ScriptValue(2u));
    EXPECT_EQ(completions[0]["thread"], ScriptValue("main"));
    for (auto& handled : result.trace("voip.callHandled"))
        EXPECT_EQ(handled["thread"], ScriptValue("voip")) << "scripts' reports arrive on the relay's own queue";
    auto displayed = result.scriptLogs("call displayed");
    ASSERT_EQ(displayed.size(), 1u);
    EXPECT_EQ(displayed[0]["callerName"], ScriptValue("Somchai"));
    // Reads the first "voip push" log, the startCall, which still has its extra room key.
    EXPECT_EQ(result.scriptLogs("voip push")[0]["room"], ScriptValue(7u)) << "extra keys reach scripts";
}

TEST_F(PushProcessTests, AConfigurationStoredInOneRunIsUsedByTheNextRun)
{
    auto data = m_folder / "data";
    // An empty scenario; the default bundle's set-up stores the configuration in the data folder.
    auto first = runApp(args(data), "");
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    ASSERT_EQ(first.trace("callReporter.setUp").size(), 1u);

    // The second run's bundle never sets the reporter up. Its first push ends
    // a call: ending never makes the provider, so only the one made from the
    // stored configuration at start-up can report it.
    auto listener = bundle("listener", R"(vrax.on("callDisplayed", call => vrax.log("call displayed", call));)");
    auto second = runApp(args(data, listener), std::string(endPush) + "\n" + startPush + "\n");
    ASSERT_EQ(second.exitStatus, 0) << second.err;
    EXPECT_TRUE(second.trace("callReporter.setUp").empty());
    EXPECT_TRUE(second.trace("callReporter.notReported").empty());
    auto ended = second.trace("callKit.reportCallEnded");
    ASSERT_EQ(ended.size(), 1u) << "the end-call push before any incoming call is reported";
    EXPECT_EQ(ended[0]["uuid"], ScriptValue(endedUUID));
    ASSERT_EQ(second.trace("callKit.reportNewIncomingCall").size(), 1u);
    auto created = second.trace("callKit.providerCreate");
    ASSERT_EQ(created.size(), 1u);
    // The provider made at start-up uses the localized name from the stored configuration.
    EXPECT_EQ(created[0]["localizedName"], ScriptValue("VRAX"));
    EXPECT_EQ(second.scriptLogs("call displayed").size(), 1u);

    // A data folder of its own, so there is no stored configuration to start from.
    auto fresh = runApp(args(m_folder / "other-data", listener), std::string(startPush) + "\n");
    ASSERT_EQ(fresh.exitStatus, 0) << fresh.err;
    EXPECT_TRUE(fresh.trace("callKit.reportNewIncomingCall").empty()) << "without a stored configuration nothing is reported";
    EXPECT_EQ(fresh.trace("callReporter.notReported").size(), 1u);
}

TEST_F(PushProcessTests, EventsRaisedBeforeAScriptListensArriveAsOneBatch)
{
    // Listens for the relay's events only once the first call is on the call screen.
    auto lateListener = bundle("late", R"(
        vrax.modules.CallReporter.setUp({ appName: "Late" });
        const first = vrax.on("callDisplayed", () => {
            first.remove();
            vrax.on("voipPendingEvents", events => vrax.log("batch", events));
            vrax.on("voipPush", payload => vrax.log("push", payload));
        });)");
    // The scenario has a token, the startPush, a push with an unknown typeCall, and then an
    // endCall for uuid "x".
    auto result = runApp(args(m_folder / "data", lateListener),
        std::string(R"({"event":"pushCredentials","token":"0102"})") + "\n" + startPush + "\n"
            + R"({"event":"voipPush","payload":{"typeCall":"nothing"}})" + "\n"
            + R"({"event":"voipPush","payload":{"uuid":"x","typeCall":"endCall"}})" + "\n");
    ASSERT_EQ(result.exitStatus, 0) << result.err;

    auto batches = result.scriptLogs("batch");
    ASSERT_EQ(batches.size(), 1u);
    // The token and the startCall were raised before the listeners existed. The unknown-type push
    // raised nothing, so the batch holds exactly two events.
    ASSERT_EQ(batches[0].asArray().size(), 2u);
    EXPECT_EQ(batches[0].asArray()[0], ScriptValue::dictionary({ { "name", "voipToken" }, { "data", "0102" } }));
    EXPECT_EQ(batches[0].asArray()[1]["name"], ScriptValue("voipPush"));
    EXPECT_EQ(batches[0].asArray()[1]["data"]["room"], ScriptValue(7u));
    auto pushes = result.scriptLogs("push");
    // Only the endCall, raised after the listener was added, arrives as a single push event.
    ASSERT_EQ(pushes.size(), 1u) << "the batch is not repeated as single events";
    EXPECT_EQ(pushes[0]["uuid"], ScriptValue("x"));
}

} // namespace
