#include "ScriptRuntime.h"

#include "platform/foundation/UTF8.h"

#include "platform/trace/Trace.h"

namespace vrax::script {

std::string toStdString(JSStringRef string)
{
    // Not the library's own UTF-8 conversion: it stops at an unpaired
    // surrogate, which JS strings may hold, and would cut keys and event names.
    static_assert(sizeof(JSChar) == sizeof(char16_t));
    auto units = reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(string));
    return foundation::utf8FromUTF16(std::u16string_view(units, JSStringGetLength(string)));
}

std::string toStdString(JSContextRef context, JSValueRef value)
{
    JSStringRef string = JSValueToStringCopy(context, value, nullptr);
    if (!string)
        return "<unprintable>";
    std::string result = toStdString(string);
    JSStringRelease(string);
    return result;
}

namespace {

JSValueRef consoleLog(JSContextRef context, JSObjectRef, JSObjectRef, size_t argumentCount, const JSValueRef arguments[], JSValueRef*)
{
    std::string message;
    for (size_t i = 0; i < argumentCount; ++i) {
        if (i)
            message.push_back(' ');
        message += toStdString(context, arguments[i]);
    }
    Trace::record("script.log", ScriptValue::dictionary({ { "message", message } }));
    return JSValueMakeUndefined(context);
}

} // namespace

ScriptRuntime::ScriptRuntime()
    : m_context(JSGlobalContextCreate(nullptr))
{
    installConsole();
}

ScriptRuntime::~ScriptRuntime()
{
    JSGlobalContextRelease(m_context);
}

void ScriptRuntime::installConsole()
{
    JSObjectRef global = JSContextGetGlobalObject(m_context);
    JSObjectRef console = JSObjectMake(m_context, nullptr, nullptr);
    JSStringHolder logName("log");
    JSObjectSetProperty(m_context, console, logName.get(), JSObjectMakeFunctionWithCallback(m_context, logName.get(), consoleLog),
        kJSPropertyAttributeNone, nullptr);
    JSStringHolder consoleName("console");
    JSObjectSetProperty(m_context, global, consoleName.get(), console, kJSPropertyAttributeNone, nullptr);
}

std::optional<std::string> ScriptRuntime::evaluate(const std::string& source, const std::string& sourceURL)
{
    return evaluate(foundation::utf16FromUTF8(source), sourceURL);
}

std::optional<std::string> ScriptRuntime::evaluate(const std::u16string& source, const std::string& sourceURL)
{
    // Made from the whole text, so that a NUL character does not cut the script short.
    JSStringRef script = JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(source.data()), source.size());
    JSStringHolder url(sourceURL);
    JSValueRef exception = nullptr;
    JSEvaluateScript(m_context, script, nullptr, url.get(), 1, &exception);
    JSStringRelease(script);
    if (exception)
        return describeException(exception);
    return std::nullopt;
}

std::string ScriptRuntime::describeException(JSValueRef exception) const
{
    std::string text = toStdString(m_context, exception);
    if (JSValueIsObject(m_context, exception)) {
        JSObjectRef object = JSValueToObject(m_context, exception, nullptr);
        JSStringHolder lineName("line");
        JSValueRef line = JSObjectGetProperty(m_context, object, lineName.get(), nullptr);
        if (line && JSValueIsNumber(m_context, line))
            text += " (line " + std::to_string(static_cast<long long>(JSValueToNumber(m_context, line, nullptr))) + ")";
    }
    return text;
}

} // namespace vrax::script
