/*
 * Registers the "launch" kind, which only checks its fields; it has no deliver step because
 * UIApplicationMain reads its options itself and hands them to the delegate before any other
 * event.
 */
#include "Device.h"

namespace vrax::device {

// "launch" is delivered by UIApplicationMain itself; it may only come first.
void addLaunchEvents(EventRegistry& registry)
{
    registry.add({ "launch", "{\"options\": {...}} launches the app, with launch options (null or absent: none); must come first",
        [](const ScriptValue& event) -> std::optional<std::string> {
            if (auto problem = onlyFields(event, { "options" }))
                return problem;
            auto* options = event.find("options");
            if (options && !options->isNull() && !options->isDictionary())
                return "field \"options\" must be a dictionary or null";
            return std::nullopt;
        },
        nullptr });
}

} // namespace vrax::device
