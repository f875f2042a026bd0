#include "ScriptModule.h"

#include <mutex>

namespace vrax::script {

namespace {

struct Registry {
    std::mutex lock;
    std::vector<ModuleClass> classes;
};

// Reached from static initialisers before main and possibly during exit, so it
// is made on first use and never destroyed.
Registry& registry()
{
    static auto* instance = new Registry;
    return *instance;
}

} // namespace

void registerModuleClass(ModuleClass moduleClass)
{
    auto& r = registry();
    std::lock_guard guard(r.lock);
    r.classes.push_back(std::move(moduleClass));
}

std::vector<ModuleClass> registeredModuleClasses()
{
    auto& r = registry();
    std::lock_guard guard(r.lock);
    return r.classes;
}

} // namespace vrax::script
