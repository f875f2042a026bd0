#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vrax::foundation {

// UTF-16 code units for UTF-8 text. Every byte that does not begin a
// well-formed sequence (overlong forms, surrogates and values beyond Unicode
// included) stands for U+FFFD; `firstInvalid`, when given, gets the offset of
// the first such byte, or nothing for well-formed text.
std::u16string utf16FromUTF8(std::string_view utf8, std::optional<size_t>* firstInvalid = nullptr);

// UTF-8 text for UTF-16 code units; an unpaired surrogate stands for U+FFFD
// (JS strings may hold them) and the rest of the text is kept.
std::string utf8FromUTF16(std::u16string_view units);

} // namespace vrax::foundation
