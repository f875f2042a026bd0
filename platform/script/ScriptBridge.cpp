/*
 * Creates the app's script bridge and runs its bundle. On the main thread, creation queues the
 * engine context on the serial script queue, sets up the host, asks the delegate for the bundle
 * URL, publishes the bridge as current and queues the load. The load reads, checks and evaluates
 * the bundle on the script queue and ends in finishLoad. finishLoad records the state and runs or
 * drops the tasks that runAfterBundle held back. Events, listener observers and module lookups are
 * handed to the host.
 */
#include "ScriptBridge.h"

#include "ScriptHost.h"
#include "ScriptRuntime.h"
#include "platform/foundation/UTF8.h"
#include "platform/trace/Trace.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

using vrax::Trace;
using vrax::script::ScriptHost;
using vrax::script::ScriptRuntime;

namespace {

// The bridge is held weakly, so being current never keeps it alive; currentBridge answers nullptr
// once it is gone.
struct CurrentBridge {
    std::mutex lock;
    std::weak_ptr<ScriptBridge> bridge;
};

CurrentBridge& currentBridgeSlot()
{
    static auto* slot = new CurrentBridge;
    return *slot;
}

} // namespace

// m_host is built from m_scriptQueue, which works only because m_scriptQueue is declared before
// m_host. Reordering the fields would let the host read the queue before it exists.
ScriptBridge::ScriptBridge(std::weak_ptr<ScriptBridgeDelegate> delegate, ScriptValue launchOptions)
    : m_delegate(std::move(delegate))
    , m_launchOptions(std::move(launchOptions))
    , m_scriptQueue(DispatchQueue::createSerial("script"))
    , m_host(std::make_shared<ScriptHost>(m_scriptQueue))
{
}

std::shared_ptr<ScriptBridge> ScriptBridge::initWithDelegate_launchOptions(const std::shared_ptr<ScriptBridgeDelegate>& delegate, ScriptValue launchOptions)
{
    assertIsMainThread();
    std::shared_ptr<ScriptBridge> bridge(new ScriptBridge(delegate, std::move(launchOptions)));
    // This is queued first, so the context exists before the load task runs on the serial script
    // queue.
    bridge->prepareRuntime();
    Trace::record("bridge.create", ScriptValue::dictionary({ { "launchOptions", bridge->m_launchOptions } }));
    bridge->m_host->setUp(bridge);
    if (auto strongDelegate = bridge->delegate())
        bridge->m_bundleURL = strongDelegate->sourceURLForBridge(bridge);
    {
        // Published only once set up: other threads may reach it from here on.
        auto& slot = currentBridgeSlot();
        std::lock_guard guard(slot.lock);
        slot.bridge = bridge;
    }
    bridge->load();
    return bridge;
}

ScriptBridge::~ScriptBridge()
{
    // The context must die on the script thread; the queue drains before it goes.
    m_scriptQueue->async([runtime = std::move(m_runtime), host = m_host]() mutable {
        host->detach();
        runtime.reset();
    });
}

std::string ScriptBridge::loadError() const
{
    std::lock_guard guard(m_lock);
    return m_loadError;
}

void ScriptBridge::prepareRuntime()
{
    // Making the engine's context is the largest part of a launch: the script
    // thread does it while the main thread sets the modules up and asks for
    // the bundle. The context records nothing, so the trace is the same.
    m_scriptQueue->async([this, self = protectedSelf(this)] { m_runtime = std::make_shared<ScriptRuntime>(); });
}

