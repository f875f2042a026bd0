/*
 * Keeps one process-wide main bundle behind a mutex and turns resource names into file URLs inside
 * a bundle's folder. setMainBundlePath replaces the shared bundle, and mainBundle falls back to
 * the current directory when nothing was set.
 */
#include "NSBundle.h"

#include <filesystem>
#include <mutex>

namespace {
std::mutex g_lock;
std::shared_ptr<NSBundle> g_mainBundle;
}

namespace vrax::foundation {
void setMainBundlePath(const std::string& resourcePath)
{
    std::lock_guard guard(g_lock);
    g_mainBundle = std::make_shared<NSBundle>(resourcePath);
}
}

void NSBundle::setMainBundlePathForTesting(const std::string& resourcePath)
{
    vrax::foundation::setMainBundlePath(resourcePath);
}

std::shared_ptr<NSBundle> NSBundle::mainBundle()
{
    std::lock_guard guard(g_lock);
    // The fallback bundle is stored, so every later call returns it until setMainBundlePath
    // replaces it.
    if (!g_mainBundle)
        g_mainBundle = std::make_shared<NSBundle>(std::filesystem::current_path().string());
    return g_mainBundle;
}

std::shared_ptr<NSURL> NSBundle::URLForResource_withExtension(const std::string& name, const std::string& extension) const
{
    // With an empty extension the name is used as it is: ("icon", "png") gives "icon.png" and
    // ("README", "") gives "README".
    std::string file = extension.empty() ? name : name + "." + extension;
    // A resource name is a name, not a path: nothing outside the bundle folder.
    if (file.empty() || file.find('/') != std::string::npos || file == "." || file == "..")
        return nullptr;
    std::filesystem::path path = std::filesystem::path(m_resourcePath) / file;
    std::error_code ec;
    // A folder or a missing file answers nullptr, and `ec` keeps filesystem errors from throwing.
    if (!std::filesystem::is_regular_file(path, ec))
        return nullptr;
    return NSURL::fileURLWithPath(std::filesystem::absolute(path, ec).string());
}
