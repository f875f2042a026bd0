/*
 * Builds a root view with a fresh tag. Through the bridge, it queues the start of its component on
 * the script host, with that tag, once the bundle has run.
 */
#include "ScriptRootView.h"

#include "ScriptBridge.h"
#include "ScriptHost.h"

#include <atomic>

namespace {
// Shared by every root view and incremented atomically, so views made on different threads still
// get distinct tags; the first view gets 1.
std::atomic<std::uint64_t> g_nextRootTag { 1 };
}

ScriptRootView::ScriptRootView(std::shared_ptr<ScriptBridge> bridge, std::string moduleName, ScriptValue initialProperties)
    : m_bridge(std::move(bridge))
    , m_moduleName(std::move(moduleName))
    , m_initialProperties(std::move(initialProperties))
    , m_rootTag(g_nextRootTag++)
{
}

std::shared_ptr<ScriptRootView> ScriptRootView::initWithBridge_moduleName_initialProperties(const std::shared_ptr<ScriptBridge>& bridge,
    const std::string& moduleName, ScriptValue initialProperties)
{
    assertIsMainThread();
    std::shared_ptr<ScriptRootView> view(new ScriptRootView(bridge, moduleName, std::move(initialProperties)));
    if (bridge) {
        // The lambda captures values taken from the view, not the view itself, so the queued start
        // neither keeps the view alive nor touches it later.
        bridge->runAfterBundle([host = bridge->host(), moduleName, properties = view->m_initialProperties, tag = view->m_rootTag](auto&) {
            host->startComponent(moduleName, properties, tag);
        });
    }
    return view;
}
