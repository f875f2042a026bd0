#include "Device.h"

#include "platform/callkit/CXProvider.h"
#include "platform/pushkit/PKPushRegistry.h"

namespace vrax::device {

namespace {

// The token's bytes from its hexadecimal text; nothing for text that is not
// an even number of hexadecimal digits.
std::optional<std::vector<std::uint8_t>> tokenBytes(const std::string& text)
{
    if (text.size() % 2)
        return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::vector<std::uint8_t> bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

} // namespace

void addVoipEvents(EventRegistry& registry)
{
    registry.add({ "pushCredentials", "{\"token\": \"0a1b...\"} new VoIP push credentials; the token's bytes as hexadecimal text (may be empty)",
        [](const ScriptValue& event) -> std::optional<std::string> {
            if (auto problem = onlyFields(event, { "token" }))
                return problem;
            if (auto problem = requireField(event, "token", ScriptValue::Type::String))
                return problem;
            if (!tokenBytes(event["token"].asString()))
                return "field \"token\" must be an even number of hexadecimal digits";
            return std::nullopt;
        },
        [](const ScenarioEvent& event, Device&) { pushkit::deliverCredentials(*tokenBytes(event.fields["token"].asString())); } });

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
            if (auto* error = event.fields.find("error"))
                answer.refusal = *callkit::incomingCallErrorFromName(error->asString());
            callkit::setIncomingCallAnswer(answer);
        } });
}

} // namespace vrax::device
