#pragma once

// The system's photo picker. The app makes one, chooses a source and media
// types, sets a delegate and presents it; the user's pick or cancel reaches the
// delegate on the main thread. On this device the user is the simulated
// device: it finds the picker on screen and calls `userDidPick` or
// `userDidCancel`. Main thread only, except `isSourceTypeAvailable`.

#include "UIImage.h"
#include "UIViewController.h"
#include "UTCoreTypes.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class UIImagePickerController;

enum class UIImagePickerControllerSourceType : long {
    PhotoLibrary = 0,
    Camera = 1,
    SavedPhotosAlbum = 2,
};

// What a pick carries, by info key. The values are objects (the picked image
// is a UIImage), so this is not a script value.
using UIImagePickerControllerInfoKey = std::string;
using UIImagePickerControllerInfo = std::map<UIImagePickerControllerInfoKey, std::shared_ptr<NSObject>>;

// The picked image, as the library holds it (a UIImage).
extern const char* const UIImagePickerControllerOriginalImage;

// The picker's delegate is also its navigation controller's delegate, whose
// methods are all optional; the picker calls none of them here.
class UINavigationControllerDelegate {
public:
    virtual ~UINavigationControllerDelegate() = default;
};

// Both methods are optional. Without them the picker dismisses itself, as
// UIKit does for a delegate that does not answer.
class UIImagePickerControllerDelegate {
public:
    virtual ~UIImagePickerControllerDelegate() = default;
    virtual void imagePickerController_didFinishPickingMediaWithInfo(const std::shared_ptr<UIImagePickerController>& picker, const UIImagePickerControllerInfo& info);
    virtual void imagePickerControllerDidCancel(const std::shared_ptr<UIImagePickerController>& picker);
};

class UIImagePickerController : public UIViewController {
public:
    // Whether the device offers that source now. The photo library can be
    // switched off (vrax::uikit::setPhotoLibraryAvailable); this device has no
    // camera. Any thread.
    static bool isSourceTypeAvailable(UIImagePickerControllerSourceType);

    UIImagePickerControllerSourceType sourceType() const { return m_sourceType; }
    void setSourceType(UIImagePickerControllerSourceType sourceType) { m_sourceType = sourceType; }

    // Uniform type identifiers of what may be picked; images by default.
    const std::vector<std::string>& mediaTypes() const { return m_mediaTypes; }
    void setMediaTypes(std::vector<std::string> mediaTypes) { m_mediaTypes = std::move(mediaTypes); }

    // Held weakly, as UIKit does.
    std::shared_ptr<UIImagePickerControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<UIImagePickerControllerDelegate>& delegate) { m_delegate = delegate; }

    // The user's side, for the device: a pick carrying `info`, or a cancel.
    void userDidPick(const UIImagePickerControllerInfo& info);
    void userDidCancel();

private:
    UIImagePickerControllerSourceType m_sourceType = UIImagePickerControllerSourceType::PhotoLibrary;
    std::vector<std::string> m_mediaTypes { kUTTypeImage };
    std::weak_ptr<UIImagePickerControllerDelegate> m_delegate;
};

namespace vrax::uikit {
// Whether the device offers its photo library to pickers. On by default.
void setPhotoLibraryAvailable(bool);
}
