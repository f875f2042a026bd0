/*
 * Registers scenario events that play the user and the photo library against image pickers:
 * switching the library, asking the app's scripts for a photo through the script bridge, and
 * picking or cancelling in the picker on screen. The pick and cancel events all go through answer,
 * which finds the topmost key-window picker not being dismissed, traces the user's answer, then
 * calls the picker's pick or cancel method. With no picker on screen, the event is reported on
 * standard error and traced as a device error instead, and nothing is delivered.
 */
#include "Device.h"

#include "platform/script/ScriptBridge.h"
#include "platform/trace/Trace.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIImagePickerController.h"
#include "platform/uikit/UIWindow.h"

#include <cstdio>
#include <filesystem>

namespace vrax::device {

namespace {

using Type = ScriptValue::Type;

// The event scripts get for a photo request (bundle/20-picker.js).
constexpr const char* kRequestEvent = "devicePhotoRequest";

// The picker the user sees: the topmost one presented over the key window's
// root, leaving out one on its way off screen (and what it presents).
std::shared_ptr<UIImagePickerController> pickerOnScreen(const std::shared_ptr<UIApplication>& application)
{
    if (!application)
        return nullptr;
    std::shared_ptr<UIImagePickerController> topmost;
    for (auto& window : application->windows()) {
        if (!window->isKeyWindow())
            continue;
        // Walks the presentation chain up from the root; stopping at a controller being dismissed
        // also skips everything it presents. Since topmost is overwritten on each match, a picker
        // presenting another picker yields the upper one, and across several key windows the last
        // one's picker wins.
        for (auto controller = window->rootViewController(); controller; controller = controller->presentedViewController()) {
            if (controller->isBeingDismissed())
                break;
            if (auto picker = std::dynamic_pointer_cast<UIImagePickerController>(controller))
                topmost = std::move(picker);
        }
    }
    return topmost;
}

// A photo's path in a scenario is taken from the scenario's own folder.
std::string photoPath(const std::string& photo, const Device& device)
{
    std::filesystem::path path(photo);
    auto& scenario = device.options().scenario;
    // Relative paths are resolved against the scenario file's folder; with standard input ("-") or
    // no scenario they stay relative to the working folder. Scenario tests/a.jsonl with photo
    // ../img/x.png gives tests/../img/x.png, normalized to img/x.png.
    if (path.is_relative() && !scenario.empty() && scenario != "-")
        path = std::filesystem::path(scenario).parent_path() / path;
    return path.lexically_normal().string();
}

// Hands the user's answer to the picker on screen; with none, the event is refused.
void answer(const ScenarioEvent& event, Device& device, const char* what, ScriptValue details,
    const std::function<void(UIImagePickerController&)>& deliver)
{
    auto picker = pickerOnScreen(device.application());
    if (!picker) {
        std::string message = "scenario line " + std::to_string(event.line) + ": no photo picker on screen for \"" + event.name + "\"";
        std::fprintf(stderr, "vrax: %s\n", message.c_str());
        Trace::record("device.error", ScriptValue::dictionary({ { "message", message } }));
        return;
    }
    // The answer is traced before delivery, so the trace line comes ahead of whatever the picker's
    // delegate does in response.
    details.set("picker", picker->traceName());
    details.set("answer", what);
    Trace::record("picker.userAnswer", std::move(details));
    deliver(*picker);
}

// Validator shared by the events that take no field besides "event".
std::optional<std::string> noFields(const ScriptValue& event)
{
    return onlyFields(event, {});
}

} // namespace

void addPickerEvents(EventRegistry& registry)
{
    registry.add({ "photoLibrary", "{\"available\": bool} switches the device's photo library on or off for pickers",
        [](const ScriptValue& event) -> std::optional<std::string> {
            if (auto problem = onlyFields(event, { "available" }))
                return problem;
            return requireField(event, "available", Type::Boolean);
        },
        [](const ScenarioEvent& event, Device&) { uikit::setPhotoLibraryAvailable(event.fields["available"].asBoolean()); } });

    registry.add({ "photoRequest", "{\"options\": any} makes the app's scripts ask the picker module for a photo, with these options ({} when absent)",
        [](const ScriptValue& event) -> std::optional<std::string> { return onlyFields(event, { "options" }); },
        [](const ScenarioEvent& event, Device&) {
            auto* options = event.fields.find("options");
            // An absent "options" becomes an empty dictionary; a present one of any type is passed
            // on as it is, null included.
            auto body = ScriptValue::dictionary({ { "options", options ? *options : ScriptValue::dictionary() } });
            // With no current bridge the request is dropped, with nothing written to the trace.
            if (auto bridge = ScriptBridge::currentBridge())
                bridge->sendEvent(kRequestEvent, std::move(body));
        } });

    registry.add({ "photoPick", "{\"photo\": path} the user picks this image file (JPEG or PNG; relative to the scenario's folder) in the picker on screen",
        [](const ScriptValue& event) -> std::optional<std::string> {
            if (auto problem = onlyFields(event, { "photo" }))
                return problem;
            return requireField(event, "photo", Type::String);
        },
        [](const ScenarioEvent& event, Device& device) {
            auto path = photoPath(event.fields["photo"].asString(), device);
            // A photo the library cannot load comes without an image, as on the device.
            auto image = UIImage::imageWithContentsOfFile(path);
            UIImagePickerControllerInfo info;
            // A file that fails to load leaves info empty, so the picker still receives a pick,
            // just without an original image, and the trace shows image false.
            if (image)
                info[UIImagePickerControllerOriginalImage] = image;
            // The deliver lambda captures info by reference; that holds because answer calls
            // deliver before it returns.
            answer(event, device, "pick", ScriptValue::dictionary({ { "photo", path }, { "image", image != nullptr } }),
                [&](UIImagePickerController& picker) { picker.userDidPick(info); });
        } });

    registry.add({ "photoPickWithoutImage", "{} the user's pick in the picker on screen carries no image",
        noFields,
        [](const ScenarioEvent& event, Device& device) {
            answer(event, device, "pick", ScriptValue::dictionary({ { "image", false } }),
                [](UIImagePickerController& picker) { picker.userDidPick({}); });
        } });

    registry.add({ "photoCancel", "{} the user cancels the picker on screen",
        noFields,
        [](const ScenarioEvent& event, Device& device) {
            answer(event, device, "cancel", ScriptValue::dictionary(), [](UIImagePickerController& picker) { picker.userDidCancel(); });
        } });
}

} // namespace vrax::device
