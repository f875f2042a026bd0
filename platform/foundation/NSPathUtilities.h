#pragma once

#include <string>

// The app's temporary folder, with a trailing '/', as the platform gives it.
// The device chooses the folder at start-up.
std::string NSTemporaryDirectory();

// Appends one path component, with exactly one '/' between.
std::string stringByAppendingPathComponent(const std::string& path, const std::string& component);

namespace vrax::foundation {
void setTemporaryDirectory(const std::string& path);
// The app's persistent data folder (its "Library"), chosen by the device.
std::string dataDirectory();
void setDataDirectory(const std::string& path);
}
