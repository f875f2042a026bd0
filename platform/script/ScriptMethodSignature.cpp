/*
 * Turns an exported method's signature text into a MethodSignature and checks that the member
 * function bound to it fits. parseMethodSignature walks the text one "keyword:(type)name" piece at
 * a time, looks each type up in typeNames once blanks are removed, then requires any promise
 * callbacks to be the last two arguments. checkInvoker then compares each argument's ParameterKind
 * with what the invoker's C++ parameters are. The name and expectation helpers give readable text
 * for messages, and integerRange gives the whole-number bounds for integer types. No state is kept
 * between calls.
 */
#include "ScriptMethodSignature.h"

#include <cctype>
#include <cstdint>
#include <optional>

namespace vrax::script {

namespace {

// Compared against the type text with every blank removed, so "NSDictionary *" and "NSDictionary*"
// both match, while "unsigned int" becomes "unsignedint" and matches nothing.
struct TypeName {
    const char* text; // without blanks
    ArgumentType type;
};

// Several spellings share one ArgumentType, such as BOOL and bool, or double, float and CGFloat.
// The lookup is linear and the first match wins.
constexpr TypeName typeNames[] = {
    { "NSDictionary*", ArgumentType::Dictionary },
    { "NSArray*", ArgumentType::Array },
    { "NSString*", ArgumentType::String },
    { "NSNumber*", ArgumentType::NumberObject },
    { "id", ArgumentType::Any },
    { "BOOL", ArgumentType::Boolean },
    { "bool", ArgumentType::Boolean },
    { "double", ArgumentType::Double },
    { "float", ArgumentType::Double },
    { "CGFloat", ArgumentType::Double },
    { "NSInteger", ArgumentType::Integer },
    { "NSUInteger", ArgumentType::UnsignedInteger },
    { "int", ArgumentType::Int },
    { "ResolveCallback", ArgumentType::Resolve },
    { "RejectCallback", ArgumentType::Reject },
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isIdentifierCharacter(char c)
{
    // The cast to unsigned char is needed because std::isalnum has undefined behaviour for
    // negative char values.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

std::string trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::optional<ArgumentType> typeFromText(const std::string& text)
{
    // Blanks inside the text are dropped too, so "NS String *" also reads as "NSString*".
    std::string compact;
    for (char c : text) {
        if (!isBlank(c))
            compact.push_back(c);
    }
    for (auto& entry : typeNames) {
        if (compact == entry.text)
            return entry.type;
    }
    return std::nullopt;
}

// The object types map to ScriptValue rather than a C++ number, since their expectations allow
// null; the return after the switch is reached only for a value outside the enumerators.
ParameterKind parameterKindFor(ArgumentType type)
{
    switch (type) {
    case ArgumentType::Dictionary:
    case ArgumentType::Array:
    case ArgumentType::String:
    case ArgumentType::NumberObject:
    case ArgumentType::Any:
        return ParameterKind::Value;
    case ArgumentType::Boolean:
        return ParameterKind::Boolean;
    case ArgumentType::Double:
        return ParameterKind::Number;
    case ArgumentType::Integer:
    case ArgumentType::UnsignedInteger:
    case ArgumentType::Int:
        return ParameterKind::Integer;
    case ArgumentType::Resolve:
        return ParameterKind::Resolve;
    case ArgumentType::Reject:
        return ParameterKind::Reject;
    }
    return ParameterKind::Value;
}

// Used only in checkInvoker's messages, where it names what the member function takes.
const char* parameterKindName(ParameterKind kind)
{
    switch (kind) {
    case ParameterKind::Value: return "ScriptValue";
    case ParameterKind::Boolean: return "bool";
    case ParameterKind::Number: return "double";
    case ParameterKind::Integer: return "an integer";
    case ParameterKind::Resolve: return "ResolveCallback";
    case ParameterKind::Reject: return "RejectCallback";
    }
    return "?";
}

} // namespace

const char* argumentTypeName(ArgumentType type)
{
    switch (type) {
    case ArgumentType::Dictionary: return "NSDictionary *";
    case ArgumentType::Array: return "NSArray *";
    case ArgumentType::String: return "NSString *";
    case ArgumentType::NumberObject: return "NSNumber *";
    case ArgumentType::Any: return "id";
    case ArgumentType::Boolean: return "BOOL";
    case ArgumentType::Double: return "double";
    case ArgumentType::Integer: return "NSInteger";
    case ArgumentType::UnsignedInteger: return "NSUInteger";
    case ArgumentType::Int: return "int";
    case ArgumentType::Resolve: return "ResolveCallback";
    case ArgumentType::Reject: return "RejectCallback";
    }
    return "?";
}

const char* argumentTypeExpectation(ArgumentType type)
{
    switch (type) {
    case ArgumentType::Dictionary: return "an object or null";
    case ArgumentType::Array: return "an array or null";
    case ArgumentType::String: return "a string or null";
    case ArgumentType::NumberObject: return "a number or null";
    case ArgumentType::Any: return "a value that is not a function";
    case ArgumentType::Boolean: return "a boolean";
    case ArgumentType::Double: return "a number";
    case ArgumentType::Integer:
    case ArgumentType::Int: return "a whole number";
    case ArgumentType::UnsignedInteger: return "a whole number, zero or more";
    case ArgumentType::Resolve:
    case ArgumentType::Reject: return "nothing (the host passes it)";
    }
    return "?";
}

IntegerRange integerRange(ArgumentType type)
{
    switch (type) {
    case ArgumentType::Integer: return parameterRange<std::int64_t>();
    // parameterRange accepts only signed types, so the bounds are written out; the end is
    // exclusive, and 2^64 is exact as a double, as IntegerRange requires.
    case ArgumentType::UnsignedInteger: return { 0, 18446744073709551616.0 }; // 2^64
    case ArgumentType::Int: return parameterRange<std::int32_t>();
    // Types that are not integers accept every number, from minus infinity up to infinity.
    default: return parameterRange<double>();
    }
}

std::variant<MethodSignature, std::string> parseMethodSignature(const char* scriptName, const char* signatureText)
{
    if (!signatureText)
        return std::string("the record has no signature text");
    // Every error message quotes this trimmed copy rather than the raw text.
    std::string text = trimmed(signatureText);
    auto firstColon = text.find(':');
    if (firstColon == std::string::npos)
        return "the signature \"" + text + "\" has no colon";

    MethodSignature signature;
    // With a null or blank scriptName, "greet:(NSString *)name resolver:..." gives "greet".
    signature.scriptName = scriptName ? trimmed(scriptName) : std::string();
    if (signature.scriptName.empty())
        signature.scriptName = trimmed(std::string_view(text).substr(0, firstColon));
    if (signature.scriptName.empty())
        return "the signature \"" + text + "\" gives no method name before its first colon";

    size_t at = 0;
    auto skipBlanks = [&] {
        while (at < text.size() && isBlank(text[at]))
            ++at;
    };
    // Each pass reads one keyword, a colon, a parenthesised type and an argument name. The keyword
    // may be empty, so "doIt:(id)a :(id)b" gives the selector "doIt::".
    while (at < text.size()) {
        size_t keywordStart = at;
        while (at < text.size() && isIdentifierCharacter(text[at]))
            ++at;
        std::string keyword = text.substr(keywordStart, at - keywordStart);
        skipBlanks();
        if (at >= text.size() || text[at] != ':')
            return "the signature \"" + text + "\" cannot be read at \"" + text.substr(keywordStart) + "\": a keyword and a colon expected";
        ++at;
        signature.selector += keyword + ":";
        skipBlanks();
        if (at >= text.size() || text[at] != '(')
            return "the signature \"" + text + "\" gives no argument type after \"" + keyword + ":\"";
        // This is the first ')' after the '('. Nested parentheses would close early and then fail
        // the type lookup.
        auto close = text.find(')', at);
        if (close == std::string::npos)
            return "the signature \"" + text + "\" has an unclosed argument type after \"" + keyword + ":\"";
        std::string typeText = trimmed(std::string_view(text).substr(at + 1, close - at - 1));
        auto type = typeFromText(typeText);
        if (!type)
            return "the signature \"" + text + "\" has the unknown argument type \"" + typeText + "\"";
        signature.arguments.push_back(*type);
        at = close + 1;
        skipBlanks();
        size_t nameStart = at;
        while (at < text.size() && isIdentifierCharacter(text[at]))
            ++at;
        // The argument name must be present, but it is not stored anywhere.
        if (at == nameStart)
            return "the signature \"" + text + "\" gives no argument name after \"(" + typeText + ")\"";
        skipBlanks();
    }

    // A Resolve must sit at count-2 and a Reject at count-1, and the pair must then be complete.
    // For example, (id, Reject) fails because count-2 holds Any, and (Resolve, Reject, id) fails
    // because that Resolve is not at count-2.
    size_t count = signature.arguments.size();
    for (size_t i = 0; i < count; ++i) {
        auto type = signature.arguments[i];
        bool isCallback = type == ArgumentType::Resolve || type == ArgumentType::Reject;
        if (!isCallback)
            continue;
        bool inPlace = count >= 2 && ((i == count - 2 && type == ArgumentType::Resolve) || (i == count - 1 && type == ArgumentType::Reject));
        if (!inPlace || signature.arguments[count - 2] != ArgumentType::Resolve || signature.arguments[count - 1] != ArgumentType::Reject)
            return "the signature \"" + text + "\" must end in a ResolveCallback and then a RejectCallback argument, and name them nowhere else";
    }
    // Reaching this line means a final Reject always has a Resolve just before it. A signature
    // with no callbacks, such as a single (id) argument, gets false.
    signature.isPromise = count >= 2 && signature.arguments[count - 1] == ArgumentType::Reject;
    return signature;
}

// The checks run in order: sync against promise, an unused return value, the argument count, then
// each kind by position. An empty string means the invoker fits.
std::string checkInvoker(const MethodSignature& signature, const MethodInvoker& invoker, bool isSynchronous)
{
    // A synchronous method answers its caller at once, so callbacks that settle a promise later
    // have no place.
    if (isSynchronous && signature.isPromise)
        return "a synchronous method cannot take promise callbacks";
    if (!isSynchronous && invoker.returnsValue)
        return "the member function answers a value, but the record is not synchronous, so nobody would get it";
    if (invoker.parameters.size() != signature.arguments.size()) {
        return "the signature has " + std::to_string(signature.arguments.size()) + " argument(s) but the member function takes "
            + std::to_string(invoker.parameters.size());
    }
    for (size_t i = 0; i < signature.arguments.size(); ++i) {
        auto expected = parameterKindFor(signature.arguments[i]);
        // For example, an NSInteger argument bound to a double parameter gives "argument 1 is
        // NSInteger in the signature, so the member function must take an integer, but it takes
        // double".
        if (invoker.parameters[i] != expected) {
            return "argument " + std::to_string(i + 1) + " is " + argumentTypeName(signature.arguments[i]) + " in the signature, so the member function must take "
                + parameterKindName(expected) + ", but it takes " + parameterKindName(invoker.parameters[i]);
        }
    }
    return {};
}

} // namespace vrax::script
