/*
 * Registers the scene events of a scenario: connecting and disconnecting scenes, opening URLs at
 * the application or scene level, and continuing user activities in a scene. Validators check each
 * field's type and that every URL text is accepted by NSURL::URLWithString, so the deliver steps
 * read the fields without checking them again. Scenes are looked up by the name in "scene" among
 * the app's connected scenes. A delivery aimed at a missing scene, or a connect to a name already
 * connected, is refused: it is written to standard error and traced as device.error, and nothing
 * reaches the app.
 */
#include "Device.h"

#include "platform/foundation/NSUserActivity.h"
#include "platform/trace/Trace.h"
#include "platform/uikit/SceneLifecycle.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScene.h"
#include "platform/uikit/UISceneConnectionOptions.h"

#include <cstdio>

namespace vrax::device {

namespace {

using Type = ScriptValue::Type;

std::optional<std::string> checkURL(const ScriptValue& text, const std::string& what)
{
    // Fails both for a value that is not text and for text that URLWithString refuses; the message
    // names the field through what.
    if (!text.isString() || !NSURL::URLWithString(text.asString()))
        return what + " must be a URL's text with a scheme";
    return std::nullopt;
}

std::optional<std::string> checkURLList(const ScriptValue& event, const std::string& key)
{
    // An absent list passes while a present non-array fails here, so the loop below iterates an
    // empty array whenever the field is not an array.
    if (auto problem = optionalField(event, key, Type::Array))
        return problem;
    for (auto& url : event[key].isArray() ? event[key].asArray() : ScriptValue::Array {}) {
        if (auto problem = checkURL(url, "each of \"" + key + "\""))
            return problem;
    }
    return std::nullopt;
}

// An activity is {"activityType": text, "webpageURL": text (optional)}.
std::optional<std::string> checkActivity(const ScriptValue& activity, const std::string& what)
{
    if (!activity.isDictionary())
        return what + " must be a dictionary";
    // Problems are prefixed with what, so nested ones name their place, as in: each of
    // "activities": missing field "activityType".
    if (auto problem = onlyFields(activity, { "activityType", "webpageURL" }))
        return what + ": " + *problem;
    if (auto problem = requireField(activity, "activityType", Type::String))
        return what + ": " + *problem;
    // webpageURL is optional, but when present it must be URL text.
    if (auto* url = activity.find("webpageURL"))
        return checkURL(*url, what + ": \"webpageURL\"");
    return std::nullopt;
}

NSSet<UIOpenURLContext> makeURLContexts(const ScriptValue& urls)
{
    std::vector<std::shared_ptr<UIOpenURLContext>> contexts;
    // Input that is not an array gives an empty set, so a connectScene without "urls" connects
    // with no URL contexts; the texts were already checked, so each one parses.
    for (auto& url : urls.isArray() ? urls.asArray() : ScriptValue::Array {})
        contexts.push_back(std::make_shared<UIOpenURLContext>(NSURL::URLWithString(url.asString())));
    return NSSet<UIOpenURLContext>(std::move(contexts));
}

void refuse(const std::string& message)
{
    std::fprintf(stderr, "vrax: %s\n", message.c_str());
    Trace::record("device.error", ScriptValue::dictionary({ { "message", message } }));
}

// The connected scene the event names; refused (traced) when there is none.
std::shared_ptr<UIScene> namedScene(const ScenarioEvent& event, Device& device)
{
    // Relies on the validator having required "scene" as text.
    auto& name = event.fields["scene"].asString();
    auto scene = uikit::connectedScene(device.application(), name);
    if (!scene)
        refuse("scenario line " + std::to_string(event.line) + ": no connected scene \"" + name + "\"");
    return scene;
}

} // namespace

void addSceneEvents(EventRegistry& registry)
{
    registry.add({ "connectScene",
        "{\"scene\": id, \"windowScene\": true, \"role\": text, \"urls\": [...], \"activities\": [{\"activityType\", \"webpageURL\"}]} connects a scene",
        [](const ScriptValue& event) -> std::optional<std::string> {
            if (auto problem = onlyFields(event, { "scene", "windowScene", "role", "urls", "activities" }))
                return problem;
            // All five checks are computed before the loop, and the first problem in this order is
            // the one reported.
            for (auto problem : { requireField(event, "scene", Type::String), optionalField(event, "windowScene", Type::Boolean),
                     optionalField(event, "role", Type::String), checkURLList(event, "urls"), optionalField(event, "activities", Type::Array) }) {
                if (problem)
                    return problem;
            }
            // By now "activities" is known to be an array or absent; each entry must be an
            // activity.
            for (auto& activity : event["activities"].isArray() ? event["activities"].asArray() : ScriptValue::Array {}) {
                if (auto problem = checkActivity(activity, "each of \"activities\""))
                    return problem;
            }
            return std::nullopt;
        },
        [](const ScenarioEvent& event, Device& device) {
            auto& fields = event.fields;
            auto& name = fields["scene"].asString();
            // A name that is already connected is refused instead of replacing the live scene.
            if (uikit::connectedScene(device.application(), name)) {
                refuse("scenario line " + std::to_string(event.line) + ": scene \"" + name + "\" is connected already");
                return;
            }
            std::vector<std::shared_ptr<NSUserActivity>> activities;
            for (auto& activity : fields["activities"].isArray() ? fields["activities"].asArray() : ScriptValue::Array {})
                activities.push_back(NSUserActivity::activityWithDictionary(activity));
            auto* role = fields.find("role");
            // Without "role", the session takes the application role.
            auto session = std::make_shared<UISceneSession>(name, role ? role->asString() : UIWindowSceneSessionRoleApplication);
            auto options = std::make_shared<UISceneConnectionOptions>(makeURLContexts(fields["urls"]), NSSet<NSUserActivity>(std::move(activities)));
            auto* windowScene = fields.find("windowScene");
            // An absent "windowScene" means a window scene; only an explicit false gives a
            // windowless one.
            auto kind = !windowScene || windowScene->asBoolean() ? uikit::SceneKind::Window : uikit::SceneKind::Windowless;
            uikit::connectScene(device.application(), kind, session, options);
        } });

    registry.add({ "disconnectScene", "{\"scene\": id} lets a connected scene go",
        [](const ScriptValue& event) -> std::optional<std::string> {
            if (auto problem = onlyFields(event, { "scene" }))
                return problem;
            return requireField(event, "scene", Type::String);
        },
        [](const ScenarioEvent& event, Device& device) {
            if (auto scene = namedScene(event, device))
                uikit::disconnectScene(device.application(), scene);
        } });

    registry.add({ "openURL", "{\"url\": text, \"options\": {...}} opens a URL at the application level",
        [](const ScriptValue& event) -> std::optional<std::string> {
            if (auto problem = onlyFields(event, { "url", "options" }))
                return problem;
            if (auto problem = requireField(event, "url", Type::String))
                return problem;
            if (auto problem = optionalField(event, "options", Type::Dictionary))
                return problem;
            // The URL is parsed last, once its type is known to be text.
            return checkURL(event["url"], "field \"url\"");
        },
        [](const ScenarioEvent& event, Device& device) {
            auto* options = event.fields.find("options");
            uikit::openURL(device.application(), NSURL::URLWithString(event.fields["url"].asString()), options ? *options : ScriptValue::dictionary());
        } });

    registry.add({ "openURLContexts", "{\"scene\": id, \"urls\": [...]} opens URLs in a scene (one set of contexts)",
        [](const ScriptValue& event) -> std::optional<std::string> {
            if (auto problem = onlyFields(event, { "scene", "urls" }))
                return problem;
            if (auto problem = requireField(event, "scene", Type::String))
                return problem;
            // Unlike connectScene, "urls" is required here, though an empty array passes.
            if (auto problem = requireField(event, "urls", Type::Array))
                return problem;
            return checkURLList(event, "urls");
        },
        [](const ScenarioEvent& event, Device& device) {
            if (auto scene = namedScene(event, device))
                uikit::openURLContexts(scene, makeURLContexts(event.fields["urls"]));
        } });

    registry.add({ "continueUserActivity", "{\"scene\": id, \"activityType\": text, \"webpageURL\": text} continues a user activity in a scene",
        [](const ScriptValue& event) -> std::optional<std::string> {
            if (auto problem = onlyFields(event, { "scene", "activityType", "webpageURL" }))
                return problem;
            if (auto problem = requireField(event, "scene", Type::String))
                return problem;
            // Checks a copy without "event" and "scene", so checkActivity's onlyFields sees only
            // the activity's own fields while the event stays whole for delivery.
            auto activity = event;
            activity.asDictionary().erase("event");
            activity.asDictionary().erase("scene");
            return checkActivity(activity, "the activity");
        },
        [](const ScenarioEvent& event, Device& device) {
            if (auto scene = namedScene(event, device))
                uikit::continueUserActivity(scene, NSUserActivity::activityWithDictionary(event.fields));
        } });
}

} // namespace vrax::device
