#pragma once

// The bridge's inner side: its modules, its event listeners, and the `vrax`
// API it installs in the script runtime. One per bridge; it outlives the
// bridge's runtime. The JS-facing parts run on the script thread only.

#include "ScriptMethodSignature.h"
#include "ScriptModule.h"
#include "ScriptRuntime.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/ScriptValue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class ScriptBridge;

namespace vrax::script {

class ScriptHost : public std::enable_shared_from_this<ScriptHost> {
public:
    explicit ScriptHost(std::shared_ptr<DispatchQueue> scriptQueue);
    ~ScriptHost();

    // Main thread, once, while the bridge is created: reads the registered
    // module classes, refuses the records it cannot read, and sets up the
    // modules that need the main queue.
    void setUp(const std::weak_ptr<ScriptBridge>&);

    // Script thread: installs `vrax` in a new runtime before the bundle runs;
    // answers the error when it could not. `detach` forgets the runtime before
    // it goes.
    std::optional<std::string> install(ScriptRuntime&);
    void detach();

    // Script thread, after the bundle has run.
    void startComponent(const std::string& name, const ScriptValue& properties, std::uint64_t rootTag);

    // Any thread: see ScriptBridge.
    std::size_t sendEvent(const std::string& name, ScriptValue body, std::function<void(std::size_t)> delivered);
    bool hasListeners(const std::string& name) const;
    std::uint64_t addListenerObserver(const std::string& name, std::function<void(bool)>);
    void removeListenerObserver(std::uint64_t);

    std::vector<std::string> moduleNames() const;
    std::shared_ptr<ScriptModule> moduleForName(const std::string&);
    std::shared_ptr<ScriptModule> moduleForClassName(const std::string&);

    // The calls `vrax` makes of the native side (script thread).
    struct NativeCalls;

private:
    struct Method {
        std::string scriptName;
        std::string signatureText;
        MethodSignature signature;
        bool isSynchronous = false;
        MethodInvoker invoker;
    };
    struct Module {
        ModuleClass moduleClass;
        std::string name;
        std::vector<Method> methods;
        // Made on first need; guarded by `lock`.
        std::mutex lock;
        std::shared_ptr<ScriptModule> instance;
        std::shared_ptr<DispatchQueue> methodQueue;
        // The thread running the instance's set-up, while it runs.
        std::atomic<std::thread::id> settingUpOn;
    };
    struct Observer {
        std::string name;
        std::function<void(bool)> callback;
        // What it was last told; script thread only.
        std::optional<bool> told;
    };
    class Settlement;

    // The instance and its method queue, made and set up now when needed;
    // throws what set-up threw.
    std::pair<std::shared_ptr<ScriptModule>, std::shared_ptr<DispatchQueue>> instanceOf(Module&);
    // The same, or nulls when set-up failed: traced, and the reason in `failure`.
    std::pair<std::shared_ptr<ScriptModule>, std::shared_ptr<DispatchQueue>> instanceOrNull(Module&, std::string* failure = nullptr);
    Module* findModule(const std::string& name) const;

    JSValueRef callModule(JSContextRef, std::size_t moduleIndex, std::size_t methodIndex, JSValueRef arguments, double callID, JSValueRef* exception);
    std::uint64_t addListener(const std::string& name);
    void removeListener(std::uint64_t id);
    void notifyObservers(const std::string& name, bool hasListeners);
    void tell(const std::shared_ptr<Observer>&, bool hasListeners);
    // Answers how many of the listeners ran.
    std::size_t deliver(const std::string& name, const std::vector<std::uint64_t>& listenerIDs, const ScriptValue& body);
    void settle(double callID, const std::string& module, const std::string& method, bool resolved, const ScriptValue& value,
        const std::string& code, const std::string& message, const ScriptValue& nativeError);
    // Calls a `vrax` hook; traces what it threw. Answers its result, or null when it threw.
    JSValueRef callHook(const char* hook, std::initializer_list<JSValueRef> arguments, std::string* thrown = nullptr);
    JSValueRef makeError(const std::string& code, const std::string& message);

    std::shared_ptr<DispatchQueue> m_scriptQueue;
    std::weak_ptr<ScriptBridge> m_bridge;
    // Fixed once set up.
    std::vector<std::unique_ptr<Module>> m_modules;

    // Script thread only.
    ScriptRuntime* m_runtime = nullptr;
    ProtectedJSValue m_hooks;

    mutable std::mutex m_eventLock;
    std::uint64_t m_nextID = 1;
    std::map<std::uint64_t, std::string> m_listeners;
    std::map<std::string, std::size_t, std::less<>> m_listenerCounts;
    std::map<std::uint64_t, std::shared_ptr<Observer>> m_observers;
};

} // namespace vrax::script
