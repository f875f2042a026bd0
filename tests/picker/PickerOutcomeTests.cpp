// What scripts get from launchImageLibrary for each way a request can end.

#include "PickerFixture.h"

#include "platform/foundation/NSURL.h"


namespace vrax::testing {
namespace {

using PickerOutcomeTests = PickerTest;

TEST_F(PickerOutcomeTests, ScriptsFindTheModuleAndItsOneMethodByName)
{
    evaluate(bridge, R"(vrax.log("methods", Object.keys(vrax.modules.VraxImagePicker));)");
    settle();
    ASSERT_NE(details("methods"), nullptr);
    EXPECT_EQ(*details("methods"), ScriptValue::array({ "launchImageLibrary" }));

    auto* record = VraxImagePicker::vraxExport_0();
    EXPECT_EQ(record, VraxImagePicker::vraxExport_0());
    EXPECT_STREQ(record->scriptName, "");
    EXPECT_STREQ(record->signature, "launchImageLibrary:(NSDictionary *)options resolver:(ResolveCallback)resolve rejecter:(RejectCallback)reject");
    EXPECT_FALSE(record->isSynchronous);
    EXPECT_EQ(VraxImagePicker::moduleName(), "VraxImagePicker");
    EXPECT_FALSE(VraxImagePicker::requiresMainQueueSetup());
    EXPECT_EQ(module()->methodQueue(), DispatchQueue::main());
}

// Whatever the options, a cancel gives the cancel result and nothing else.
TEST_F(PickerOutcomeTests, ACancelResolvesWithDidCancelTrueAndNoAssets)
{
    const char* options[] = { "{}", R"({"mediaType": "video", "selectionLimit": 3})", "null" };
    for (std::size_t i = 0; i < std::size(options); ++i) {
        std::string tag = "cancel " + std::to_string(i);
        ask(tag, options[i]);
        auto shown = picker();
        ASSERT_NE(shown, nullptr) << options[i];
        EXPECT_EQ(shown->sourceType(), UIImagePickerControllerSourceType::PhotoLibrary);
        EXPECT_EQ(shown->mediaTypes(), std::vector<std::string> { "public.image" });
        EXPECT_EQ(shown->delegate(), module());

        shown->userDidCancel();
        settle();

        ASSERT_NE(resolved(tag), nullptr) << options[i];
        EXPECT_EQ((*resolved(tag))["result"], ScriptValue::dictionary({ { "didCancel", true } }));
        EXPECT_EQ((*resolved(tag))["didCancelType"], ScriptValue("boolean"));
        EXPECT_EQ((*resolved(tag))["hasAssets"], ScriptValue(false));
        EXPECT_EQ(settlements(tag), 1);
        EXPECT_TRUE(presented().empty()) << "the picker was dismissed";
        EXPECT_FALSE(module()->resolve());
        EXPECT_FALSE(module()->reject());
    }
}

// The promise settles as soon as the dismissal has started, not after it.
TEST_F(PickerOutcomeTests, TheCancelResolvesWhileThePickerIsStillGoing)
{
    ask("a");
    std::vector<bool> beingDismissed;
    auto shown = picker();
    module()->setResolve([&, resolve = module()->resolve()](ScriptValue value) {
        beingDismissed.push_back(shown->isBeingDismissed());
        resolve(std::move(value));
    });
    shown->userDidCancel();
    EXPECT_EQ(beingDismissed, std::vector<bool> { true });
    EXPECT_EQ(root->presentedViewController(), shown);
    settle();
    EXPECT_NE(resolved("a"), nullptr);
}

TEST_F(PickerOutcomeTests, APickResolvesWithOneAssetWhoseFileIsTheSavedJPEG)
{
    ask("a");
    ASSERT_NE(picker(), nullptr);
    picker()->userDidPick(PickerTest::pickOf(PickerTest::photo()));
    settle();

    ASSERT_NE(resolved("a"), nullptr);
    auto& result = (*resolved("a"))["result"];
    EXPECT_EQ(result.asDictionary().size(), 2u);
    EXPECT_EQ(result["didCancel"], ScriptValue(false));
    EXPECT_EQ((*resolved("a"))["didCancelType"], ScriptValue("boolean"));
    EXPECT_EQ((*resolved("a"))["fileSizeType"], ScriptValue("number"));
    ASSERT_TRUE(result["assets"].isArray());
    ASSERT_EQ(result["assets"].asArray().size(), 1u);

    auto& asset = result["assets"].asArray()[0];
    EXPECT_EQ(asset.asDictionary().size(), 4u);
    auto fileName = asset["fileName"].asString();
    ASSERT_GT(fileName.size(), 12u) << fileName;
    std::string digits = fileName.substr(8, fileName.size() - 12);
    EXPECT_EQ("profile-" + digits + ".jpg", fileName);
    EXPECT_TRUE(!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) << fileName;
    auto path = temporary / fileName;
    EXPECT_EQ(filesInTemporary(), std::vector<std::string> { fileName });
    EXPECT_EQ(asset["fileSize"].asDouble(), static_cast<double>(std::filesystem::file_size(path)));
    EXPECT_EQ(asset["type"], ScriptValue("image/jpeg"));
    EXPECT_EQ(asset["uri"], ScriptValue(NSURL::fileURLWithPath(path.string())->absoluteString()));
    auto saved = UIImage::imageWithContentsOfFile(path.string());
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(readFile(path).substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_EQ(saved->width(), photo()->width());
    EXPECT_EQ(saved->height(), photo()->height());

    EXPECT_TRUE(presented().empty());
    EXPECT_FALSE(module()->resolve());
    EXPECT_FALSE(module()->reject());
}

// The three rejections, each with its code, its Thai message and no error object.
struct Rejection {
    const char* name;
    std::function<void(PickerTest&)> before;  // before the request
    std::function<void(PickerTest&)> after;   // the user's part, after it
    const char* code;
    const std::string* message;
    bool pickerWasShown;
};

class PickerRejectionTests : public PickerTest, public ::testing::WithParamInterface<Rejection> { };

TEST_P(PickerRejectionTests, RejectsWithItsCodeAndMessage)
{
    auto& c = GetParam();
    if (c.before)
        c.before(*this);
    ask("a");
    EXPECT_EQ(picker() != nullptr, c.pickerWasShown);
    if (c.after)
        c.after(*this);
    settle();

    ASSERT_NE(rejected("a"), nullptr);
    EXPECT_EQ(settlements("a"), 1);
    auto& error = *rejected("a");
    EXPECT_EQ(error["code"], ScriptValue(c.code));
    EXPECT_EQ(error["message"], ScriptValue(*c.message));
    EXPECT_EQ(error["message"].asString().size(), 78u);
    EXPECT_EQ(error["isError"], ScriptValue(true));
    EXPECT_EQ(error["hasNativeError"], ScriptValue(false));
    EXPECT_TRUE(presented().empty());
    EXPECT_TRUE(filesInTemporary().empty());
    EXPECT_FALSE(module()->resolve());
    EXPECT_FALSE(module()->reject());
}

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
        Rejection { "NotAnImage", nullptr, [](PickerTest& t) { t.picker()->userDidPick(PickerTest::pickOf(std::make_shared<NSObject>())); }, "E_PICKER", &kReadFailure, true },
        Rejection { "WriteFails",
            [](PickerTest& t) { foundation::setTemporaryDirectory((t.temporary / "missing").string()); },
            [](PickerTest& t) { t.picker()->userDidPick(PickerTest::pickOf(PickerTest::photo())); },
            "E_PICKER", &kReadFailure, true }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vrax::testing
