#include "PKPushRegistry.h"

#include "platform/trace/Trace.h"

#include <algorithm>
#include <mutex>

const PKPushType PKPushTypeVoIP = "PKPushTypeVoIP";

namespace {
// Never destroyed: a registry may go away during the process's exit.
std::mutex& g_lockRef()
{
    static auto* lock = new std::mutex;
    return *lock;
}
std::vector<std::weak_ptr<PKPushRegistry>>& registries()
{
    static auto* list = new std::vector<std::weak_ptr<PKPushRegistry>>;
    return *list;
}
}


std::shared_ptr<PKPushRegistry> PKPushRegistry::initWithQueue(std::shared_ptr<DispatchQueue> queue)
{
    std::shared_ptr<PKPushRegistry> registry(new PKPushRegistry(std::move(queue)));
    std::lock_guard guard(g_lockRef());
    registries().push_back(registry);
    return registry;
}

PKPushRegistry::~PKPushRegistry()
{
    std::lock_guard guard(g_lockRef());
    auto& list = registries();
    list.erase(std::remove_if(list.begin(), list.end(), [](auto& weak) { return weak.expired(); }), list.end());
}

void PKPushRegistry::setDesiredPushTypes(std::set<PKPushType> types)
{
    m_desiredPushTypes = std::move(types);
    ScriptValue::Array names;
    for (auto& type : m_desiredPushTypes)
        names.emplace_back(type);
    vrax::Trace::record("pushRegistry.register", ScriptValue::dictionary({ { "pushTypes", names }, { "queue", m_queue->label() } }));
}

std::vector<std::shared_ptr<PKPushRegistry>> PKPushRegistry::liveRegistries()
{
    std::lock_guard guard(g_lockRef());
    std::vector<std::shared_ptr<PKPushRegistry>> result;
    for (auto& weak : registries()) {
        if (auto registry = weak.lock())
            result.push_back(std::move(registry));
    }
    return result;
}
