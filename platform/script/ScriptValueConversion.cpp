/*
 * Converts between ScriptValue and JavaScriptCore values. toJSValue recurses over a native value,
 * building JS arrays and plain objects one entry at a time. fromJSValue runs the recursive convert
 * with a fresh budget and an empty path. On failure it appends to the error where in the argument
 * the refused value sits. convert charges every value it visits to the shared budget, refuses
 * symbols, functions, over-deep nesting and oversized arrays or objects, and records one key or
 * index per level as a failure unwinds.
 */
#include "ScriptValueConversion.h"

#include "ScriptRuntime.h"
#include "platform/foundation/UTF8.h"

#include <cmath>
#include <vector>

namespace vrax::script {

namespace {

// Nesting deeper than this is taken for a cycle.
constexpr int maximumDepth = 64;
// Values shared within one argument are converted once per reference, so a
// small script object can stand for an enormous tree; and an array's length
// says nothing of the elements it holds. Beyond this many values in all (or
// an array longer than this) the argument is refused rather than stalling
// the script thread or running out of memory.
constexpr std::size_t maximumValues = 100000;

// One budget is shared by the whole conversion of an argument, through every level of recursion.
struct Budget {
    std::size_t left = maximumValues;
};

const std::string& tooLargeMessage()
{
    // Made once on first use and never freed, so the returned reference stays valid for the rest
    // of the process.
    static const auto* message = new std::string("the value holds more than " + std::to_string(maximumValues)
        + " values in all (shared parts count each time they are referred to), or an array longer than that");
    return *message;
}

// On failure, `path` holds the keys and indices leading to the value at fault, innermost last.
std::optional<ScriptValue> convert(JSContextRef context, JSValueRef value, std::string& error, std::vector<std::string>& path, int depth, Budget& budget)
{
    // Every visited value, leaf or container, costs one unit before its kind is looked at; for
    // example, [1,2] costs three.
    if (budget.left == 0) {
        error = tooLargeMessage();
        return std::nullopt;
    }
    --budget.left;
    switch (JSValueGetType(context, value)) {
    case kJSTypeUndefined:
    case kJSTypeNull:
        // Both become null. The object branch below skips properties holding undefined, but an
        // undefined array element still becomes null.
        return ScriptValue();
    case kJSTypeBoolean:
        return ScriptValue(JSValueToBoolean(context, value));
    case kJSTypeNumber: {
        double number = JSValueToNumber(context, value, nullptr);
        constexpr double exactLimit = 9007199254740992.0; // 2^53
        // -0 stays a double: as an integer it would lose its sign.
        bool isNegativeZero = number == 0 && std::signbit(number);
        // Example: 3 becomes unsigned 3 and -3 becomes signed -3, while 2.5, 2^53+2, NaN and the
        // infinities stay doubles.
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) <= exactLimit && !isNegativeZero) {
            if (number >= 0)
                return ScriptValue(static_cast<unsigned long long>(number));
            return ScriptValue(static_cast<long long>(number));
        }
        return ScriptValue(number);
    }
    case kJSTypeString: {
        JSStringRef string = JSValueToStringCopy(context, value, nullptr);
        std::string text = toStdString(string);
        JSStringRelease(string);
        return ScriptValue(std::move(text));
    }
    case kJSTypeSymbol:
        error = "a symbol cannot be passed to native code";
        return std::nullopt;
    case kJSTypeObject:
        break;
    default:
        error = "a value of an unknown kind cannot be passed to native code";
        return std::nullopt;
    }

