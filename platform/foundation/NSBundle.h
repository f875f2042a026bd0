#pragma once

#include "NSObject.h"
#include "NSURL.h"

#include <string>

// The app's bundle: a folder of resources. The device sets the main bundle's
// folder before the app starts.
class NSBundle : public NSObject {
public:
    static std::shared_ptr<NSBundle> mainBundle();
    static void setMainBundlePathForTesting(const std::string& resourcePath);

    explicit NSBundle(std::string resourcePath) : m_resourcePath(std::move(resourcePath)) { }

    const std::string& resourcePath() const { return m_resourcePath; }
    // The file URL of "<name>.<extension>" in the bundle; nullptr when it is missing.
    std::shared_ptr<NSURL> URLForResource_withExtension(const std::string& name, const std::string& extension) const;

private:
    std::string m_resourcePath;
};

namespace vrax::foundation {
// Called once by the device at start-up, before the app runs.
void setMainBundlePath(const std::string& resourcePath);
}
