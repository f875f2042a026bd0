/*
 * Owns one JavaScriptCore global context. Construction installs a `console` object whose three
 * functions turn their arguments into log text and record a trace line. Where the engine exports
 * the hook, it also installs a callback that traces unhandled promise rejections. evaluate runs
 * source text and answers a description of any exception. logText and describeThrown turn logged
 * or thrown values into text, falling back through JSON, String() and the engine's own conversion
 * when one of them fails.
 */
#include "ScriptRuntime.h"

#include "platform/foundation/UTF8.h"

#include "platform/trace/Trace.h"

#if VRAX_HAVE_UNHANDLED_REJECTION_CALLBACK
// Exported by the engine, but declared only in a header it does not install
// (platform/CMakeLists.txt checks that the library has it).
extern "C" void JSGlobalContextSetUnhandledRejectionCallback(JSGlobalContextRef context, JSObjectRef function, JSValueRef* exception);
#endif

namespace vrax::script {

std::string toStdString(JSStringRef string)
{
    // Not the library's own UTF-8 conversion: it stops at an unpaired
    // surrogate, which JS strings may hold, and would cut keys and event names.
    static_assert(sizeof(JSChar) == sizeof(char16_t));
    // The view is bounded by the string's own length, so a NUL unit inside it is kept rather than
    // ending the text.
    auto units = reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(string));
    return foundation::utf8FromUTF16(std::u16string_view(units, JSStringGetLength(string)));
}

// Uses the engine's ToString and drops any exception it raises; a failed conversion yields
// "<unprintable>" rather than throwing to the caller.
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

// Looks the global up on every call, so a script that reassigns String or Error changes what the
// helpers below use.
JSValueRef globalProperty(JSContextRef context, const char* name)
{
    JSStringHolder propertyName(name);
    return JSObjectGetProperty(context, JSContextGetGlobalObject(context), propertyName.get(), nullptr);
}

// String(value), which unlike the engine's own conversion also shows a symbol.
std::string stringOf(JSContextRef context, JSValueRef value)
{
    JSValueRef string = globalProperty(context, "String");
    // If String was removed or replaced by a non-object, the engine's own conversion is used
    // instead.
    if (!string || !JSValueIsObject(context, string))
        return toStdString(context, value);
    JSValueRef exception = nullptr;
    JSValueRef text = JSObjectCallAsFunction(context, JSValueToObject(context, string, nullptr), nullptr, 1, &value, &exception);
    // A throwing String, or one answering a non-string, gives the placeholder rather than passing
    // the exception on.
    if (exception || !text || !JSValueIsString(context, text))
        return "<unprintable>";
    return toStdString(context, text);
}

// An instanceof test against the current global Error, so subclasses such as TypeError count too;
// false when Error is missing or not an object.
bool isError(JSContextRef context, JSValueRef value)
{
    JSValueRef error = globalProperty(context, "Error");
    return error && JSValueIsObject(context, error) && JSValueIsInstanceOfConstructor(context, value, JSValueToObject(context, error, nullptr), nullptr);
}

std::string functionText(JSContextRef context, JSObjectRef function)
{
    JSStringHolder nameName("name");
    JSValueRef name = JSObjectGetProperty(context, function, nameName.get(), nullptr);
    // A missing, non-string or empty name shows as (anonymous); a function named f shows as
    // [Function: f].
    std::string text = name && JSValueIsString(context, name) ? toStdString(context, name) : std::string();
    return "[Function: " + (text.empty() ? std::string("(anonymous)") : text) + "]";
}

// console.log, console.warn and console.error: the arguments' log texts
// joined by spaces, as one "script.log" line; warnings and errors say so.
JSValueRef consoleLine(const char* level, JSContextRef context, size_t argumentCount, const JSValueRef arguments[])
{
    std::string message;
    // Example: console.log("a", 1, {b:2}) gives the message a 1 {"b":2}.
    for (size_t i = 0; i < argumentCount; ++i) {
        if (i)
            message.push_back(' ');
        message += logText(context, arguments[i]);
    }
    auto fields = ScriptValue::dictionary({ { "message", message } });
    // console.log passes no level, so plain lines carry only the message field.
    if (level)
        fields.set("level", level);
    Trace::record("script.log", std::move(fields));
    return JSValueMakeUndefined(context);
}

JSValueRef consoleLog(JSContextRef context, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[], JSValueRef*)
{
    return consoleLine(nullptr, context, count, arguments);
}

JSValueRef consoleWarn(JSContextRef context, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[], JSValueRef*)
{
    return consoleLine("warn", context, count, arguments);
}

JSValueRef consoleError(JSContextRef context, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[], JSValueRef*)
{
    return consoleLine("error", context, count, arguments);
}

} // namespace

// Functions and errors are tested before JSON because JSON.stringify shows a function as nothing
// and an Error as {}, since an Error's message is not enumerable.
std::string logText(JSContextRef context, JSValueRef value)
{
    if (JSValueIsString(context, value))
        return toStdString(context, value);
    if (!JSValueIsObject(context, value))
        return stringOf(context, value);
    JSObjectRef object = JSValueToObject(context, value, nullptr);
    if (JSObjectIsFunction(context, object))
        return functionText(context, object);
    if (isError(context, value))
        return stringOf(context, value);
    JSValueRef exception = nullptr;
    JSStringRef json = JSValueCreateJSONString(context, value, 0, &exception);
    // JSON answers null when it throws, for instance on a cycle or a throwing toJSON; String()
    // then describes the object, and the exception is dropped.
    if (!json)
        return stringOf(context, value);
    std::string text = toStdString(json);
    JSStringRelease(json);
    return text;
}

