/*
 * Tests CallReporter. setUp checks its options and stores them as JSON at configurationPath, and
 * rewrites the file only when the new set-up differs from what is stored. start and
 * reportNewIncomingCall build the provider from the stored set-up, while endCall maps a number to
 * an end reason and never builds the provider. resetForTesting clears what is held in memory while
 * the data folder stays, which stands for a new run of the app. A call's completion runs after its
 * displayed-call event. The checks read the VoipFixture's trace lines and events and use its uuid
 * values.
 */
#include "tests/support/VoipFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vrax::testing;

namespace {

// Gives 0 when stat fails. The inode tells a file replaced by a rename apart from one rewritten in
// place.
unsigned long long inodeOf(const std::string& path)
{
    struct stat status { };
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

class CallReporterTests : public VoipFixture {
protected:
    static CallReporter::IncomingCall incoming(const std::string& uuid)
    {
        CallReporter::IncomingCall call;
        call.uuid = ScriptValue(uuid);
        call.handle = ScriptValue("h");
        call.handleType = "generic";
        call.hasVideo = true;
        return call;
    }
};

TEST_F(CallReporterTests, TheSetUpIsStoredAndUsedByALaterRun)
{
    // setUp gives back a problem that is empty on success, and the message is printed if it is
    // not.
    auto problem = CallReporter::setUp(ScriptValue::dictionary({ { "appName", "VRAX" }, { "supportsVideo", true } }));
    ASSERT_FALSE(problem) << *problem;
    auto stored = ScriptValue::fromJSON(readFile(CallReporter::configurationPath()));
    EXPECT_EQ(stored["appName"], ScriptValue("VRAX"));
    EXPECT_EQ(stored["supportsVideo"], ScriptValue(true));

    // A new run of the app: nothing in memory, the same data folder.
    CallReporter::resetForTesting();
    ASSERT_EQ(CallReporter::providerForTesting(), nullptr);
    CallReporter::start();
    auto provider = CallReporter::providerForTesting();
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->configuration()->localizedName(), "VRAX");
    EXPECT_TRUE(provider->configuration()->supportsVideo());

    // With the provider cleared again, the incoming call below must build it from the stored file
    // on its own.
    CallReporter::resetForTesting();
    CallReporter::reportNewIncomingCall(incoming(uuid));
    EXPECT_EQ(m_trace.ofKind("callKit.reportNewIncomingCall").size(), 1u) << "an incoming call makes the provider from the stored set-up";
}

TEST_F(CallReporterTests, ASetUpIsWrittenOnlyWhenItDiffersFromWhatIsStored)
{
    const auto path = CallReporter::configurationPath();
    // Combines the file's contents with its inode, or gives an empty string when there is no file.
    // An atomic rewrite gets a new inode even when its contents are the same.
    auto fileIdentity = [&] { return std::filesystem::exists(path) ? readFile(path) + "@" + std::to_string(inodeOf(path)) : std::string(); };
    struct Step {
        const char* options;
        bool written;
    };
    // Step 3 matches step 2 once the defaults, supportsVideo false and handleTypes ["generic"],
    // are filled in. Step 5 goes back to step 1's options but differs from step 4's stored file,
    // so it is written.
    const Step steps[] = {
        { R"({"appName": "VRAX"})", true },
        { R"({"appName": "VRAX"})", false },
        { R"({"appName": "VRAX", "supportsVideo": false, "handleTypes": ["generic"]})", false }, // the same once defaults are filled in
        { R"({"appName": "VRAX", "supportsVideo": true})", true },
        { R"({"appName": "VRAX"})", true },
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        auto before = fileIdentity();
        auto problem = CallReporter::setUp(ScriptValue::fromJSON(steps[i].options));
        ASSERT_FALSE(problem) << *problem;
        auto setUps = m_trace.ofKind("callReporter.setUp");
        ASSERT_EQ(setUps.size(), i + 1);
        EXPECT_EQ(setUps.back()["written"], ScriptValue(steps[i].written)) << "step " << i;
        // The trace's written flag and the file's identity must agree at every step.
        EXPECT_EQ(fileIdentity() != before, steps[i].written) << "step " << i << ": an atomic write puts a new file in place";
        // The provider is built on every set-up, even when the file is left alone.
        EXPECT_EQ(m_trace.ofKind("callKit.providerCreate").size(), i + 1) << "every set-up makes the provider from its options";
    }

    // A file changed behind the app's back is not what the set-up stores.
    writeFile(path, R"({"appName":"Other"})");
    ASSERT_FALSE(CallReporter::setUp(ScriptValue::fromJSON(steps[0].options)));
    EXPECT_EQ(m_trace.ofKind("callReporter.setUp").back()["written"], ScriptValue(true));
    EXPECT_EQ(ScriptValue::fromJSON(readFile(path))["appName"], ScriptValue("VRAX"));
}

TEST_F(CallReporterTests, WithoutAStoredSetUpNothingIsReported)
{
    CallReporter::start();
    EXPECT_EQ(CallReporter::providerForTesting(), nullptr);
    CallReporter::reportNewIncomingCall(incoming(uuid));
    // 2 is a reason that maps to remoteEnded, so only the missing set-up explains why nothing is
    // reported.
    CallReporter::endCall(ScriptValue(uuid), 2);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_TRUE(m_trace.ofKind("callKit.reportNewIncomingCall").empty());
    EXPECT_TRUE(m_trace.ofKind("callKit.reportCallEnded").empty());
    // Neither the incoming call nor the end produces any event for the app.
    EXPECT_TRUE(events().empty());
}

TEST_F(CallReporterTests, AnUnreadableStoredSetUpCountsAsNone)
{
    std::filesystem::create_directories(std::filesystem::path(CallReporter::configurationPath()).parent_path());
    // JSON cut off after a key, which cannot be parsed.
    writeFile(CallReporter::configurationPath(), "{\"appName\": ");
    CallReporter::start();
    EXPECT_EQ(CallReporter::providerForTesting(), nullptr);
    EXPECT_EQ(m_trace.ofKind("callReporter.configurationUnreadable").size(), 1u);
}

TEST_F(CallReporterTests, TheEndCallReportNeverMakesTheProvider)
{
    configureCallReporter();
    // The set-up is stored but the provider is gone, so endCall finds nothing to report through
    // and must not build one.
    CallReporter::resetForTesting();
    CallReporter::endCall(ScriptValue(uuid), 2);
    EXPECT_TRUE(m_trace.ofKind("callKit.reportCallEnded").empty());
    EXPECT_EQ(CallReporter::providerForTesting(), nullptr);
}

struct RefusedSetUp {
    const char* name;
    const char* options;
};

class RefusedSetUps : public VoipFixture, public ::testing::WithParamInterface<RefusedSetUp> { };

// For each refused option set, setUp reports a problem and leaves the stored file unchanged byte
// for byte.
TEST_P(RefusedSetUps, StoreNothing)
{
    configureCallReporter();
    auto before = readFile(CallReporter::configurationPath());
    auto problem = CallReporter::setUp(ScriptValue::fromJSON(GetParam().options));
    EXPECT_TRUE(problem);
    EXPECT_EQ(readFile(CallReporter::configurationPath()), before);
}

// The refused sets include zero or fractional maximumCallGroups, an empty or unknown handle type
// list, and any option key not recognised, such as ringtone.
INSTANTIATE_TEST_SUITE_P(CallReporterTests, RefusedSetUps,
    ::testing::Values(RefusedSetUp { "Null", "null" }, RefusedSetUp { "List", "[]" }, RefusedSetUp { "Text", R"("VRAX")" },
        RefusedSetUp { "NoAppName", "{}" }, RefusedSetUp { "EmptyAppName", R"({"appName":""})" },
        RefusedSetUp { "NumberForAppName", R"({"appName":7})" }, RefusedSetUp { "NumberForSupportsVideo", R"({"appName":"A","supportsVideo":1})" },
        RefusedSetUp { "NoCallGroups", R"({"appName":"A","maximumCallGroups":0})" },
        RefusedSetUp { "FractionOfCallGroups", R"({"appName":"A","maximumCallGroups":1.5})" },
        RefusedSetUp { "NoHandleTypes", R"({"appName":"A","handleTypes":[]})" },
        RefusedSetUp { "UnknownHandleType", R"({"appName":"A","handleTypes":["fax"]})" },
        RefusedSetUp { "UnknownOption", R"({"appName":"A","ringtone":"x"})" }),
    caseName);

struct EndReason {
    long long number;
    const char* reason; // nullptr: nothing is reported
};

class EndReasons : public VoipFixture, public ::testing::WithParamInterface<EndReason> { };

TEST_P(EndReasons, MapToTheSystemsReasonsAndOthersDoNothing)
{
    configureCallReporter();
    CallReporter::endCall(ScriptValue(uuid), GetParam().number);
    auto ended = m_trace.ofKind("callKit.reportCallEnded");
    if (!GetParam().reason) {
        EXPECT_TRUE(ended.empty());
        return;
    }
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0]["reason"], ScriptValue(GetParam().reason));
    // The reported UUID is the fixture's uuid in upper case.
    EXPECT_EQ(ended[0]["uuid"], ScriptValue(uuidUpper));
}

