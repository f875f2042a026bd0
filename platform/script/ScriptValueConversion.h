#pragma once

// Script values across the boundary, both ways. Script thread only.
//
// To scripts: null, booleans as true/false, every numeric kind as a number,
// strings as UTF-8 text unchanged (invalid bytes become U+FFFD), arrays and
// dictionaries as arrays and plain objects.
// From scripts: undefined and null as null, booleans, whole numbers within
// 2^53 as unsigned (zero and above) or signed integers, other numbers as
// doubles, strings, arrays, and other objects as dictionaries of their
// enumerable properties (properties holding undefined left out).
// -0 stays a double. Functions and symbols cannot cross, nor cycles, nor
// values holding more than 100000 values in all (counting a shared part each
// time it is referred to), nor arrays longer than that.

#include "platform/foundation/ScriptValue.h"

#include <JavaScriptCore/JavaScript.h>

#include <optional>
#include <string>

namespace vrax::script {

JSValueRef toJSValue(JSContextRef, const ScriptValue&);
// A JS string with exactly this UTF-8 text; the caller releases it.
JSStringRef createJSString(const std::string& utf8);

// The value, or nullopt with `error` saying why it cannot cross.
std::optional<ScriptValue> fromJSValue(JSContextRef, JSValueRef, std::string& error);

} // namespace vrax::script
