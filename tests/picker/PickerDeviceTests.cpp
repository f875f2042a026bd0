// The photo events of the simulated device, through the built app and its bundle.

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace vrax::testing;

namespace {

class PickerDeviceTests : public ::testing::Test {
protected:
    // Runs the app on a scenario file in the test's folder, beside a copy of
    // the sample photo, so that "photo.jpg" names it.
    ProcessResult run(const std::string& scenario)
    {
        // Each test has its own fresh TemporaryFolder, so run can be called only once per test:
        // copy_file reports an error when photo.jpg already exists.
        std::filesystem::copy_file(sourceDir() + "/scenarios/photos/sample.jpg", m_folder / "photo.jpg");
        // This file has a photo's extension but text content, so a pick of it exercises the path
        // where the image cannot be read.
        writeFile(m_folder / "not-a-photo.jpg", "plain text");
        auto path = m_folder / "scenario.jsonl";
        // Every scenario starts with a launch and a connected main scene, so the photo events come
        // after there is a scene to present on. The caller's text must end each event line with a
        // newline.
        writeFile(path, "{\"event\": \"launch\"}\n{\"event\": \"connectScene\", \"scene\": \"main\"}\n" + scenario);
        // Scenario photo paths are relative to this folder. --data sends other services' files
        // elsewhere, which lets photoWrites pick out the photo's file by its path prefix alone.
        return runApp({ "--tmp", temporary().string(), "--data", (m_folder / "data").string(), "--scenario", path.string() });
    }
    // A space and a Thai letter, so that the photo's URI must encode its path.
    std::filesystem::path temporary() const { return m_folder / "tmp ก"; }

    // The files written in the temporary folder (other services write elsewhere).
    std::vector<ScriptValue> photoWrites(const ProcessResult& result) const
    {
        std::vector<ScriptValue> writes;
        // Only file.write lines are considered. The prefix ends in a slash so that a sibling
        // folder whose name begins with "tmp ก" does not match.
        for (auto& line : result.trace("file.write")) {
            // rfind at position 0 is a starts-with test.
            if (line["path"].asString().rfind(temporary().string() + "/", 0) == 0)
                writes.push_back(line);
        }
        return writes;
    }


    TemporaryFolder m_folder;
};

TEST_F(PickerDeviceTests, AScenarioRequestAndPickSaveThePhotoAndResolveTheScriptsPromise)
{
    // A request followed by a pick of the copied sample photo.
    auto result = run(R"({"event": "photoRequest"}
{"event": "photoPick", "photo": "photo.jpg"}
)");
    ASSERT_EQ(result.exitStatus, 0) << result.err;

    auto answers = result.trace("picker.userAnswer");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]["image"], ScriptValue(true));
    // The trace records the photo's path resolved against the scenario's folder.
    EXPECT_EQ(answers[0]["photo"], ScriptValue((m_folder / "photo.jpg").string()));

    auto results = result.scriptLogs("photo result");
    ASSERT_EQ(results.size(), 1u);
    auto& asset = results[0]["assets"].asArray().at(0);
    auto saved = temporary() / asset["fileName"].asString();
    EXPECT_TRUE(std::filesystem::exists(saved));
    // In the URI the space becomes %20 and the Thai letter becomes its three UTF-8 bytes, each
    // percent-encoded.
    EXPECT_EQ(asset["uri"], ScriptValue("file://" + m_folder.path().string() + "/tmp%20%E0%B8%81/" + asset["fileName"].asString()));

    auto writes = photoWrites(result);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0]["path"], ScriptValue(saved.string()));
    EXPECT_EQ(writes[0]["ok"], ScriptValue(true));
    // The file is written atomically, so the saved path never holds a half-written photo.
    EXPECT_EQ(writes[0]["atomically"], ScriptValue(true));
    auto trace = result.trace();
    // Gives the seq of the first trace line of a kind, or 0 when there is none.
    auto seqOf = [&](const std::string& kind) {
        auto lines = ofKind(trace, kind);
        return lines.empty() ? 0 : lines[0]["seq"].asUnsignedInteger();
    };
    // The file is written after the picker is presented and before its dismissal begins.
    EXPECT_LT(seqOf("viewController.present"), writes[0]["seq"].asUnsignedInteger());
    EXPECT_LT(writes[0]["seq"].asUnsignedInteger(), seqOf("viewController.dismiss"));
    std::size_t pickerSettlements = 0;
    for (auto& line : result.trace("promise.resolve"))
        pickerSettlements += line["module"] == ScriptValue("VraxImagePicker");
    EXPECT_EQ(pickerSettlements, 1u);
}

