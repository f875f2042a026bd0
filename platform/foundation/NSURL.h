#pragma once

#include "NSObject.h"

#include <optional>
#include <string>

// An immutable URL. File URLs are made from absolute paths and percent-encode
// every byte of the path outside the unreserved set and '/'.
class NSURL : public NSObject {
public:
    // A file URL for the path ("file:///a%20b/c.jpg"). A relative path is made
    // absolute against the current directory, as the platform does.
    static std::shared_ptr<NSURL> fileURLWithPath(const std::string& path);
    // Any URL text with a scheme; nullptr for text that is not a URL.
    static std::shared_ptr<NSURL> URLWithString(const std::string& text);

    explicit NSURL(std::string absolute, std::optional<std::string> filePath = std::nullopt);

    const std::string& absoluteString() const { return m_absolute; }
    bool isFileURL() const { return m_filePath.has_value(); }
    // The decoded path of a file URL; empty for other URLs.
    std::string path() const { return m_filePath.value_or(std::string()); }
    std::string scheme() const;

    bool isEqual(const NSURL& other) const { return m_absolute == other.m_absolute; }

private:
    std::string m_absolute;
    std::optional<std::string> m_filePath;
};

namespace vrax::foundation {
// Percent-encodes the bytes of a path for a file URL.
std::string percentEncodePath(const std::string& path);
std::string percentDecode(const std::string& text);
}