void ScriptBridge::load()
{
    if (!m_bundleURL) {
        // Without a URL the load fails here, synchronously on the main thread, and no script task
        // is queued.
        finishLoad(LoadState::Failed, "no bundle location: the bridge's delegate gave no URL for the script bundle");
        return;
    }
    auto url = m_bundleURL;
    // Only tasks of this queue touch the runtime, so `this` outlives them: the
    // destructor queues the runtime's release behind them.
    m_scriptQueue->async([this, url, self = protectedSelf(this)] {
        if (!url->isFileURL()) {
            finishLoad(LoadState::Failed, "cannot read the script bundle at " + url->absoluteString() + ": not a file URL");
            return;
        }
        std::error_code ec;
        // The error_code overload reports a missing or unreachable path as false instead of
        // throwing.
        if (!std::filesystem::is_regular_file(url->path(), ec)) {
            finishLoad(LoadState::Failed, "cannot read the script bundle at " + url->path() + ": not a file");
            return;
        }
        std::ifstream file(url->path(), std::ios::binary);
        std::stringstream contents;
        if (file)
            contents << file.rdbuf();
        // !file covers a failed open, since contents is filled only after a successful open; bad()
        // catches a read error part way through.
        if (!file || file.bad() || contents.bad()) {
            finishLoad(LoadState::Failed, "cannot read the script bundle at " + url->path());
            return;
        }
        std::string bytes = contents.str();
        Trace::record("bundle.read", ScriptValue::dictionary({ { "url", url->absoluteString() }, { "bytes", static_cast<unsigned long long>(bytes.size()) } }));
        std::optional<size_t> firstInvalid;
        auto source = vrax::foundation::utf16FromUTF8(bytes, &firstInvalid);
        // Any malformed byte fails the whole load instead of running text that holds U+FFFD. The
        // message gives the offset, for example byte 0 for a file that starts with 0xFF.
        if (firstInvalid) {
            finishLoad(LoadState::Failed, "the script bundle at " + url->path() + " is not valid UTF-8 (byte " + std::to_string(*firstInvalid) + ")");
            return;
        }
        // The API is installed before evaluation so that the bundle's top-level code can already
        // use it.
        if (auto error = m_host->install(*m_runtime)) {
            finishLoad(LoadState::Failed, *error);
            return;
        }
        if (auto error = m_runtime->evaluate(source, url->absoluteString())) {
            finishLoad(LoadState::Failed, "the script bundle threw: " + *error);
            return;
        }
        Trace::record("bundle.run", ScriptValue::dictionary({ { "url", url->absoluteString() } }));
        finishLoad(LoadState::Loaded, {});
    });
}

void ScriptBridge::finishLoad(LoadState state, const std::string& error)
{
    std::vector<std::function<void(ScriptRuntime&)>> waiting;
    {
        std::lock_guard guard(m_lock);
        m_loadError = error;
        m_loadState = state;
        // Swapping under the same lock that runAfterBundle takes means a task either joins
        // m_afterBundle before this point or sees the final state, so none is lost. The tasks then
        // run outside the lock, and on failure they are dropped with the local vector.
        waiting.swap(m_afterBundle);
    }
    if (state == LoadState::Failed) {
        std::fprintf(stderr, "vrax: script bundle failed to load: %s\n", error.c_str());
        Trace::record("bridge.loadError", ScriptValue::dictionary({ { "message", error } }));
        return;
    }
    // Only the script queue's task reaches this point with Loaded. So held-back tasks run inline
    // on the script thread, before any task that runAfterBundle queues later.
    for (auto& task : waiting)
        task(*m_runtime);
}

void ScriptBridge::runAfterBundle(std::function<void(ScriptRuntime&)> task)
{
    {
        std::lock_guard guard(m_lock);
        if (m_loadState == LoadState::Failed)
            return;
        if (m_loadState == LoadState::Loading) {
            m_afterBundle.push_back(std::move(task));
            return;
        }
    }
    // Once the bundle has loaded, the task is queued instead of run in place, so it runs on the
    // script thread whichever thread called.
    m_scriptQueue->async([this, task = std::move(task), self = protectedSelf(this)] { task(*m_runtime); });
}

std::shared_ptr<ScriptBridge> ScriptBridge::currentBridge()
{
    auto& slot = currentBridgeSlot();
    std::lock_guard guard(slot.lock);
    return slot.bridge.lock();
}

std::size_t ScriptBridge::sendEvent(const std::string& name, ScriptValue body)
{
    // This form passes no delivery callback; it and the remaining methods forward to the host
    // unchanged.
    return m_host->sendEvent(name, std::move(body), nullptr);
}

std::size_t ScriptBridge::sendEvent(const std::string& name, ScriptValue body, std::function<void(std::size_t)> delivered)
{
    return m_host->sendEvent(name, std::move(body), std::move(delivered));
}

bool ScriptBridge::hasListeners(const std::string& name) const
{
    return m_host->hasListeners(name);
}

ScriptBridge::ListenerObserverID ScriptBridge::addListenerObserver(const std::string& name, std::function<void(bool)> observer)
{
    return m_host->addListenerObserver(name, std::move(observer));
}

void ScriptBridge::removeListenerObserver(ListenerObserverID id)
{
    m_host->removeListenerObserver(id);
}

std::vector<std::string> ScriptBridge::moduleNames() const
{
    return m_host->moduleNames();
}

std::shared_ptr<ScriptModule> ScriptBridge::moduleForName(const std::string& moduleName)
{
    return m_host->moduleForName(moduleName);
}

std::shared_ptr<ScriptModule> ScriptBridge::moduleForClassName(const std::string& className)
{
    return m_host->moduleForClassName(className);
}
