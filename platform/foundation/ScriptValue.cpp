/*
 * Converts ScriptValue trees to and from JSON text with nlohmann::json and provides the value's
 * accessors. fromJSON parses the text and then maps each JSON kind to the matching storage,
 * recursively, turning library errors into ScriptValue::ParseError. toJSON maps back and writes
 * compact text. Reading from a dictionary treats a non-dictionary as empty, while set first turns
 * a null value into a dictionary.
 */
#include "ScriptValue.h"

#include <nlohmann/json.hpp>

namespace {

ScriptValue fromJson(const nlohmann::json& j)
{
    switch (j.type()) {
    case nlohmann::json::value_t::null:
        return {};
    case nlohmann::json::value_t::boolean:
        return j.get<bool>();
    // The parser gives non-negative integers as number_unsigned, so 5 becomes UnsignedInteger and
    // -5 becomes Integer.
    case nlohmann::json::value_t::number_unsigned:
        return j.get<std::uint64_t>();
    case nlohmann::json::value_t::number_integer:
        return static_cast<long long>(j.get<std::int64_t>());
    case nlohmann::json::value_t::number_float:
        return j.get<double>();
    case nlohmann::json::value_t::string:
        return j.get<std::string>();
    case nlohmann::json::value_t::array: {
        ScriptValue::Array a;
        a.reserve(j.size());
        for (auto& e : j)
            a.push_back(fromJson(e));
        return a;
    }
    case nlohmann::json::value_t::object: {
        ScriptValue::Dictionary d;
        for (auto it = j.begin(); it != j.end(); ++it)
            d.emplace(it.key(), fromJson(it.value()));
        return d;
    }
    // Any other kind, such as binary, is rejected.
    default:
        throw ScriptValue::ParseError("unsupported JSON value");
    }
}

nlohmann::json toJson(const ScriptValue& v)
{
    switch (v.type()) {
    case ScriptValue::Type::Null:
        return nullptr;
    case ScriptValue::Type::Boolean:
        return v.asBoolean();
    case ScriptValue::Type::UnsignedInteger:
        return v.asUnsignedInteger();
    case ScriptValue::Type::Integer:
        return v.asInteger();
    case ScriptValue::Type::Double:
        return v.asDouble();
    case ScriptValue::Type::String:
        return v.asString();
    case ScriptValue::Type::Array: {
        auto a = nlohmann::json::array();
        for (auto& e : v.asArray())
            a.push_back(toJson(e));
        return a;
    }
    case ScriptValue::Type::Dictionary: {
        auto o = nlohmann::json::object();
        // A default nlohmann::json object keeps its keys sorted, so toJSON writes them in key
        // order.
        for (auto& [k, e] : v.asDictionary())
            o[k] = toJson(e);
        return o;
    }
    }
    // Used only for a Type value outside the listed ones.
    return nullptr;
}

} // namespace

ScriptValue ScriptValue::dictionary(std::initializer_list<std::pair<const std::string, ScriptValue>> entries)
{
    return Dictionary(entries.begin(), entries.end());
}

ScriptValue ScriptValue::array(std::initializer_list<ScriptValue> elements)
{
    return Array(elements.begin(), elements.end());
}

bool ScriptValue::isNumber() const
{
    auto t = type();
    return t == Type::UnsignedInteger || t == Type::Integer || t == Type::Double;
}

double ScriptValue::asDouble() const
{
    switch (type()) {
    case Type::UnsignedInteger:
        // Both integer kinds widen to double, so asDouble answers for every number kind; values
        // above 2^53 may lose precision.
        return static_cast<double>(asUnsignedInteger());
    case Type::Integer:
        return static_cast<double>(asInteger());
    default:
        return std::get<double>(m_storage);
    }
}

const ScriptValue* ScriptValue::find(std::string_view key) const
{
    if (!isDictionary())
        return nullptr;
    auto& d = asDictionary();
    auto it = d.find(key);
    return it == d.end() ? nullptr : &it->second;
}

const ScriptValue& ScriptValue::operator[](std::string_view key) const
{
    // A missing key or a non-dictionary reads as one shared static null, so lookups chain:
    // v["a"]["b"] is null when "a" is missing.
    static const ScriptValue null;
    auto* v = find(key);
    return v ? *v : null;
}

void ScriptValue::set(std::string key, ScriptValue value)
{
    // A null value becomes an empty dictionary before the insert, and an existing key is
    // overwritten.
    if (isNull())
        m_storage = Dictionary {};
    asDictionary().insert_or_assign(std::move(key), std::move(value));
}

const char* ScriptValue::typeName(Type t)
{
    switch (t) {
    case Type::Null: return "null";
    case Type::Boolean: return "boolean";
    case Type::UnsignedInteger: return "unsigned integer";
    case Type::Integer: return "integer";
    case Type::Double: return "number";
    case Type::String: return "string";
    case Type::Array: return "array";
    case Type::Dictionary: return "dictionary";
    }
    return "?";
}

ScriptValue ScriptValue::fromJSON(std::string_view text)
{
    try {
        return fromJson(nlohmann::json::parse(text));
    } catch (const nlohmann::json::exception& e) {
        // Parse and type errors from the library surface as ParseError with the library's message.
        throw ParseError(e.what());
    }
}

std::string ScriptValue::toJSON() const
{
    // Invalid UTF-8 in a string is replaced rather than aborting a trace line.
    return toJson(*this).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
