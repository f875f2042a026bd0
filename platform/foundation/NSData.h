#pragma once

// An immutable run of bytes.

#include "NSObject.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class NSData : public NSObject {
public:
    NSData() = default;
    explicit NSData(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) { }

    // The whole file, or nullptr when it cannot be read.
    static std::shared_ptr<NSData> dataWithContentsOfFile(const std::string& path);

    const std::uint8_t* bytes() const { return m_bytes.data(); }
    std::size_t length() const { return m_bytes.size(); }

    // Writes the bytes to `path`, replacing what is there. Atomically: the bytes
    // go to a new file in the same folder, reach the disk, and that file is then
    // renamed over `path`, so a reader finds either the whole new file or what
    // was there before. Answers false on failure and leaves no partial file
    // behind (an atomic write leaves `path` as it was).
    bool writeToFile_atomically(const std::string& path, bool atomically) const;

private:
    std::vector<std::uint8_t> m_bytes;
};

namespace vrax::foundation {
// Told of every `writeToFile_atomically` once it has ended, on the writing
// thread: how the device traces the files the app writes. Empty: nobody.
struct FileWrite {
    std::string path;
    std::size_t bytes;
    bool atomically;
    bool succeeded;
};
void setFileWriteObserver(std::function<void(const FileWrite&)>);
}
