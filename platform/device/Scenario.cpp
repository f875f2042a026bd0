/*
 * Parses a JSON Lines scenario into checked events and keeps the registry of event kinds by name,
 * along with the field checks that validators build on. Each line must be JSON, then an object,
 * then carry a text "event" naming a registered kind, then pass that kind's validator. The first
 * failure stops parsing and is answered with its line number.
 */
#include "Scenario.h"

#include <variant>

namespace vrax::device {

void EventRegistry::add(EventKind kind)
{
    auto name = kind.name;
    // The name is copied first because kind is moved in the same call; a second kind with the same
    // name replaces the first.
    m_kinds.insert_or_assign(std::move(name), std::move(kind));
}

const EventKind* EventRegistry::find(const std::string& name) const
{
    auto it = m_kinds.find(name);
    return it == m_kinds.end() ? nullptr : &it->second;
}

std::variant<std::vector<ScenarioEvent>, ScenarioError> parseScenario(std::istream& in, const EventRegistry& registry)
{
    std::vector<ScenarioEvent> events;
    std::string text;
    // Counts every physical line, blanks and comments included, so reported lines match what an
    // editor shows.
    int lineNumber = 0;
    while (std::getline(in, text)) {
        ++lineNumber;
        // Dropping a trailing carriage return lets files with CRLF line ends parse.
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        auto first = text.find_first_not_of(" \t");
        // Skips lines that are blank or whose first non-space, non-tab character is '#': "  #
        // note" is a comment, while a '#' after JSON text is not.
        if (first == std::string::npos || text[first] == '#')
            continue;
        ScriptValue value;
        try {
            value = ScriptValue::fromJSON(text);
        } catch (const ScriptValue::ParseError& e) {
            return ScenarioError { lineNumber, std::string("not valid JSON: ") + e.what() };
        }
        if (!value.isDictionary())
            return ScenarioError { lineNumber, "an event must be a JSON object" };
        auto* name = value.find("event");
        if (!name || !name->isString())
            return ScenarioError { lineNumber, "an event needs a text field \"event\" naming its kind" };
        auto* kind = registry.find(name->asString());
        if (!kind)
            return ScenarioError { lineNumber, "unknown event \"" + name->asString() + "\"" };
        if (kind->validate) {
            if (auto problem = kind->validate(value))
                return ScenarioError { lineNumber, "event \"" + name->asString() + "\": " + *problem };
        }
        events.push_back({ lineNumber, name->asString(), std::move(value) });
    }
    // End of file ends the loop normally; only a read failure (badbit) is an error, reported at
    // the last line counted.
    if (in.bad())
        return ScenarioError { lineNumber, "cannot read the scenario" };
    return events;
}

namespace {
bool matches(const ScriptValue& v, ScriptValue::Type type)
{
    // Double accepts whatever isNumber accepts; Integer accepts signed and unsigned integers
    // alike; every other type must match exactly.
    if (type == ScriptValue::Type::Double)
        return v.isNumber();
    if (type == ScriptValue::Type::Integer)
        return v.type() == ScriptValue::Type::Integer || v.type() == ScriptValue::Type::UnsignedInteger;
    return v.type() == type;
}
}

std::optional<std::string> requireField(const ScriptValue& event, const std::string& key, ScriptValue::Type type)
{
    auto* v = event.find(key);
    if (!v)
        return "missing field \"" + key + "\"";
    if (!matches(*v, type))
        return "field \"" + key + "\" must be a " + ScriptValue::typeName(type) + ", not a " + ScriptValue::typeName(v->type());
    return std::nullopt;
}

std::optional<std::string> optionalField(const ScriptValue& event, const std::string& key, ScriptValue::Type type)
{
    // An absent field passes; a present one gets the same check as a required field.
    if (!event.find(key))
        return std::nullopt;
    return requireField(event, key, type);
}

std::optional<std::string> onlyFields(const ScriptValue& event, std::initializer_list<const char*> allowed)
{
    // Expects a dictionary, which parseScenario ensures for events. Listed keys are allowed, not
    // required, so validators pair this with requireField.
    for (auto& [key, value] : event.asDictionary()) {
        if (key == "event")
            continue;
        bool known = false;
        for (auto* name : allowed)
            known = known || key == name;
        if (!known)
            return "unknown field \"" + key + "\"";
    }
    return std::nullopt;
}

} // namespace vrax::device
