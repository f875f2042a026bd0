/*
 * Keeps the device-chosen temporary and data folders in mutex-guarded globals and joins path
 * components. The temporary folder always ends in '/' and is the system one until
 * setTemporaryDirectory is called; the data folder is stored as given and stays empty until it is
 * set.
 */
#include "NSPathUtilities.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace {
std::mutex g_lock;
std::string g_temporaryDirectory;
std::string g_dataDirectory;

std::string withTrailingSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    return path;
}
}

std::string NSTemporaryDirectory()
{
    std::lock_guard guard(g_lock);
    if (g_temporaryDirectory.empty())
        return withTrailingSlash(std::filesystem::temp_directory_path().string());
    return g_temporaryDirectory;
}

std::string stringByAppendingPathComponent(const std::string& path, const std::string& component)
{
    if (path.empty())
        return component;
    std::string base = path;
    // Trailing slashes are dropped but a lone "/" is kept: ("a//", "b") gives "a/b", ("/", "b")
    // gives "/b", and ("", "b") gives "b".
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base == "/")
        return "/" + component;
    return base + "/" + component;
}

namespace vrax::foundation {

void setTemporaryDirectory(const std::string& path)
{
    std::lock_guard guard(g_lock);
    g_temporaryDirectory = withTrailingSlash(path);
}

std::string dataDirectory()
{
    std::lock_guard guard(g_lock);
    return g_dataDirectory;
}

void setDataDirectory(const std::string& path)
{
    std::lock_guard guard(g_lock);
    g_dataDirectory = path;
}

} // namespace vrax::foundation
