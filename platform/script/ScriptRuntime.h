#pragma once

// One JavaScriptCore context and what the host installs in it: `console`
// (log, warn and error, into the trace as "script.log") and the report of
// promises rejected with no handler ("script.error"). A runtime belongs to
// the script thread: it is made, used and destroyed there only.

#include "platform/foundation/ScriptValue.h"

#include <JavaScriptCore/JavaScript.h>

#include <optional>
#include <string>
#include <utility>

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
    std::optional<std::string> evaluate(const std::u16string& source, const std::string& sourceURL);

    // "Error: message (line N)" for a thrown value.
    std::string describeException(JSValueRef exception) const;

    // Whether promises rejected with no handler are reported: the engine
    // offers it only where it exports the function that asks for it.
    static bool reportsUnhandledRejections();

private:
    void installConsole();
    void installUnhandledRejectionReport();

    JSGlobalContextRef m_context = nullptr;
};

// The source URL of the host's own script side, which defines `vrax`.
constexpr const char* hostSourceURL = "vrax:host";

// Text of a JS string or value, in UTF-8.
std::string toStdString(JSStringRef);
std::string toStdString(JSContextRef, JSValueRef);

// A value as a log line shows it: text as it is; an error as "Name:
// message"; a function as "[Function: name]"; other objects and arrays as
// JSON; and what JSON cannot show (undefined, a symbol, a cycle) as String()
// does. Never throws.
std::string logText(JSContextRef, JSValueRef);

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

// Keeps a JS value alive beyond the call that got it (JSValueProtect), until
// the holder goes. Script thread only; it must go before its context does.
class ProtectedJSValue {
public:
    ProtectedJSValue() = default;
    ProtectedJSValue(JSContextRef context, JSValueRef value)
        : m_context(context)
        , m_value(value)
    {
        if (m_value)
            JSValueProtect(m_context, m_value);
    }
    ~ProtectedJSValue() { reset(); }
    ProtectedJSValue(ProtectedJSValue&& other) noexcept
        : m_context(other.m_context)
        , m_value(std::exchange(other.m_value, nullptr))
    {
    }
    ProtectedJSValue& operator=(ProtectedJSValue&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_context = other.m_context;
            m_value = std::exchange(other.m_value, nullptr);
        }
        return *this;
    }
    ProtectedJSValue(const ProtectedJSValue&) = delete;
    ProtectedJSValue& operator=(const ProtectedJSValue&) = delete;

    void reset()
    {
        if (m_value)
            JSValueUnprotect(m_context, std::exchange(m_value, nullptr));
    }
    JSValueRef get() const { return m_value; }
    explicit operator bool() const { return m_value != nullptr; }

private:
    JSContextRef m_context = nullptr;
    JSValueRef m_value = nullptr;
};

} // namespace vrax::script
