#pragma once

// One value type for everything that crosses between native code and scripts:
// null, booleans, unsigned and signed integers, doubles, strings, arrays and
// dictionaries. A boolean stays a boolean and an unsigned integer stays an
// unsigned integer, so `true` never reaches a script as `1`.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

class ScriptValue {
public:
    using Array = std::vector<ScriptValue>;
    using Dictionary = std::map<std::string, ScriptValue, std::less<>>;

    enum class Type { Null, Boolean, UnsignedInteger, Integer, Double, String, Array, Dictionary };

    ScriptValue() = default;
    ScriptValue(std::nullptr_t) { }
    ScriptValue(bool b) : m_storage(b) { }
    ScriptValue(int i) : m_storage(static_cast<std::int64_t>(i)) { }
    ScriptValue(long i) : m_storage(static_cast<std::int64_t>(i)) { }
    ScriptValue(long long i) : m_storage(static_cast<std::int64_t>(i)) { }
    ScriptValue(unsigned u) : m_storage(static_cast<std::uint64_t>(u)) { }
    ScriptValue(unsigned long u) : m_storage(static_cast<std::uint64_t>(u)) { }
    ScriptValue(unsigned long long u) : m_storage(static_cast<std::uint64_t>(u)) { }
    ScriptValue(double d) : m_storage(d) { }
    ScriptValue(const char* s) : m_storage(std::string(s)) { }
    ScriptValue(std::string s) : m_storage(std::move(s)) { }
    ScriptValue(std::string_view s) : m_storage(std::string(s)) { }
    ScriptValue(Array a) : m_storage(std::move(a)) { }
    ScriptValue(Dictionary d) : m_storage(std::move(d)) { }

    // Builds a dictionary: ScriptValue::dictionary({{"url", "https://x"}}).
    static ScriptValue dictionary(std::initializer_list<std::pair<const std::string, ScriptValue>> entries = {});
    static ScriptValue array(std::initializer_list<ScriptValue> elements = {});

    Type type() const { return static_cast<Type>(m_storage.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBoolean() const { return type() == Type::Boolean; }
    bool isString() const { return type() == Type::String; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }
    // Any of the three numeric kinds.
    bool isNumber() const;

    bool asBoolean() const { return std::get<bool>(m_storage); }
    std::uint64_t asUnsignedInteger() const { return std::get<std::uint64_t>(m_storage); }
    std::int64_t asInteger() const { return std::get<std::int64_t>(m_storage); }
    // Any numeric kind, as a double.
    double asDouble() const;
    const std::string& asString() const { return std::get<std::string>(m_storage); }
    const Array& asArray() const { return std::get<Array>(m_storage); }
    Array& asArray() { return std::get<Array>(m_storage); }
    const Dictionary& asDictionary() const { return std::get<Dictionary>(m_storage); }
    Dictionary& asDictionary() { return std::get<Dictionary>(m_storage); }

    // Dictionary lookup that tells an absent key (nullptr) from a null value.
    // Answers nullptr when this is not a dictionary.
    const ScriptValue* find(std::string_view key) const;
    // Dictionary lookup where absent and null are alike: answers a null value for both.
    const ScriptValue& operator[](std::string_view key) const;
    // Sets a dictionary entry; a null value becomes an empty dictionary first.
    void set(std::string key, ScriptValue value);

    static const char* typeName(Type);

    bool operator==(const ScriptValue&) const = default;

    // JSON text. Whole numbers without a sign parse as unsigned integers, negative
    // ones as integers, the rest as doubles. Throws ScriptValue::ParseError.
    struct ParseError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    static ScriptValue fromJSON(std::string_view text);
    std::string toJSON() const;

private:
    std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Dictionary> m_storage;
};
