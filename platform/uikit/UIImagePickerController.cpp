/*
 * Backs the photo picker. A process-wide atomic flag says whether the photo library is offered,
 * and the device's pick or cancel goes to the weakly held delegate. When that delegate is gone, it
 * goes to a temporary default delegate, whose methods only dismiss the picker.
 */
#include "UIImagePickerController.h"

#include "platform/dispatch/DispatchQueue.h"

#include <atomic>

const char* const UIImagePickerControllerOriginalImage = "UIImagePickerControllerOriginalImage";

namespace {

std::atomic<bool>& photoLibraryAvailable()
{
    // The flag is atomic because isSourceTypeAvailable may be called from any thread. It starts
    // on.
    static auto* available = new std::atomic<bool>(true);
    return *available;
}

} // namespace

namespace vrax::uikit {

void setPhotoLibraryAvailable(bool available)
{
    photoLibraryAvailable() = available;
}

} // namespace vrax::uikit

void UIImagePickerControllerDelegate::imagePickerController_didFinishPickingMediaWithInfo(const std::shared_ptr<UIImagePickerController>& picker, const UIImagePickerControllerInfo&)
{
    picker->dismissViewControllerAnimated_completion(true, nullptr);
}

void UIImagePickerControllerDelegate::imagePickerControllerDidCancel(const std::shared_ptr<UIImagePickerController>& picker)
{
    picker->dismissViewControllerAnimated_completion(true, nullptr);
}

bool UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType sourceType)
{
    switch (sourceType) {
    case UIImagePickerControllerSourceType::PhotoLibrary:
    case UIImagePickerControllerSourceType::SavedPhotosAlbum:
        return photoLibraryAvailable();
    case UIImagePickerControllerSourceType::Camera:
        // This device never offers a camera.
        return false;
    }
    // Reached only for a value outside the named enumerators, which a cast can produce.
    return false;
}

void UIImagePickerController::userDidPick(const UIImagePickerControllerInfo& info)
{
    assertIsMainThread();
    // The picker is held in a local so it stays alive through the delegate's call, and this is the
    // pointer the delegate receives.
    auto self = protectedSelf(this);
    // A delegate that has been freed falls back to a default delegate, so the picker still
    // dismisses itself.
    if (auto delegate = m_delegate.lock())
        delegate->imagePickerController_didFinishPickingMediaWithInfo(self, info);
    else
        UIImagePickerControllerDelegate().imagePickerController_didFinishPickingMediaWithInfo(self, info);
}

void UIImagePickerController::userDidCancel()
{
    assertIsMainThread();
    auto self = protectedSelf(this);
    if (auto delegate = m_delegate.lock())
        delegate->imagePickerControllerDidCancel(self);
    else
        UIImagePickerControllerDelegate().imagePickerControllerDidCancel(self);
}
