#pragma once

// A scenario: the system events the device feeds the app, as JSON Lines.
// Each non-blank line is one object whose "event" names its kind; lines
// starting with '#' are comments. Each kind says which fields it takes, so a
// malformed or unknown event is refused before the app starts, naming its line.

#include "platform/foundation/ScriptValue.h"

#include <functional>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vrax::device {

class Device;

struct ScenarioEvent {
    int line = 0;
    std::string name;
    ScriptValue fields; // the whole object, "event" included
};

struct EventKind {
    std::string name;
    std::string help; // one line for --help and the docs
    // Answers what is wrong with the event's fields, or nothing.
    std::function<std::optional<std::string>(const ScriptValue& event)> validate;
    // Runs on the main thread, inside the main loop.
    std::function<void(const ScenarioEvent&, Device&)> deliver;
};

class EventRegistry {
public:
    void add(EventKind kind);
    const EventKind* find(const std::string& name) const;
    const std::map<std::string, EventKind>& kinds() const { return m_kinds; }

private:
    std::map<std::string, EventKind> m_kinds;
};

struct ScenarioError {
    int line;
    std::string message;
    std::string describe() const { return "scenario line " + std::to_string(line) + ": " + message; }
};

// Parses and checks every line; answers the first error instead when there is one.
std::variant<std::vector<ScenarioEvent>, ScenarioError> parseScenario(std::istream&, const EventRegistry&);

// Helpers for validators: what is wrong with a field, or nothing.
std::optional<std::string> requireField(const ScriptValue& event, const std::string& key, ScriptValue::Type type);
std::optional<std::string> optionalField(const ScriptValue& event, const std::string& key, ScriptValue::Type type);
// Refuses fields other than "event" and the listed ones.
std::optional<std::string> onlyFields(const ScriptValue& event, std::initializer_list<const char*> allowed);

} // namespace vrax::device
