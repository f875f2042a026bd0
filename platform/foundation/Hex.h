#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vrax::foundation {

// The value of one hexadecimal digit in either letter case, or -1.
int hexDigitValue(char);
// Bytes from an even number of hexadecimal digits; nothing for other text.
std::optional<std::vector<std::uint8_t>> bytesFromHex(std::string_view);
// Two digits a byte, in byte order, in lower or upper case.
enum class HexCase { Lower, Upper };
std::string hexFromBytes(const std::uint8_t* bytes, size_t count, HexCase = HexCase::Lower);

} // namespace vrax::foundation
