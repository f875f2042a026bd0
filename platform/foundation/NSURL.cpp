#include "NSURL.h"

#include "Hex.h"

#include <cctype>
#include <filesystem>

namespace vrax::foundation {

std::string percentEncodePath(const std::string& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (unsigned char c : path) {
        // ASCII only, whatever the locale: every byte of a UTF-8 sequence is escaped.
        bool isAlphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        bool keep = isAlphanumeric || c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == '!'
            || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ','
            || c == ';' || c == '=' || c == ':' || c == '@';
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // High nibble first, then low: a space (0x20) becomes "%20".
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

std::string percentDecode(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        int high = -1, low = -1;
        // A '%' counts only with two characters after it; malformed escapes such as "%G1" or a
        // trailing "%4" are copied literally.
        if (text[i] == '%' && i + 2 < text.size()) {
            high = hexDigitValue(text[i + 1]);
            low = hexDigitValue(text[i + 2]);
        }
        if (high >= 0 && low >= 0) {
            // Example: "a%2Fb" decodes to "a/b".
            out.push_back(static_cast<char>(high << 4 | low));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

} // namespace vrax::foundation

NSURL::NSURL(std::string absolute, std::optional<std::string> filePath)
    : m_absolute(std::move(absolute))
    , m_filePath(std::move(filePath))
{
}

std::shared_ptr<NSURL> NSURL::fileURLWithPath(const std::string& path)
{
    std::string absolute = path;
    if (absolute.empty() || absolute.front() != '/')
        absolute = (std::filesystem::current_path() / path).string();
    return std::make_shared<NSURL>("file://" + vrax::foundation::percentEncodePath(absolute), absolute);
}

std::shared_ptr<NSURL> NSURL::URLWithString(const std::string& text)
{
    // The scheme is the text before the first ':'. It must start with a letter and hold only
    // letters, digits, '+', '-' and '.'.
    auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return nullptr;
    for (size_t i = 0; i < colon; ++i) {
        unsigned char c = text[i];
        if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.'))
            return nullptr;
    }
    for (unsigned char c : text) {
        // A space, a control byte or any non-ASCII byte rejects the whole text, so callers must
        // encode these first.
        if (c <= 0x20 || c >= 0x7F)
            return nullptr;
    }
    if (text.rfind("file://", 0) == 0)
        return std::make_shared<NSURL>(text, vrax::foundation::percentDecode(text.substr(7)));
    return std::make_shared<NSURL>(text);
}

std::string NSURL::scheme() const
{
    return m_absolute.substr(0, m_absolute.find(':'));
}
