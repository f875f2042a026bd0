/*
 * Exposes an image picker to script. launchImageLibrary_resolver_rejecter stores the caller's
 * resolve/reject pair in m_resolve and m_reject, then presents a photo-library picker with this
 * module as its delegate. The delegate callbacks settle the stored pair and then clear it: a
 * cancel resolves with didCancel true, a readable photo is encoded as JPEG into the temporary
 * directory and resolved with its URI, name, type and size, and any other outcome rejects. All
 * entry points assert the main thread, which is where the pair is read and replaced.
 */
#include "VraxImagePicker.h"

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSURL.h"
#include "platform/script/ScriptPresentedViewController.h"
#include "platform/uikit/UTCoreTypes.h"

#include <cstdio>

VRAX_LOAD_MODULE(VraxImagePicker)

// "Cannot open the photo library" and "cannot read the image file".
const char* const VraxImagePicker::openFailureMessage = "ไม่สามารถเปิดคลังรูปภาพได้";
const char* const VraxImagePicker::readFailureMessage = "ไม่สามารถอ่านไฟล์รูปภาพได้";

namespace {

// JPEG quality passed to UIImageJPEGRepresentation.
constexpr double kCompressionQuality = 0.8;

ScriptValue cancelResult()
{
    return ScriptValue::dictionary({ { "didCancel", true } });
}

ScriptValue pickResult(const std::string& uri, const std::string& fileName, std::size_t fileSize)
{
    auto asset = ScriptValue::dictionary({
        { "uri", uri },
        { "fileName", fileName },
        { "type", "image/jpeg" },
        { "fileSize", static_cast<unsigned long long>(fileSize) },
    });
    return ScriptValue::dictionary({ { "didCancel", false }, { "assets", ScriptValue::array({ asset }) } });
}

} // namespace

void VraxImagePicker::load()
{
    vrax::script::registerModule<VraxImagePicker>();
}

std::string VraxImagePicker::fileNameForTime(double secondsSince1970)
{
    // The longest double prints in 309 digits: the buffer always holds the name.
    char name[400];
    // Milliseconds with no decimals, so 1.5 seconds gives "profile-1500.jpg".
    std::snprintf(name, sizeof name, "profile-%.0f.jpg", secondsSince1970 * 1000.0);
    return name;
}

void VraxImagePicker::storePair(ResolveCallback resolve, RejectCallback reject)
{
    setResolve(std::move(resolve));
    setReject(std::move(reject));
}

void VraxImagePicker::settlePendingWithCancel()
{
    if (m_resolve)
        m_resolve(cancelResult());
}

void VraxImagePicker::clearBoth()
{
    setResolve(nullptr);
    setReject(nullptr);
}

void VraxImagePicker::launchImageLibrary_resolver_rejecter(const ScriptValue&, ResolveCallback resolve, RejectCallback reject)
{
    assertIsMainThread();
    if (!UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType::PhotoLibrary)) {
        reject("E_PICKER", openFailureMessage, nullptr);
        return;
    }

    // One request at a time: a newer one ends the pending one as if cancelled.
    if (m_resolve) {
        // The earlier caller receives the same dictionary as a user cancel, so no promise is left
        // unsettled.
        settlePendingWithCancel();
        clearBoth();
    }
    // Passes copies, so `reject` below can still be called if presenting fails.
    storePair(resolve, reject);

    auto picker = std::make_shared<UIImagePickerController>();
    picker->setSourceType(UIImagePickerControllerSourceType::PhotoLibrary);
    picker->setMediaTypes({ kUTTypeImage });
    picker->setDelegate(protectedSelf(this));

    if (auto presenter = ScriptPresentedViewController()) {
        presenter->presentViewController_animated_completion(picker, true, nullptr);
        return;
    }
    // With no controller to present from, this request is rejected at once and its pair cleared,
    // so a later delegate call finds nothing to settle.
    reject("E_ACTIVITY", openFailureMessage, nullptr);
    clearBoth();
}

void VraxImagePicker::imagePickerControllerDidCancel(const std::shared_ptr<UIImagePickerController>& picker)
{
    assertIsMainThread();
    picker->dismissViewControllerAnimated_completion(true, nullptr);
    settlePendingWithCancel();
    clearBoth();
}

void VraxImagePicker::finishWithUnreadablePhoto(const std::shared_ptr<UIImagePickerController>& picker)
{
    picker->dismissViewControllerAnimated_completion(true, nullptr);
    // Checked because the pair may already have been cleared by a newer request or a failed
    // presentation.
    if (m_reject)
        m_reject("E_PICKER", readFailureMessage, nullptr);
    clearBoth();
}

void VraxImagePicker::imagePickerController_didFinishPickingMediaWithInfo(const std::shared_ptr<UIImagePickerController>& picker, const UIImagePickerControllerInfo& info)
{
    assertIsMainThread();
    auto entry = info.find(UIImagePickerControllerOriginalImage);
    // An absent entry and a null image are both treated as unreadable.
    if (entry == info.end() || !entry->second) {
        finishWithUnreadablePhoto(picker);
        return;
    }

    auto data = UIImageJPEGRepresentation(std::dynamic_pointer_cast<UIImage>(entry->second), kCompressionQuality);
    std::string fileName;
    std::string path;
    bool saved = false;
    // If there are no encoded bytes, saved stays false and the photo is reported as unreadable.
    if (data) {
        fileName = fileNameForTime(NSDate::date()->timeIntervalSince1970());
        path = stringByAppendingPathComponent(NSTemporaryDirectory(), fileName);
        saved = data->writeToFile_atomically(path, true);
    }

    // A photo that could not be encoded or written is reported as unreadable
    // rather than resolved with a file that is not there; the atomic write
    // leaves no partial file behind.
    if (!saved) {
        finishWithUnreadablePhoto(picker);
        return;
    }

    auto url = NSURL::fileURLWithPath(path);
    // If no URL can be made from the path, the asset carries an empty URI.
    std::string uri = url ? url->absoluteString() : std::string();
    picker->dismissViewControllerAnimated_completion(true, nullptr);
    if (m_resolve)
        m_resolve(pickResult(uri, fileName, data->length()));
    clearBoth();
}
