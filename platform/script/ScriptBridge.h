#pragma once

// The one script runtime of the app. Made on the main thread; during its
// creation it asks its delegate, synchronously, for the bundle location, then
// reads and runs the bundle on a script thread of its own and returns at once.
// A missing location, an unreadable file or a bundle that throws is the
// bridge's load error: traced and written to stderr; the process goes on.
//
// Before the bundle runs, the bridge installs the script-facing API `vrax`
// (docs/script-host.md): root components, the registered native modules
// (ScriptModule.h) and events.

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/ScriptValue.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ScriptBridge;
class ScriptModule;

namespace vrax::script {
class ScriptHost;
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

    // The live bridge most recently created, or nullptr: for platform services
    // that the bridge does not create. Any thread.
    static std::shared_ptr<ScriptBridge> currentBridge();

    // Events for scripts. Any thread. The event reaches, on the script thread
    // and in the order raised, the script listeners registered for `name` at
    // the moment of this call; a listener removed before delivery is skipped
    // and one added after the call does not get it. Answers how many listeners
    // it was raised for: 0 means nobody gets it. Traced as "event.send" and
    // "event.deliver".
    std::size_t sendEvent(const std::string& name, ScriptValue body);
    // The same; when the answer is not 0, `delivered` is called on the script
    // thread right after the listeners have run, with how many of them did
    // (fewer when some were removed in between).
    std::size_t sendEvent(const std::string& name, ScriptValue body, std::function<void(std::size_t delivered)> delivered);
    // Whether a script listens for `name` now. Any thread; listeners come and
    // go on the script thread only, so the answer is exact there.
    bool hasListeners(const std::string& name) const;

    // Tells `observer`, on the script thread, whether scripts listen for
    // `name`: once with the state at the time it runs first, then whenever
    // `name` gains its first listener (true) or loses its last (false). All
    // calls come in order on the script thread, after the listener change and
    // before any later script code, so an observer that raises events from
    // the call reaches the listener that just arrived. Any thread.
    using ListenerObserverID = std::uint64_t;
    ListenerObserverID addListenerObserver(const std::string& name, std::function<void(bool hasListeners)> observer);
    void removeListenerObserver(ListenerObserverID);

    // The module names scripts can reach, in name order. Any thread.
    std::vector<std::string> moduleNames() const;
    // This bridge's instance of the module, made now when not yet made;
    // nullptr when no module has that name. Any thread (a module that needs
    // main-queue set-up was made on the main thread when the bridge started).
    std::shared_ptr<ScriptModule> moduleForName(const std::string& moduleName);
    template<typename T>
    std::shared_ptr<T> moduleForClass() { return std::dynamic_pointer_cast<T>(moduleForClassName(NSStringFromClass<T>())); }
    std::shared_ptr<ScriptModule> moduleForClassName(const std::string& className);

    // The host's inner side, for the host's own classes (ScriptRootView).
    const std::shared_ptr<vrax::script::ScriptHost>& host() const { return m_host; }

private:
    ScriptBridge(std::weak_ptr<ScriptBridgeDelegate>, ScriptValue launchOptions);
    void prepareRuntime();
    void load();
    void finishLoad(LoadState, const std::string& error);

    std::weak_ptr<ScriptBridgeDelegate> m_delegate;
    const ScriptValue m_launchOptions;
    std::shared_ptr<NSURL> m_bundleURL;
    std::shared_ptr<DispatchQueue> m_scriptQueue;
    std::shared_ptr<vrax::script::ScriptHost> m_host;
    // Touched on the script thread only; made by the first task there.
    std::shared_ptr<vrax::script::ScriptRuntime> m_runtime;

    std::atomic<LoadState> m_loadState { LoadState::Loading };
    mutable std::mutex m_lock;
    std::string m_loadError;
    std::vector<std::function<void(vrax::script::ScriptRuntime&)>> m_afterBundle;
};
