/*
 * Parses and prints the 36-character UUID text form. Parsing requires '-' at the four group breaks
 * and packs the other 32 hex digits two to a byte. Printing writes the sixteen bytes as upper-case
 * digits, with dashes before bytes 4, 6, 8 and 10.
 */
#include "NSUUID.h"

#include "Hex.h"

namespace {

bool isDashPosition(size_t i)
{
    return i == 8 || i == 13 || i == 18 || i == 23;
}

} // namespace

std::shared_ptr<NSUUID> NSUUID::initWithUUIDString(std::string_view text)
{
    if (text.size() != 36)
        return nullptr;
    Bytes bytes {};
    size_t digits = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (isDashPosition(i)) {
            if (text[i] != '-')
                return nullptr;
            continue;
        }
        int value = vrax::foundation::hexDigitValue(text[i]);
        if (value < 0)
            return nullptr;
        auto& byte = bytes[digits / 2];
        // Even digits set the high nibble and odd ones add the low nibble: "3f" gives 0x3F.
        byte = static_cast<std::uint8_t>(digits % 2 ? byte | value : value << 4);
        ++digits;
    }
    return std::make_shared<NSUUID>(bytes);
}

std::string NSUUID::UUIDString() const
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (size_t i = 0; i < m_bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(digits[m_bytes[i] >> 4]);
        text.push_back(digits[m_bytes[i] & 0xF]);
    }
    return text;
}