// The context uses the default global class. console and the rejection hook are installed here,
// before any script can run in it.
ScriptRuntime::ScriptRuntime()
    : m_context(JSGlobalContextCreate(nullptr))
{
    installConsole();
    installUnhandledRejectionReport();
}

ScriptRuntime::~ScriptRuntime()
{
    JSGlobalContextRelease(m_context);
}

void ScriptRuntime::installConsole()
{
    JSObjectRef global = JSContextGetGlobalObject(m_context);
    JSObjectRef console = JSObjectMake(m_context, nullptr, nullptr);
    // Each name is used both as the property key and as the function's own name, so
    // console.log.name reads "log".
    const std::pair<const char*, JSObjectCallAsFunctionCallback> functions[] = { { "log", consoleLog }, { "warn", consoleWarn }, { "error", consoleError } };
    for (auto& [name, callback] : functions) {
        JSStringHolder functionName(name);
        JSObjectSetProperty(m_context, console, functionName.get(), JSObjectMakeFunctionWithCallback(m_context, functionName.get(), callback),
            kJSPropertyAttributeNone, nullptr);
    }
    JSStringHolder consoleName("console");
    // console is attached to the global only once all three functions are on it; with no
    // attributes it stays writable, so a script may replace it.
    JSObjectSetProperty(m_context, global, consoleName.get(), console, kJSPropertyAttributeNone, nullptr);
}

std::optional<std::string> ScriptRuntime::evaluate(const std::string& source, const std::string& sourceURL)
{
    // UTF-8 source is turned into UTF-16 first, so both overloads reach the engine by one path.
    return evaluate(foundation::utf16FromUTF8(source), sourceURL);
}

std::optional<std::string> ScriptRuntime::evaluate(const std::u16string& source, const std::string& sourceURL)
{
    // Made from the whole text, so that a NUL character does not cut the script short.
    JSStringRef script = JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(source.data()), source.size());
    // The URL names the script in errors and in the sourceURL property that describeThrown checks;
    // line numbering starts at 1.
    JSStringHolder url(sourceURL);
    JSValueRef exception = nullptr;
    // The completion value is discarded: callers learn only whether the script threw.
    JSEvaluateScript(m_context, script, nullptr, url.get(), 1, &exception);
    JSStringRelease(script);
    if (exception)
        return describeException(exception);
    return std::nullopt;
}

namespace {

std::string describeThrown(JSContextRef context, JSValueRef exception)
{
    std::string text = toStdString(context, exception);
    if (JSValueIsObject(context, exception)) {
        JSObjectRef object = JSValueToObject(context, exception, nullptr);
        JSStringHolder lineName("line");
        JSStringHolder sourceName("sourceURL");
        JSValueRef line = JSObjectGetProperty(context, object, lineName.get(), nullptr);
        JSValueRef source = JSObjectGetProperty(context, object, sourceName.get(), nullptr);
        // A line of the host's own script side (an error it made to reject a
        // promise) would only mislead whoever reads the bundle.
        bool fromHost = source && JSValueIsString(context, source) && toStdString(context, source) == hostSourceURL;
        // The line is cast to an integer before printing, so 12 prints as 12 and not as the
        // 12.000000 that std::to_string gives for a double.
        if (line && JSValueIsNumber(context, line) && !fromHost)
            text += " (line " + std::to_string(static_cast<long long>(JSValueToNumber(context, line, nullptr))) + ")";
    }
    return text;
}

// Called by the engine with (promise, reason) once the microtasks after a
// call into scripts have run, for each promise then rejected with no handler:
// an error thrown in a `then` callback, or a rejection nobody catches.
JSValueRef unhandledRejection(JSContextRef context, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[], JSValueRef*)
{
    // The reason is the second argument; if the engine passes fewer than two, undefined is
    // described instead.
    JSValueRef reason = count >= 2 ? arguments[1] : JSValueMakeUndefined(context);
    // Error reasons get their line appended by describeThrown; other reasons, such as a rejected
    // string or plain object, read as a console line would show them.
    Trace::record("script.error", ScriptValue::dictionary({
        { "source", "promise" },
        { "name", "unhandled rejection" },
        { "message", isError(context, reason) ? describeThrown(context, reason) : logText(context, reason) },
    }));
    return JSValueMakeUndefined(context);
}

} // namespace

std::string ScriptRuntime::describeException(JSValueRef exception) const
{
    // The same text as unhandled rejections use, so thrown and rejected errors read alike.
    return describeThrown(m_context, exception);
}

#if VRAX_HAVE_UNHANDLED_REJECTION_CALLBACK
bool ScriptRuntime::reportsUnhandledRejections()
{
    return true;
}

void ScriptRuntime::installUnhandledRejectionReport()
{
    JSStringHolder name("unhandledRejection");
    JSValueRef exception = nullptr;
    // If installing the hook throws, the failure is traced as a host error and the runtime goes on
    // without the report.
    JSGlobalContextSetUnhandledRejectionCallback(m_context, JSObjectMakeFunctionWithCallback(m_context, name.get(), unhandledRejection), &exception);
    if (exception)
        Trace::record("script.error", ScriptValue::dictionary({ { "source", "host" }, { "name", "unhandled rejection" }, { "message", "cannot report unhandled promise rejections: " + describeException(exception) } }));
}
#else
bool ScriptRuntime::reportsUnhandledRejections()
{
    return false;
}

// Nothing is installed when the engine lacks the hook, and reportsUnhandledRejections answers
// false, so rejected promises go unreported.
void ScriptRuntime::installUnhandledRejectionReport()
{
    (void)unhandledRejection;
}
#endif

} // namespace vrax::script
