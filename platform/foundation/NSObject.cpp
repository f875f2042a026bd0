/*
 * Holds a process-wide, mutex-guarded table from class names to factories, which
 * VRAX_REGISTER_CLASS fills and NSObjectFromClassName reads. It also demangles type names for
 * NSStringFromClass.
 */
#include "NSObject.h"

#include <cxxabi.h>
#include <map>
#include <mutex>

namespace {

struct ClassTable {
    std::mutex lock;
    std::map<std::string, std::function<std::shared_ptr<NSObject>()>> factories;
};

// Reached from static initialisers, so it is made on first use.
ClassTable& classTable()
{
    static ClassTable table;
    return table;
}

} // namespace

namespace vrax::foundation {

std::string demangledName(const std::type_info& info)
{
    int status = 0;
    // The buffer that __cxa_demangle allocates is freed; when demangling fails, the raw type_info
    // name is kept.
    char* name = abi::__cxa_demangle(info.name(), nullptr, nullptr, &status);
    std::string result = status == 0 && name ? name : info.name();
    std::free(name);
    return result;
}

void registerClass(const std::string& name, std::function<std::shared_ptr<NSObject>()> factory)
{
    auto& table = classTable();
    std::lock_guard guard(table.lock);
    // A second registration under the same name replaces the first.
    table.factories[name] = std::move(factory);
}

} // namespace vrax::foundation

std::shared_ptr<NSObject> NSObjectFromClassName(const std::string& className)
{
    auto& table = classTable();
    std::function<std::shared_ptr<NSObject>()> factory;
    {
        std::lock_guard guard(table.lock);
        auto it = table.factories.find(className);
        if (it == table.factories.end())
            return nullptr;
        factory = it->second;
    }
    // The factory is copied and run outside the lock, so a constructor may itself register or make
    // classes.
    return factory();
}
