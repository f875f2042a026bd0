#pragma once

// A running script bridge over a window scene with a key window, and a bundle
// whose `ask(tag, options)` calls the picker module and logs how the promise
// settled: "resolved <tag>" with the result and the types scripts see, or
// "rejected <tag>" with the error's code and message.

#include "modules/VraxImagePicker.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/UIWindowScene.h"
#include "tests/script/ScriptBridgeFixture.h"

#include <cmath>

namespace vrax::testing {

inline const char* const kPickerBundle = R"(
globalThis.ask = (tag, options) => vrax.modules.VraxImagePicker.launchImageLibrary(options).then(
    result => vrax.log("resolved " + tag, {
        result,
        didCancelType: typeof result.didCancel,
        hasAssets: "assets" in result,
        fileSizeType: Array.isArray(result.assets) ? typeof result.assets[0].fileSize : "none",
    }),
    error => vrax.log("rejected " + tag, {
        code: error.code,
        message: error.message,
        isError: error instanceof Error,
        hasNativeError: "nativeError" in error,
    }));
)";

// Seconds since 1970 whose product with 1000.0 is exactly `milliseconds`, so
// that a halfway time stays halfway on its way into the file name.
inline double secondsFor(double milliseconds)
{
    double seconds = milliseconds / 1000.0;
    for (int i = 0; i < 64 && seconds * 1000.0 != milliseconds; ++i)
        seconds = std::nextafter(seconds, seconds * 1000.0 < milliseconds ? INFINITY : -INFINITY);
    EXPECT_EQ(seconds * 1000.0, milliseconds) << "no such seconds for " << milliseconds;
    return seconds;
}

inline const std::string kOpenFailure = "ไม่สามารถเปิดคลังรูปภาพได้";
inline const std::string kReadFailure = "ไม่สามารถอ่านไฟล์รูปภาพได้";

class PickerTest : public ScriptBridgeTest {
public:
    static constexpr const char* temporaryName = "tmp ก";
    static constexpr const char* temporaryNameInURLs = "tmp%20%E0%B8%81";

    void SetUp() override
    {
        UIViewController::setTransitionDurationForTesting(std::chrono::milliseconds(30));
        application = std::make_shared<UIApplication>();
        uikit::setSharedApplication(application);
        scene = std::make_shared<UIWindowScene>(std::make_shared<UISceneSession>("scene-1", UIWindowSceneSessionRoleApplication));
        application->addConnectedScene(scene);
        window = UIWindow::initWithWindowScene(scene);
        root = std::make_shared<UIViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();

        // A space and a Thai letter, so that the photo's URI must encode its path.
        temporary = m_folder / temporaryName;
        std::filesystem::create_directories(temporary);
        foundation::setTemporaryDirectory(temporary.string());

        bridge = start(kPickerBundle);
        settle();
        ASSERT_EQ(bridge->loadState(), ScriptBridge::LoadState::Loaded) << bridge->loadError();
    }

    void TearDown() override
    {
        uikit::setSharedApplication(nullptr);
        uikit::setPhotoLibraryAvailable(true);
        NSDate::setClockForTesting(nullptr);
    }

    // A script asks for a photo; runs until everything it started is over.
    void ask(const std::string& tag, const std::string& options = "{}")
    {
        evaluate(bridge, "ask(" + ScriptValue(tag).toJSON() + ", " + options + ");");
        settle();
    }

    const ScriptValue* resolved(const std::string& tag) const { return details("resolved " + tag); }
    const ScriptValue* rejected(const std::string& tag) const { return details("rejected " + tag); }
    // How many times the promise of `tag` settled, as scripts saw it.
    long settlements(const std::string& tag) const
    {
        auto all = logged();
        return std::count(all.begin(), all.end(), "resolved " + tag) + std::count(all.begin(), all.end(), "rejected " + tag);
    }

    std::shared_ptr<VraxImagePicker> module() { return bridge->moduleForClass<VraxImagePicker>(); }

    // The controllers presented over the root, bottom first.
    std::vector<std::shared_ptr<UIViewController>> presented() const
    {
        std::vector<std::shared_ptr<UIViewController>> chain;
        for (auto controller = root->presentedViewController(); controller; controller = controller->presentedViewController())
            chain.push_back(controller);
        return chain;
    }
    std::shared_ptr<UIImagePickerController> picker(std::size_t index = 0) const
    {
        auto chain = presented();
        return index < chain.size() ? std::dynamic_pointer_cast<UIImagePickerController>(chain[index]) : nullptr;
    }

    static std::shared_ptr<UIImage> photo()
    {
        auto image = UIImage::imageWithContentsOfFile(sourceDir() + "/scenarios/photos/sample.jpg");
        EXPECT_NE(image, nullptr);
        return image;
    }
    static UIImagePickerControllerInfo pickOf(std::shared_ptr<NSObject> image)
    {
        return { { UIImagePickerControllerOriginalImage, std::move(image) } };
    }

    std::vector<std::string> filesInTemporary() const
    {
        std::vector<std::string> names;
        for (auto& entry : std::filesystem::directory_iterator(temporary))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::shared_ptr<UIApplication> application;
    std::shared_ptr<UIWindowScene> scene;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> root;
    std::filesystem::path temporary;
    std::shared_ptr<ScriptBridge> bridge;
};

} // namespace vrax::testing
