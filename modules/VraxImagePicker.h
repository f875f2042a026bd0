#pragma once

// The photo picker module. Scripts call `launchImageLibrary(options)` on
// "VraxImagePicker" and get a promise: the module presents the system photo
// picker and, when the user picks a photo, saves it as a JPEG file in the
// temporary folder and resolves with its record; a cancel, or a newer request
// while this one is pending, resolves with { didCancel: true }. Failures
// reject with "E_PICKER" or "E_ACTIVITY" and a Thai message for the user.
//
// The module keeps one pending pair of promise callbacks, between a request
// and the picker's answer. Whichever of its pickers answers, it settles the
// pair pending at that moment. Everything but the constant class answers runs
// on the main thread.

#include "platform/script/ScriptModule.h"
#include "platform/uikit/UIImagePickerController.h"

#include <memory>
#include <string>

class VraxImagePicker : public NSObject, public ScriptModule, public UINavigationControllerDelegate, public UIImagePickerControllerDelegate {
public:
    // Registers the class with the script runtime host, before main.
    static void load();
    static std::string moduleName() { return "VraxImagePicker"; }
    static bool requiresMainQueueSetup() { return false; }
    VRAX_EXPORT_METHOD(0, "", "launchImageLibrary:(NSDictionary *)options resolver:(ResolveCallback)resolve rejecter:(RejectCallback)reject", false, launchImageLibrary_resolver_rejecter)

    std::shared_ptr<DispatchQueue> methodQueue() override { return DispatchQueue::main(); }

    // `options` is not read: any value behaves alike.
    void launchImageLibrary_resolver_rejecter(const ScriptValue& options, ResolveCallback resolve, RejectCallback reject);

    void imagePickerControllerDidCancel(const std::shared_ptr<UIImagePickerController>& picker) override;
    void imagePickerController_didFinishPickingMediaWithInfo(const std::shared_ptr<UIImagePickerController>& picker, const UIImagePickerControllerInfo& info) override;

    // The pending pair; each setter keeps its own copy. Main thread only.
    const ResolveCallback& resolve() const { return m_resolve; }
    void setResolve(ResolveCallback resolve) { m_resolve = std::move(resolve); }
    const RejectCallback& reject() const { return m_reject; }
    void setReject(RejectCallback reject) { m_reject = std::move(reject); }

    // The file name for a save at `secondsSince1970`: milliseconds rounded to
    // the nearest whole one, halfway to even ("profile-1700000000123.jpg").
    static std::string fileNameForTime(double secondsSince1970);

    static const char* const openFailureMessage;
    static const char* const readFailureMessage;

private:
    void storePair(ResolveCallback, RejectCallback);
    void settlePendingWithCancel();
    void clearBoth();
    void finishWithUnreadablePhoto(const std::shared_ptr<UIImagePickerController>&);

    ResolveCallback m_resolve;
    RejectCallback m_reject;
};