// One scenario and how it must end. code is null when the script must see no rejection.
struct DeviceCase {
    const char* name;
    const char* scenario;
    const char* code;     // of the one rejection; nullptr: none
    const char* message;
    // Counts events that arrive with no picker to act on.
    std::size_t errors;   // device.error lines
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const DeviceCase& c, std::ostream* out) { *out << c.name; }

class PickerDeviceCaseTests : public PickerDeviceTests, public ::testing::WithParamInterface<DeviceCase> { };

TEST_P(PickerDeviceCaseTests, EndsAsExpected)
{
    auto result = run(GetParam().scenario);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    auto errors = result.scriptLogs("photo error");
    if (GetParam().code) {
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0]["code"], ScriptValue(GetParam().code));
        EXPECT_EQ(errors[0]["message"], ScriptValue(GetParam().message));
    } else {
        EXPECT_TRUE(errors.empty());
    }
    EXPECT_EQ(result.trace("device.error").size(), GetParam().errors) << result.err;
    // No case, whether rejected or not, leaves a photo in the temporary folder.
    EXPECT_TRUE(photoWrites(result).empty());
}

// NoPickerOnScreen expects two errors because both the cancel and the pick arrive before any
// request. CancelledPickerIsGone expects one because only the second cancel finds its picker
// already dismissed.
INSTANTIATE_TEST_SUITE_P(Events, PickerDeviceCaseTests,
    ::testing::Values(
        DeviceCase { "LibraryOff", "{\"event\": \"photoLibrary\", \"available\": false}\n{\"event\": \"photoRequest\"}\n",
            "E_PICKER", "ไม่สามารถเปิดคลังรูปภาพได้", 0 },
        DeviceCase { "PickWithoutImage", "{\"event\": \"photoRequest\"}\n{\"event\": \"photoPickWithoutImage\"}\n",
            "E_PICKER", "ไม่สามารถอ่านไฟล์รูปภาพได้", 0 },
        DeviceCase { "UnreadablePhoto", "{\"event\": \"photoRequest\"}\n{\"event\": \"photoPick\", \"photo\": \"not-a-photo.jpg\"}\n",
            "E_PICKER", "ไม่สามารถอ่านไฟล์รูปภาพได้", 0 },
        DeviceCase { "NoPickerOnScreen", "{\"event\": \"photoCancel\"}\n{\"event\": \"photoPick\", \"photo\": \"photo.jpg\"}\n",
            nullptr, nullptr, 2 },
        DeviceCase { "CancelledPickerIsGone", "{\"event\": \"photoRequest\"}\n{\"event\": \"photoCancel\"}\n{\"event\": \"photoCancel\"}\n",
            nullptr, nullptr, 1 }),
    [](const auto& info) { return std::string(info.param.name); });

// The lines are a pick with no photo, a photo given as a number, photoLibrary without "available",
// and a cancel with an extra field. Each must fail validation before the app launches.
TEST_F(PickerDeviceTests, MalformedPhotoEventsAreRefusedBeforeLaunch)
{
    for (const char* line : { R"({"event": "photoPick"})", R"({"event": "photoPick", "photo": 3})", R"({"event": "photoLibrary"})",
             R"({"event": "photoCancel", "now": true})" }) {
        // Uses "-" as the scenario path, with the single line passed to runApp as the scenario
        // text.
        auto result = runApp({ "--tmp", temporary().string(), "--scenario", "-" }, std::string(line) + "\n");
        EXPECT_EQ(result.exitStatus, 2) << line;
        // The absence of an app.launch trace shows the refusal came before launch.
        EXPECT_TRUE(result.trace("app.launch").empty()) << line;
    }
}

} // namespace
