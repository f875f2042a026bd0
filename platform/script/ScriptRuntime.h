#pragma once

// One JavaScriptCore context and what the host installs in it. A runtime
// belongs to the script thread: it is made, used and destroyed there only.

#include "platform/foundation/ScriptValue.h"

#include <JavaScriptCore/JavaScript.h>

#include <optional>
#include <string>

namespace vrax::script {

class ScriptRuntime {
public:
    ScriptRuntime();
    ~ScriptRuntime();
    ScriptRuntime(const ScriptRuntime&) = delete;
    ScriptRuntime& operator=(const ScriptRuntime&) = delete;

    JSGlobalContextRef context() const { return m_context; }

    // Runs a script. Answers the text of the exception it threw, if any.
    std::optional<std::string> evaluate(const std::string& source, const std::string& sourceURL);

    // "Error: message (at file:line)" for a thrown value.
    std::string describeException(JSValueRef exception) const;

private:
    void installConsole();

    JSGlobalContextRef m_context = nullptr;
};

// Text of a JS string or value, in UTF-8.
std::string toStdString(JSStringRef);
std::string toStdString(JSContextRef, JSValueRef);

// RAII for a JSStringRef made from UTF-8 text.
class JSStringHolder {
public:
    explicit JSStringHolder(const std::string& text) : m_string(JSStringCreateWithUTF8CString(text.c_str())) { }
    ~JSStringHolder() { JSStringRelease(m_string); }
    JSStringHolder(const JSStringHolder&) = delete;
    JSStringHolder& operator=(const JSStringHolder&) = delete;
    JSStringRef get() const { return m_string; }

private:
    JSStringRef m_string;
};

} // namespace vrax::script
