// What scripts get from launchImageLibrary for each way a request can end.

#include "PickerFixture.h"

namespace vrax::testing {
namespace {

using PickerOutcomeTests = PickerTest;

// Checks the module's script-facing surface and its registration record.
TEST_F(PickerOutcomeTests, ScriptsFindTheModuleAndItsOneMethodByName)
{
    evaluate(bridge, R"(vrax.log("methods", Object.keys(vrax.modules.VraxImagePicker));)");
    settle();
    ASSERT_NE(details("methods"), nullptr);
    EXPECT_EQ(*details("methods"), ScriptValue::array({ "launchImageLibrary" }));

    // The export record is static: two calls return the same pointer.
    auto* record = VraxImagePicker::vraxExport_0();
    EXPECT_EQ(record, VraxImagePicker::vraxExport_0());
    // scriptName is empty, yet scripts see launchImageLibrary, which is the first part of the
    // signature.
    EXPECT_STREQ(record->scriptName, "");
    EXPECT_STREQ(record->signature, "launchImageLibrary:(NSDictionary *)options resolver:(ResolveCallback)resolve rejecter:(RejectCallback)reject");
    EXPECT_FALSE(record->isSynchronous);
    EXPECT_EQ(VraxImagePicker::moduleName(), "VraxImagePicker");
    EXPECT_FALSE(VraxImagePicker::requiresMainQueueSetup());
    // Calls run on the main queue, where the picker is presented, even though the module needs no
    // main-queue setup.
    EXPECT_EQ(module()->methodQueue(), DispatchQueue::main());
}

// Whatever the options, a cancel gives the cancel result and nothing else.
TEST_F(PickerOutcomeTests, ACancelResolvesWithDidCancelTrueAndNoAssets)
{
    // Covers empty options, options asking for video and more than one item, and null. Each must
    // still show an image-only library picker.
    const char* options[] = { "{}", R"({"mediaType": "video", "selectionLimit": 3})", "null" };
    for (std::size_t i = 0; i < std::size(options); ++i) {
        // A distinct tag per pass keeps each pass's log lines apart.
        std::string tag = "cancel " + std::to_string(i);
        ask(tag, options[i]);
        auto shown = picker();
        ASSERT_NE(shown, nullptr) << options[i];
        EXPECT_EQ(shown->sourceType(), UIImagePickerControllerSourceType::PhotoLibrary);
        EXPECT_EQ(shown->mediaTypes(), std::vector<std::string> { "public.image" });
        // The module itself is the picker's delegate and receives the cancel and pick.
        EXPECT_EQ(shown->delegate(), module());

        shown->userDidCancel();
        settle();

        ASSERT_NE(resolved(tag), nullptr) << options[i];
        EXPECT_EQ((*resolved(tag))["result"], ScriptValue::dictionary({ { "didCancel", true } }));
        EXPECT_EQ((*resolved(tag))["didCancelType"], ScriptValue("boolean"));
        EXPECT_EQ((*resolved(tag))["hasAssets"], ScriptValue(false));
        EXPECT_EQ(settlements(tag), 1);
        EXPECT_TRUE(presented().empty()) << "the picker was dismissed";
        // Once the promise has settled, both stored callbacks are empty.
        EXPECT_FALSE(module()->resolve());
        EXPECT_FALSE(module()->reject());
    }
}

TEST_F(PickerOutcomeTests, APickResolvesWithOneAssetWhoseFileIsTheSavedJPEG)
{
    ask("a");
    ASSERT_NE(picker(), nullptr);
    picker()->userDidPick(PickerTest::pickOf(PickerTest::photo()));
    settle();

    ASSERT_NE(resolved("a"), nullptr);
    auto& result = (*resolved("a"))["result"];
    // The result has exactly two keys: didCancel and assets.
    EXPECT_EQ(result.asDictionary().size(), 2u);
    EXPECT_EQ(result["didCancel"], ScriptValue(false));
    EXPECT_EQ((*resolved("a"))["didCancelType"], ScriptValue("boolean"));
    EXPECT_EQ((*resolved("a"))["fileSizeType"], ScriptValue("number"));
    ASSERT_TRUE(result["assets"].isArray());
    ASSERT_EQ(result["assets"].asArray().size(), 1u);

    auto& asset = result["assets"].asArray()[0];
    // The asset has four keys: fileName, fileSize, type and uri.
    EXPECT_EQ(asset.asDictionary().size(), 4u);
    auto fileName = asset["fileName"].asString();
    // "profile-" is 8 characters and ".jpg" is 4, so a name longer than 12 has at least one
    // character between them. For example, profile-1700000000124.jpg has length 25 and substr(8,
    // 13) gives the 13 digits.
    ASSERT_GT(fileName.size(), 12u) << fileName;
    std::string digits = fileName.substr(8, fileName.size() - 12);
    // Rebuilding the name from the middle part checks both the prefix and the suffix.
    EXPECT_EQ("profile-" + digits + ".jpg", fileName);
    EXPECT_TRUE(!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) << fileName;
    auto path = temporary / fileName;
    // Exactly one file is written, and it is the one named in the result.
    EXPECT_EQ(filesInTemporary(), std::vector<std::string> { fileName });
    EXPECT_EQ(asset["fileSize"].asDouble(), static_cast<double>(std::filesystem::file_size(path)));
    EXPECT_EQ(asset["type"], ScriptValue("image/jpeg"));
    EXPECT_EQ(asset["uri"], ScriptValue("file://" + m_folder.path().string() + "/" + temporaryNameInURLs + "/" + fileName));
    auto saved = UIImage::imageWithContentsOfFile(path.string());
    ASSERT_NE(saved, nullptr);
    // The saved bytes begin with the JPEG start-of-image marker.
    EXPECT_EQ(readFile(path).substr(0, 3), "\xFF\xD8\xFF");
    // Dimensions are kept: the photo is saved without scaling.
    EXPECT_EQ(saved->width(), photo()->width());
    EXPECT_EQ(saved->height(), photo()->height());

    EXPECT_TRUE(presented().empty());
    EXPECT_FALSE(module()->resolve());
    EXPECT_FALSE(module()->reject());
}

// Each way the user can answer the picker on screen.
struct UserAnswer {
    // One way of answering the picker, paired with whether the promise must resolve.
    const char* name;
    std::function<void(UIImagePickerController&)> answer;
    bool resolves;  // or else rejects
};

void PrintTo(const UserAnswer& c, std::ostream* out) { *out << c.name; }

class PickerAnswerTests : public PickerTest, public ::testing::WithParamInterface<UserAnswer> {
public:
    // The trace lines of that kind about `controller` being presented or dismissed.
    std::vector<ScriptValue> transitionsOf(const std::string& kind, const UIViewController& controller) const
    {
        std::vector<ScriptValue> lines;
        // Controllers are matched by their traceName in the "presented" field of each trace line.
        for (auto& line : m_trace.ofKind(kind)) {
            if (line["presented"] == ScriptValue(controller.traceName()))
                lines.push_back(line);
        }
        return lines;
    }
};

TEST_P(PickerAnswerTests, ThePickerIsPresentedAndDismissedAnimated)
{
    ask("a");
    auto shown = picker();
    ASSERT_NE(shown, nullptr);
    GetParam().answer(*shown);
    settle();

    auto presents = transitionsOf("viewController.present", *shown);
    ASSERT_EQ(presents.size(), 1u);
    // The root presents the picker, since it is the top controller.
    EXPECT_EQ(presents[0]["presenting"], ScriptValue(root->traceName()));
    EXPECT_EQ(presents[0]["animated"], ScriptValue(true));
    auto dismisses = transitionsOf("viewController.dismiss", *shown);
    ASSERT_EQ(dismisses.size(), 1u);
    EXPECT_EQ(dismisses[0]["animated"], ScriptValue(true));
    EXPECT_TRUE(presented().empty());
    EXPECT_EQ(settlements("a"), 1);
}

// The promise settles once the dismissal has started, not before it and not
// after it has ended.
TEST_P(PickerAnswerTests, ThePromiseSettlesWhileThePickerIsStillGoing)
{
    ask("a");
    auto shown = picker();
    ASSERT_NE(shown, nullptr);
    // A snapshot of the picker's state at the moment the promise settles.
    struct Settlement {
        bool resolved;
        bool beingDismissed;
        bool stillPresented;
    };
    std::vector<Settlement> seen;
    auto instance = module();
    // The init-capture copies the module's stored resolver before it is replaced, so the wrapper
    // still forwards to the script's promise.
    instance->setResolve([&, resolve = instance->resolve()](ScriptValue value) {
        seen.push_back({ true, shown->isBeingDismissed(), root->presentedViewController() == shown });
        resolve(std::move(value));
    });
    instance->setReject([&, reject = instance->reject()](const std::string& code, const std::string& message, const std::shared_ptr<NSError>& error) {
        seen.push_back({ false, shown->isBeingDismissed(), root->presentedViewController() == shown });
        reject(code, message, error);
    });

    GetParam().answer(*shown);

    // This is checked before settle(), so the promise must settle inside the delegate call itself.
    ASSERT_EQ(seen.size(), 1u) << "settled during the answer";
    EXPECT_EQ(seen[0].resolved, GetParam().resolves);
    // isBeingDismissed is true, so the module asked for the dismissal before settling.
    EXPECT_TRUE(seen[0].beingDismissed) << "the dismissal was asked for first";
    EXPECT_TRUE(seen[0].stillPresented) << "the dismissal had not ended";
    settle();
    EXPECT_TRUE(presented().empty());
    EXPECT_EQ(settlements("a"), 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, PickerAnswerTests,
    ::testing::Values(
        UserAnswer { "Cancel", [](UIImagePickerController& p) { p.userDidCancel(); }, true },
        UserAnswer { "Pick", [](UIImagePickerController& p) { p.userDidPick(PickerTest::pickOf(PickerTest::photo())); }, true },
        UserAnswer { "PickWithoutImage", [](UIImagePickerController& p) { p.userDidPick({}); }, false }),
    [](const auto& info) { return std::string(info.param.name); });

// The three rejections, each with its code, its Thai message and no error object.
struct Rejection {
    // One way a request fails, and what the script must see.
    const char* name;
    std::function<void(PickerTest&)> before;  // before the request
    std::function<void(PickerTest&)> after;   // the user's part, after it
    const char* code;
    // Points to one of the fixture's two message constants.
    const std::string* message;
    // Whether a picker appears before the failure. This is false for failures that happen before
    // presenting.
    bool pickerWasShown;
};

void PrintTo(const Rejection& c, std::ostream* out) { *out << c.name; }

class PickerRejectionTests : public PickerTest, public ::testing::WithParamInterface<Rejection> { };

TEST_P(PickerRejectionTests, RejectsWithItsCodeAndMessage)
{
    auto& c = GetParam();
    // Before the request: breaks the library, the key window or the root controller.
    if (c.before)
        c.before(*this);
    ask("a");
    EXPECT_EQ(picker() != nullptr, c.pickerWasShown);
    // After the request: the user's answer to the shown picker.
    if (c.after)
        c.after(*this);
    settle();

    ASSERT_NE(rejected("a"), nullptr);
    EXPECT_EQ(settlements("a"), 1);
    auto& error = *rejected("a");
    EXPECT_EQ(error["code"], ScriptValue(c.code));
    EXPECT_EQ(error["message"], ScriptValue(*c.message));
    // Both messages have the same UTF-8 byte length, and this checks it.
    EXPECT_EQ(error["message"].asString().size(), 78u);
    EXPECT_EQ(error["isError"], ScriptValue(true));
    // No nativeError property exists, because the reject carries no NSError.
    EXPECT_EQ(error["hasNativeError"], ScriptValue(false));
    EXPECT_TRUE(presented().empty());
    // No file, not even a partial one, is left behind.
    EXPECT_TRUE(filesInTemporary().empty());
    EXPECT_FALSE(module()->resolve());
    EXPECT_FALSE(module()->reject());
}

// The two E_ACTIVITY cases fail because there is no controller to present from. The library check
// fails with E_PICKER before any picker is shown.
INSTANTIATE_TEST_SUITE_P(Outcomes, PickerRejectionTests,
    ::testing::Values(
        Rejection { "LibraryUnavailable", [](PickerTest&) { uikit::setPhotoLibraryAvailable(false); }, nullptr, "E_PICKER", &kOpenFailure, false },
        Rejection { "NoKeyWindow", [](PickerTest& t) { t.application->removeConnectedScene(t.scene); }, nullptr, "E_ACTIVITY", &kOpenFailure, false },
        Rejection { "NoRootViewController", [](PickerTest& t) { t.window->setRootViewController(nullptr); }, nullptr, "E_ACTIVITY", &kOpenFailure, false },
        Rejection { "PickWithoutImage", nullptr, [](PickerTest& t) { t.picker()->userDidPick({}); }, "E_PICKER", &kReadFailure, true },
        Rejection { "PickOfNothing", nullptr, [](PickerTest& t) { t.picker()->userDidPick(PickerTest::pickOf(nullptr)); }, "E_PICKER", &kReadFailure, true },
        // A photo that cannot be saved is not reported as saved.
        Rejection { "ImageThatCannotBeEncoded", nullptr,
            [](PickerTest& t) { t.picker()->userDidPick(PickerTest::pickOf(std::make_shared<UIImage>(0, 0, std::vector<std::uint8_t>(), false))); },
            "E_PICKER", &kReadFailure, true },
        // Pixels that do not fill the image are not read past their end.
        Rejection { "ImageWithTooFewPixels", nullptr,
            [](PickerTest& t) { t.picker()->userDidPick(PickerTest::pickOf(std::make_shared<UIImage>(64, 64, std::vector<std::uint8_t>(64 * 4), false))); },
            "E_PICKER", &kReadFailure, true },
        Rejection { "NotAnImage", nullptr, [](PickerTest& t) { t.picker()->userDidPick(PickerTest::pickOf(std::make_shared<NSObject>())); }, "E_PICKER", &kReadFailure, true },
        Rejection { "WriteFails",
            [](PickerTest& t) { foundation::setTemporaryDirectory((t.temporary / "missing").string()); },
            [](PickerTest& t) { t.picker()->userDidPick(PickerTest::pickOf(PickerTest::photo())); },
            "E_PICKER", &kReadFailure, true }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vrax::testing
