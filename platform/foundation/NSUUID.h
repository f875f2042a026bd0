#pragma once

// A universally unique identifier, made from its standard textual form:
// 32 hexadecimal digits in groups of 8-4-4-4-12 joined by '-', either case.

#include "NSObject.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class NSUUID : public NSObject {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // nullptr for any text that is not exactly the standard form.
    static std::shared_ptr<NSUUID> initWithUUIDString(std::string_view text);

    explicit NSUUID(const Bytes& bytes) : m_bytes(bytes) { }

    const Bytes& bytes() const { return m_bytes; }
    // The standard form in upper case, as the platform writes it.
    std::string UUIDString() const;

    bool isEqual(const NSUUID& other) const { return m_bytes == other.m_bytes; }

private:
    Bytes m_bytes;
};
