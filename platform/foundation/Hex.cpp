/*
 * Converts between bytes and hexadecimal text, two digits per byte with the high nibble first,
 * accepting either letter case when parsing.
 */
#include "Hex.h"

namespace vrax::foundation {

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::vector<std::uint8_t>> bytesFromHex(std::string_view text)
{
    // Odd length fails at once. Empty text gives an empty vector, not nullopt.
    if (text.size() % 2)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = hexDigitValue(text[i]), low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // For "A5": high is 10 and low is 5, giving 10 << 4 | 5 = 165.
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

std::string hexFromBytes(const std::uint8_t* bytes, size_t count, HexCase letterCase)
{
    // The case only chooses between the letters a-f and A-F; the digits 0-9 are the same either
    // way.
    const char* digits = letterCase == HexCase::Lower ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0xF]);
    }
    return text;
}

} // namespace vrax::foundation