    // Only containers are checked, so a leaf still converts at any depth. With the top-level value
    // at depth 0, a container at depth 64 is refused.
    if (depth >= maximumDepth) {
        error = "the value is nested too deeply, or refers to itself";
        return std::nullopt;
    }
    JSObjectRef object = JSValueToObject(context, value, nullptr);
    if (JSObjectIsFunction(context, object)) {
        error = "a function cannot be passed to native code";
        return std::nullopt;
    }
    // Elements are read by index up to length, so holes become null and non-index properties of
    // the array are dropped.
    if (JSValueIsArray(context, value)) {
        JSStringHolder lengthName("length");
        // NaN fails the !(length >= 0) test below. A length above what the budget has left is
        // refused before any element is read, for example 10 elements with 5 units left.
        double length = JSValueToNumber(context, JSObjectGetProperty(context, object, lengthName.get(), nullptr), nullptr);
        // Checked before anything is read: a sparse array may claim 2^32-1 elements.
        if (!(length >= 0) || length > static_cast<double>(budget.left)) {
            error = tooLargeMessage();
            return std::nullopt;
        }
        ScriptValue::Array array;
        // The budget check above bounds this reservation, so a claimed length cannot force a huge
        // allocation.
        array.reserve(static_cast<std::size_t>(length));
        for (unsigned i = 0; i < static_cast<unsigned>(length); ++i) {
            JSValueRef exception = nullptr;
            JSValueRef element = JSObjectGetPropertyAtIndex(context, object, i, &exception);
            if (exception) {
                error = "reading element " + std::to_string(i) + " threw";
                return std::nullopt;
            }
            auto converted = convert(context, element, error, path, depth + 1, budget);
            if (!converted) {
                // The path is built from the inside out: each level puts its own index or key in
                // front as the failure unwinds, so .items then [3] reads .items[3].
                path.insert(path.begin(), "[" + std::to_string(i) + "]");
                return std::nullopt;
            }
            array.push_back(std::move(*converted));
        }
        return ScriptValue(std::move(array));
    }
    ScriptValue::Dictionary dictionary;
    JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(context, object);
    size_t count = JSPropertyNameArrayGetCount(names);
    // Every property costs at least one unit, so an object with more names than units left is
    // refused before any property is read.
    if (count > budget.left) {
        error = tooLargeMessage();
        JSPropertyNameArrayRelease(names);
        return std::nullopt;
    }
    for (size_t i = 0; i < count; ++i) {
        JSStringRef name = JSPropertyNameArrayGetNameAtIndex(names, i);
        JSValueRef exception = nullptr;
        JSValueRef property = JSObjectGetProperty(context, object, name, &exception);
        // A getter that throws stops the whole conversion; only the property's name is kept in the
        // error, not the exception.
        if (exception) {
            error = "reading property \"" + toStdString(name) + "\" threw";
            JSPropertyNameArrayRelease(names);
            return std::nullopt;
        }
        if (JSValueIsUndefined(context, property))
            continue;
        auto converted = convert(context, property, error, path, depth + 1, budget);
        if (!converted) {
            path.insert(path.begin(), "." + toStdString(name));
            JSPropertyNameArrayRelease(names);
            return std::nullopt;
        }
        dictionary.insert_or_assign(toStdString(name), std::move(*converted));
    }
    JSPropertyNameArrayRelease(names);
    return ScriptValue(std::move(dictionary));
}

} // namespace

// Goes through UTF-16 so the exact text, NUL bytes included, reaches the engine;
// JSStringCreateWithUTF8CString would stop at the first NUL.
JSStringRef createJSString(const std::string& utf8)
{
    auto units = foundation::utf16FromUTF8(utf8);
    static_assert(sizeof(JSChar) == sizeof(char16_t));
    return JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(units.data()), units.size());
}

JSValueRef toJSValue(JSContextRef context, const ScriptValue& value)
{
    switch (value.type()) {
    case ScriptValue::Type::Null:
        return JSValueMakeNull(context);
    case ScriptValue::Type::Boolean:
        return JSValueMakeBoolean(context, value.asBoolean());
    case ScriptValue::Type::UnsignedInteger:
    case ScriptValue::Type::Integer:
    case ScriptValue::Type::Double:
        // All three numeric kinds become one JS number through asDouble.
        return JSValueMakeNumber(context, value.asDouble());
    case ScriptValue::Type::String: {
        JSStringRef string = createJSString(value.asString());
        JSValueRef result = JSValueMakeString(context, string);
        JSStringRelease(string);
        return result;
    }
    case ScriptValue::Type::Array: {
        // Elements go in one by one: values held only in heap memory are not
        // seen by the collector, values on the stack are.
        JSObjectRef array = JSObjectMakeArray(context, 0, nullptr, nullptr);
        unsigned index = 0;
        for (auto& element : value.asArray())
            JSObjectSetPropertyAtIndex(context, array, index++, toJSValue(context, element), nullptr);
        return array;
    }
    case ScriptValue::Type::Dictionary: {
        JSObjectRef object = JSObjectMake(context, nullptr, nullptr);
        for (auto& [key, element] : value.asDictionary()) {
            JSStringRef name = createJSString(key);
            // Keys also go through createJSString, so a key holding a NUL is kept whole.
            JSObjectSetProperty(context, object, name, toJSValue(context, element), kJSPropertyAttributeNone, nullptr);
            JSStringRelease(name);
        }
        return object;
    }
    }
    // Reached only for a type the switch does not list.
    return JSValueMakeUndefined(context);
}

std::optional<ScriptValue> fromJSValue(JSContextRef context, JSValueRef value, std::string& error)
{
    // A fresh path and budget for each call, so the value limit applies to each argument on its
    // own.
    std::vector<std::string> path;
    Budget budget;
    auto result = convert(context, value, error, path, 0, budget);
    if (!result && !path.empty()) {
        // A cycle makes a long path: its start says enough.
        constexpr size_t shown = 6;
        std::string where;
        // Example: an object whose self property refers back to it fails at the depth limit with a
        // long path. Only the first six entries are joined, giving " (at
        // .self.self.self.self.self.self...)".
        for (size_t i = 0; i < path.size() && i < shown; ++i)
            where += path[i];
        if (path.size() > shown)
            where += "...";
        error += " (at " + where + ")";
    }
    return result;
}

} // namespace vrax::script
