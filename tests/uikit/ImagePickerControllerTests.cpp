/*
 * Tests of UIImagePickerController: which source types are available under the photo-library
 * switch, the picker's defaults, its weak hold on the delegate, delivery of pick and cancel
 * answers to the delegate, and self-dismissal when no delegate answers. RecordingDelegate keeps
 * each callback's arguments in call order for the assertions. The fixture tests use UIKitTest for
 * keyWindow and presentNow.
 */
#include "UIKitTestSupport.h"

#include "platform/uikit/UIImagePickerController.h"

using namespace vrax::testing;

namespace {

using ImagePickerControllerTests = UIKitTest;

// Implements both protocols so it can be passed to setDelegate; each vector grows by one entry per
// callback, in call order.
class RecordingDelegate : public UINavigationControllerDelegate, public UIImagePickerControllerDelegate {
public:
    void imagePickerController_didFinishPickingMediaWithInfo(const std::shared_ptr<UIImagePickerController>& picker, const UIImagePickerControllerInfo& info) override
    {
        picked.push_back(picker);
        infos.push_back(info);
    }
    void imagePickerControllerDidCancel(const std::shared_ptr<UIImagePickerController>& picker) override { cancelled.push_back(picker); }

    std::vector<std::shared_ptr<UIImagePickerController>> picked;
    std::vector<UIImagePickerControllerInfo> infos;
    std::vector<std::shared_ptr<UIImagePickerController>> cancelled;
};

TEST(ImagePickerSourceTests, ThePhotoLibraryCanBeSwitchedOffAndThereIsNoCamera)
{
    using Source = UIImagePickerControllerSourceType;
    // Camera is unavailable in every row; PhotoLibrary and SavedPhotosAlbum follow the switch.
    struct Case {
        bool libraryOn;
        Source source;
        bool available;
    } cases[] = {
        { true, Source::PhotoLibrary, true }, { true, Source::SavedPhotosAlbum, true }, { true, Source::Camera, false },
        { false, Source::PhotoLibrary, false }, { false, Source::SavedPhotosAlbum, false }, { false, Source::Camera, false },
    };
    for (auto& c : cases) {
        vrax::uikit::setPhotoLibraryAvailable(c.libraryOn);
        EXPECT_EQ(UIImagePickerController::isSourceTypeAvailable(c.source), c.available) << c.libraryOn << " " << static_cast<long>(c.source);
    }
    // Switched back on so later tests see the library available.
    vrax::uikit::setPhotoLibraryAvailable(true);
}

TEST_F(ImagePickerControllerTests, OffersImagesFromTheLibraryAndHoldsItsDelegateWeakly)
{
    auto picker = std::make_shared<UIImagePickerController>();
    EXPECT_EQ(picker->sourceType(), UIImagePickerControllerSourceType::PhotoLibrary);
    EXPECT_EQ(picker->mediaTypes(), std::vector<std::string> { "public.image" });

    auto delegate = std::make_shared<RecordingDelegate>();
    picker->setDelegate(delegate);
    EXPECT_EQ(picker->delegate(), delegate);
    // Dropping the only strong reference empties delegate(), which shows the picker keeps no
    // ownership of it.
    delegate.reset();
    EXPECT_EQ(picker->delegate(), nullptr);
}

TEST_F(ImagePickerControllerTests, TheUsersAnswerReachesTheDelegate)
{
    auto picker = std::make_shared<UIImagePickerController>();
    auto delegate = std::make_shared<RecordingDelegate>();
    picker->setDelegate(delegate);
    auto image = std::make_shared<UIImage>(1, 1, std::vector<std::uint8_t> { 1, 2, 3, 255 }, false);

    // Both answers reach the delegate before the checks below, which run without the main loop.
    picker->userDidPick({ { UIImagePickerControllerOriginalImage, image } });
    picker->userDidCancel();

    ASSERT_EQ(delegate->picked.size(), 1u);
    EXPECT_EQ(delegate->picked[0], picker);
    EXPECT_EQ(delegate->infos[0].at(UIImagePickerControllerOriginalImage), image);
    ASSERT_EQ(delegate->cancelled.size(), 1u);
    EXPECT_EQ(delegate->cancelled[0], picker);
}

// Without a delegate to answer, the picker goes away by itself.
TEST_F(ImagePickerControllerTests, WithoutADelegateThePickerDismissesItself)
{
    auto root = keyWindow()->rootViewController();
    // Each answer is tried with a fresh picker presented on the same root.
    for (bool cancel : { true, false }) {
        auto picker = std::make_shared<UIImagePickerController>();
        presentNow(root, picker);
        ASSERT_EQ(root->presentedViewController(), picker);

        if (cancel)
            picker->userDidCancel();
        else
            picker->userDidPick({});
        // Dismissal begins as soon as the answer arrives but ends only once the main loop has run.
        EXPECT_TRUE(picker->isBeingDismissed());
        ASSERT_TRUE(runUntilIdle());
        EXPECT_EQ(root->presentedViewController(), nullptr);
    }
}

} // namespace
