#pragma once

// Reads an exported method's signature text, e.g.
// "launchImageLibrary:(NSDictionary *)options resolver:(ResolveCallback)resolve rejecter:(RejectCallback)reject".

#include "ScriptModule.h"

#include <string>
#include <variant>
#include <vector>

namespace vrax::script {

// Integer: NSInteger; UnsignedInteger: NSUInteger; Int: int.
enum class ArgumentType { Dictionary, Array, String, NumberObject, Any, Boolean, Double, Integer, UnsignedInteger, Int, Resolve, Reject };

struct MethodSignature {
    std::string selector;   // "launchImageLibrary:resolver:rejecter:"
    std::string scriptName; // "launchImageLibrary"
    std::vector<ArgumentType> arguments;
    // Ends in ResolveCallback, RejectCallback: scripts pass the others and get a promise.
    bool isPromise = false;
    // The arguments scripts pass.
    std::size_t scriptArgumentCount() const { return arguments.size() - (isPromise ? 2 : 0); }
};

// The signature, or why the record cannot be read. `scriptName` may be null
// or empty: then the text before the first colon, trimmed.
std::variant<MethodSignature, std::string> parseMethodSignature(const char* scriptName, const char* signature);

// Whether the member function's parameters fit the signature; an error otherwise.
std::string checkInvoker(const MethodSignature&, const MethodInvoker&, bool isSynchronous);

// The whole numbers an integer type of a signature holds; for other types,
// every number.
IntegerRange integerRange(ArgumentType);

// How the type is written in a signature ("NSDictionary *").
const char* argumentTypeName(ArgumentType);
// What a script must pass for it ("a dictionary or null").
const char* argumentTypeExpectation(ArgumentType);

} // namespace vrax::script
