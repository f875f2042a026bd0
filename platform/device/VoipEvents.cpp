/*
 * Registers four scenario events that drive VoIP push and incoming-call answers. Each entry pairs
 * a name and a usage text with a validator and an action. The validator returns the first problem
 * as a message, or nullopt when the event is well formed. The action hands the event's fields to
 * the pushkit or callkit layer. The actions read fields without checking them, so each expects its
 * validator to have accepted the same event.
 */
#include "Device.h"

#include "platform/callkit/CXProvider.h"
#include "platform/foundation/Hex.h"
#include "platform/pushkit/PKPushRegistry.h"

namespace vrax::device {

void addVoipEvents(EventRegistry& registry)
{
    registry.add({ "pushCredentials", "{\"token\": \"0a1b...\"} new VoIP push credentials; the token's bytes as hexadecimal text (may be empty)",
        [](const ScriptValue& event) -> std::optional<std::string> {
            if (auto problem = onlyFields(event, { "token" }))
                return problem;
            if (auto problem = requireField(event, "token", ScriptValue::Type::String))
                return problem;
            // Only the digits are checked here. An empty token passes, since bytesFromHex("")
            // gives an empty vector, while "abc" fails on its odd length.
            if (!foundation::bytesFromHex(event["token"].asString()))
                return "field \"token\" must be an even number of hexadecimal digits";
            return std::nullopt;
        },
        [](const ScenarioEvent& event, Device&) { pushkit::deliverCredentials(*foundation::bytesFromHex(event.fields["token"].asString())); } });

    registry.add({ "pushTokenInvalidated", "{} the system invalidates the VoIP push token",
        [](const ScriptValue& event) { return onlyFields(event, {}); },
        [](const ScenarioEvent&, Device&) { pushkit::deliverTokenInvalidation(); } });

    registry.add({ "voipPush", "{\"payload\": {...}} a VoIP push with this dictionary (any JSON object)",
        [](const ScriptValue& event) -> std::optional<std::string> {
            if (auto problem = onlyFields(event, { "payload" }))
                return problem;
            return requireField(event, "payload", ScriptValue::Type::Dictionary);
        },
        [](const ScenarioEvent& event, Device&) { pushkit::deliverPush(event.fields["payload"]); } });

    registry.add({ "callScreenAnswer", "{\"accept\": true} or {\"accept\": false, \"error\": \"filteredByDoNotDisturb\"} how the system answers later incoming-call reports",
        [](const ScriptValue& event) -> std::optional<std::string> {
            if (auto problem = onlyFields(event, { "accept", "error" }))
                return problem;
            if (auto problem = requireField(event, "accept", ScriptValue::Type::Boolean))
                return problem;
            if (auto problem = optionalField(event, "error", ScriptValue::Type::String))
                return problem;
            // An error is a refusal reason: it is rejected alongside "accept": true and must name
            // a known incoming-call error.
            if (auto* error = event.find("error")) {
                if (event["accept"].asBoolean())
                    return "field \"error\" goes only with \"accept\": false";
                if (!callkit::incomingCallErrorFromName(error->asString()))
                    return "field \"error\" must be one of unknown, unentitled, callUUIDAlreadyExists, filteredByDoNotDisturb, filteredByBlockList";
            }
            return std::nullopt;
        },
        [](const ScenarioEvent& event, Device&) {
            callkit::IncomingCallAnswer answer;
            answer.accept = event.fields["accept"].asBoolean();
            // The validator has already checked that this name converts, so the dereference has a
            // value. Without an error field, refusal stays as the default-constructed answer has
            // it.
            if (auto* error = event.fields.find("error"))
                answer.refusal = *callkit::incomingCallErrorFromName(error->asString());
            callkit::setIncomingCallAnswer(answer);
        } });
}

} // namespace vrax::device