INSTANTIATE_TEST_SUITE_P(CallReporterTests, EndReasons,
    ::testing::Values(EndReason { 1, "failed" }, EndReason { 2, "remoteEnded" }, EndReason { 3, "unanswered" }, EndReason { 4, "answeredElsewhere" },
        EndReason { 5, "declinedElsewhere" }, EndReason { 6, "remoteEnded" }, EndReason { 0, nullptr }, EndReason { 7, nullptr },
        EndReason { -1, nullptr }),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so -1 becomes
        // "ReasonMinus1_nothing" and 2 becomes "Reason2_remoteEnded".
        auto number = info.param.number;
        return "Reason" + (number < 0 ? "Minus" + std::to_string(-number) : std::to_string(number)) + "_"
            + (info.param.reason ? info.param.reason : "nothing");
    });

TEST_F(CallReporterTests, TheCompletionRunsAfterTheDisplayedCallEvent)
{
    configureCallReporter();
    auto call = incoming(uuid);
    call.payload = ScriptValue::dictionary({ { "k", "v" } });
    size_t eventsAtCompletion = 0;
    bool completed = false;
    // Records how many displayed-call events exist at the moment the completion runs.
    call.completion = [&] {
        eventsAtCompletion = events(CallReporter::displayedCallEvent).size();
        completed = true;
    };
    CallReporter::reportNewIncomingCall(std::move(call));
    // reportNewIncomingCall returns before the system's answer, so the completion has not run yet.
    EXPECT_FALSE(completed) << "the system answers later";
    ASSERT_TRUE(runUntil([&] { return completed; }));
    // Exactly one displayed-call event, carrying the call's payload, was already sent when the
    // completion ran.
    EXPECT_EQ(eventsAtCompletion, 1u);
    EXPECT_EQ(events(CallReporter::displayedCallEvent)[0].data["payload"], ScriptValue::dictionary({ { "k", "v" } }));
}

} // namespace
