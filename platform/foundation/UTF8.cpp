/*
 * Converts text between UTF-8 and UTF-16 and never fails: malformed input becomes U+FFFD.
 * utf16FromUTF8 decodes one sequence at a time, checking the lead byte, the continuation bytes,
 * the range and overlong forms, and hands each code point to appendUTF16. utf8FromUTF16 pairs
 * surrogates before encoding each code point in one to four bytes.
 */
#include "UTF8.h"

namespace vrax::foundation {

namespace {

// A code point above U+FFFF becomes a surrogate pair. For example, U+1F600 minus 0x10000 is
// 0xF600; its top ten bits, 0x3D, give D83D and its low ten bits, 0x200, give DE00.
void appendUTF16(std::u16string& units, char32_t codePoint)
{
    if (codePoint < 0x10000) {
        units.push_back(static_cast<char16_t>(codePoint));
        return;
    }
    codePoint -= 0x10000;
    units.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
    units.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
}

} // namespace

std::u16string utf16FromUTF8(std::string_view utf8, std::optional<size_t>* firstInvalid)
{
    std::u16string units;
    // Each byte yields at most one unit, and a four-byte sequence yields two, so the byte count is
    // an upper bound.
    units.reserve(utf8.size());
    if (firstInvalid)
        firstInvalid->reset();
    auto byte = [&](size_t i) { return static_cast<unsigned char>(utf8[i]); };
    for (size_t i = 0; i < utf8.size();) {
        unsigned char lead = byte(i);
        // Lead bytes 0xxxxxxx, 110xxxxx, 1110xxxx and 11110xxx give lengths 1 to 4. A stray
        // continuation byte, or any byte from 0xF8 to 0xFF, gives 0, which is invalid.
        int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t codePoint = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool valid = length > 0 && i + length <= utf8.size();
        for (int k = 1; valid && k < length; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80)
                valid = false;
            else
                codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
        }
        // Indexed by length, this holds the least code point each length may carry. So an overlong
        // form such as C0 80, which decodes to 0, is rejected.
        static constexpr char32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (valid && (codePoint < smallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)))
            valid = false;
        // Only the bad lead byte is consumed, so the bytes after it are judged again one by one. A
        // truncated E2 82 at the end yields two U+FFFD units.
        if (!valid) {
            if (firstInvalid && !*firstInvalid)
                *firstInvalid = i;
            units.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        appendUTF16(units, codePoint);
        i += length;
    }
    return units;
}

std::string utf8FromUTF16(std::u16string_view units)
{
    std::string text;
    text.reserve(units.size());
    auto append = [&text](char32_t codePoint) {
        if (codePoint < 0x80) {
            text.push_back(static_cast<char>(codePoint));
        } else if (codePoint < 0x800) {
            text.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
            text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        } else if (codePoint < 0x10000) {
            text.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
            text.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        } else {
            text.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
            text.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        }
    };
    auto isLead = [](char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
    auto isTrail = [](char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t unit = units[i];
        // A lead followed by a trail is combined: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600. A lead at the end, a lead before a non-trail, or a lone trail each becomes
        // U+FFFD.
        if (isLead(unit) && i + 1 < units.size() && isTrail(units[i + 1])) {
            append(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (isLead(unit) || isTrail(unit)) {
            append(0xFFFD);
        } else {
            append(unit);
        }
    }
    return text;
}

} // namespace vrax::foundation
