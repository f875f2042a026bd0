#pragma once

// A view that runs a root component of the script bundle. Made on the main
// thread; it starts the component registered under `moduleName` with the
// initial properties once the bridge has run the bundle (holding the start
// until then), as an instance of its own. Traced as "component.start", or as
// "component.error" when no component of that name is registered or the
// component throws.

#include "platform/foundation/ScriptValue.h"
#include "platform/uikit/UIView.h"

#include <cstdint>
#include <memory>
#include <string>

class ScriptBridge;

class ScriptRootView : public UIView {
public:
    // Main thread only. Initial properties: a dictionary, or null for none.
    static std::shared_ptr<ScriptRootView> initWithBridge_moduleName_initialProperties(const std::shared_ptr<ScriptBridge>& bridge,
        const std::string& moduleName, ScriptValue initialProperties);

    const std::shared_ptr<ScriptBridge>& bridge() const { return m_bridge; }
    const std::string& moduleName() const { return m_moduleName; }
    const ScriptValue& initialProperties() const { return m_initialProperties; }
    // Tells this root view's component instance from the others; scripts see it.
    std::uint64_t rootTag() const { return m_rootTag; }

private:
    ScriptRootView(std::shared_ptr<ScriptBridge>, std::string moduleName, ScriptValue initialProperties);

    std::shared_ptr<ScriptBridge> m_bridge;
    std::string m_moduleName;
    ScriptValue m_initialProperties;
    std::uint64_t m_rootTag;
};
