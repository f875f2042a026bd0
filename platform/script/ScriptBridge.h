#pragma once

// The one script runtime of the app. Made on the main thread; during its
// creation it asks its delegate, synchronously, for the bundle location, then
// reads and runs the bundle on a script thread of its own and returns at once.
// A missing location, an unreadable file or a bundle that throws is the
// bridge's load error: traced and written to stderr; the process goes on.

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/ScriptValue.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ScriptBridge;

namespace vrax::script {
class ScriptRuntime;
}

class ScriptBridgeDelegate {
public:
    virtual ~ScriptBridgeDelegate() = default;
    // Asked on the main thread only.
    virtual std::shared_ptr<NSURL> sourceURLForBridge(const std::shared_ptr<ScriptBridge>& bridge) = 0;
};

class ScriptBridge : public NSObject {
public:
    enum class LoadState { Loading, Loaded, Failed };

    // Must be called on the main thread. Keeps the delegate weakly and a copy
    // of the launch options (null for none).
    static std::shared_ptr<ScriptBridge> initWithDelegate_launchOptions(const std::shared_ptr<ScriptBridgeDelegate>& delegate, ScriptValue launchOptions);
    ~ScriptBridge() override;

    std::shared_ptr<ScriptBridgeDelegate> delegate() const { return m_delegate.lock(); }
    const ScriptValue& launchOptions() const { return m_launchOptions; }
    std::shared_ptr<NSURL> bundleURL() const { return m_bundleURL; }

    // Safe from any thread.
    LoadState loadState() const { return m_loadState.load(); }
    std::string loadError() const;

    // The script thread's queue: everything that touches the runtime runs there.
    const std::shared_ptr<DispatchQueue>& scriptQueue() const { return m_scriptQueue; }

    // Runs `task` on the script thread once the bundle has run: at once (queued)
    // when it has already; never when the load failed.
    void runAfterBundle(std::function<void(vrax::script::ScriptRuntime&)> task);

private:
    ScriptBridge(std::weak_ptr<ScriptBridgeDelegate>, ScriptValue launchOptions);
    void load();
    void finishLoad(LoadState, const std::string& error);

    std::weak_ptr<ScriptBridgeDelegate> m_delegate;
    const ScriptValue m_launchOptions;
    std::shared_ptr<NSURL> m_bundleURL;
    std::shared_ptr<DispatchQueue> m_scriptQueue;
    // Touched on the script thread only.
    std::shared_ptr<vrax::script::ScriptRuntime> m_runtime;

    std::atomic<LoadState> m_loadState { LoadState::Loading };
    mutable std::mutex m_lock;
    std::string m_loadError;
    std::vector<std::function<void(vrax::script::ScriptRuntime&)>> m_afterBundle;
};
