#include "ScriptRuntime.h"

#include "platform/trace/Trace.h"


namespace vrax::script {

std::string toStdString(JSStringRef string)
{
    // JS strings are UTF-16 and may hold unpaired surrogates, where the
    // library's own UTF-8 conversion stops: each becomes U+FFFD instead, so
    // the rest of the text (a key, an event name) is kept.
    const JSChar* units = JSStringGetCharactersPtr(string);
    size_t length = JSStringGetLength(string);
    std::string text;
    text.reserve(length);
    auto append = [&text](char32_t codePoint) {
        if (codePoint < 0x80) {
            text.push_back(static_cast<char>(codePoint));
        } else if (codePoint < 0x800) {
            text.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
            text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        } else if (codePoint < 0x10000) {
            text.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
            text.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        } else {
            text.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
            text.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        }
    };
    for (size_t i = 0; i < length; ++i) {
        char32_t unit = units[i];
        bool isLead = unit >= 0xD800 && unit <= 0xDBFF;
        bool isTrail = unit >= 0xDC00 && unit <= 0xDFFF;
        if (isLead && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            append(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (isLead || isTrail) {
            append(0xFFFD);
        } else {
            append(unit);
        }
    }
    return text;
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
    JSStringHolder script(source);
    JSStringHolder url(sourceURL);
    JSValueRef exception = nullptr;
    JSEvaluateScript(m_context, script.get(), nullptr, url.get(), 1, &exception);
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
