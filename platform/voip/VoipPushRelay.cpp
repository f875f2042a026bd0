#include "VoipPushRelay.h"

#include "platform/foundation/Hex.h"

#include "platform/script/ScriptBridge.h"
#include "platform/trace/Trace.h"
#include "platform/uikit/UIApplication.h"

#include <atomic>
#include <map>
#include <mutex>

using vrax::Trace;

VRAX_LOAD_MODULE(VoipPushRelay)

namespace {

// Process-wide state, never destroyed: pushes and script calls may still
// arrive while the process exits.
struct Registration {
    std::atomic<bool> requested { false };
    std::mutex lock;
    std::shared_ptr<PKPushRegistry> registry;
};
Registration& registration()
{
    static auto* state = new Registration;
    return *state;
}

// Keys are compared as exact texts: "ab" and "AB" are two calls.
struct HandlerTable {
    std::mutex lock;
    std::map<std::string, std::function<void()>, std::less<>> handlers;
};
HandlerTable& handlerTable()
{
    static auto* table = new HandlerTable;
    return *table;
}

struct TokenState {
    std::mutex lock;
    std::string token;
};
TokenState& tokenState()
{
    static auto* state = new TokenState;
    return *state;
}

struct EventState {
    std::mutex lock;
    VoipPushRelay::ScriptEvents events;
    bool listening = false;
    ScriptValue::Array pending;
};
EventState& eventState()
{
    static auto* state = new EventState;
    return *state;
}

void runLater(std::function<void()> handler)
{
    callOnMainThread([handler = std::move(handler)] { handler(); });
}

} // namespace

void VoipPushRelay::voipRegistration()
{
    bool first = !registration().requested.exchange(true);
    Trace::record("voip.registrationRequested", ScriptValue::dictionary({ { "first", first } }));
    if (!first)
        return;
    callOnMainThread([] {
        auto registry = PKPushRegistry::initWithQueue(DispatchQueue::main());
        auto delegate = std::dynamic_pointer_cast<PKPushRegistryDelegate>(UIApplication::sharedApplication() ? UIApplication::sharedApplication()->delegate() : nullptr);
        registry->setDelegate(delegate);
        Trace::record("pushRegistry.create", ScriptValue::dictionary({ { "delegate", delegate != nullptr } }));
        registry->setDesiredPushTypes({ PKPushTypeVoIP });
        auto& state = registration();
        std::lock_guard guard(state.lock);
        state.registry = std::move(registry);
    });
}

std::shared_ptr<PKPushRegistry> VoipPushRelay::pushRegistry()
{
    auto& state = registration();
    std::lock_guard guard(state.lock);
    return state.registry;
}

void VoipPushRelay::didUpdatePushCredentials_forType(const std::shared_ptr<PKPushCredentials>& credentials, const PKPushType&)
{
    assertIsMainThread();
    if (!credentials || credentials->token().empty())
        return;
    auto token = vrax::foundation::hexFromBytes(credentials->token().data(), credentials->token().size());
    {
        auto& state = tokenState();
        std::lock_guard guard(state.lock);
        state.token = token;
    }
    Trace::record("voip.token", ScriptValue::dictionary({ { "token", token } }));
    raise(tokenEvent, token);
}

std::string VoipPushRelay::currentToken()
{
    auto& state = tokenState();
    std::lock_guard guard(state.lock);
    return state.token;
}

void VoipPushRelay::storeCompletionHandler(const ScriptValue* uuid, std::function<void()> handler)
{
    assertIsMainThread();
    if (!handler)
        return;
    if (!uuid || !uuid->isString()) {
        Trace::record("voip.handlerNotStored", ScriptValue::dictionary({ { "uuid", uuid ? *uuid : ScriptValue() }, { "reason", "no uuid text" } }));
        runLater(std::move(handler));
        return;
    }
    std::function<void()> replaced;
    {
        auto& table = handlerTable();
        std::lock_guard guard(table.lock);
        auto& slot = table.handlers[uuid->asString()];
        replaced = std::exchange(slot, std::move(handler));
    }
    Trace::record("voip.handlerStored", ScriptValue::dictionary({ { "uuid", *uuid }, { "replaced", replaced != nullptr } }));
    // The replaced handler is released here, uncalled, outside the lock.
}

bool VoipPushRelay::callHandled(const std::string& uuid)
{
    std::function<void()> handler;
    {
        auto& table = handlerTable();
        std::lock_guard guard(table.lock);
        auto it = table.handlers.find(uuid);
        if (it != table.handlers.end()) {
            handler = std::move(it->second);
            table.handlers.erase(it);
        }
    }
    Trace::record("voip.callHandled", ScriptValue::dictionary({ { "uuid", uuid }, { "found", handler != nullptr } }));
    if (!handler)
        return false;
    runLater(std::move(handler));
    return true;
}

void VoipPushRelay::didReceiveIncomingPushWithPayload_forType(const std::shared_ptr<PKPushPayload>& payload, const PKPushType&)
{
    assertIsMainThread();
    raise(pushEvent, payload ? payload->dictionaryPayload() : ScriptValue());
}

std::shared_ptr<DispatchQueue> VoipPushRelay::relayQueue()
{
    static auto* queue = new std::shared_ptr<DispatchQueue>(DispatchQueue::createSerial("voip"));
    return *queue;
}

void VoipPushRelay::setScriptEvents(ScriptEvents events)
{
    auto& state = eventState();
    std::lock_guard guard(state.lock);
    state.events = std::move(events);
}

void VoipPushRelay::listenersChanged(bool listening)
{
    auto& state = eventState();
    std::lock_guard guard(state.lock);
    state.listening = listening;
    if (!listening || state.pending.empty() || !state.events.send)
        return;
    ScriptValue batch = std::move(state.pending);
    state.pending.clear();
    Trace::record("voip.event", ScriptValue::dictionary({ { "name", pendingEventsEvent }, { "count", static_cast<unsigned long long>(batch.asArray().size()) } }));
    // Sent under the lock, so that no event raised meanwhile overtakes the batch.
    if (!state.events.send(pendingEventsEvent, batch)) {
        // Nobody listens for the batch itself: its events go on waiting.
        Trace::record("voip.eventQueued", ScriptValue::dictionary({ { "name", pendingEventsEvent }, { "count", static_cast<unsigned long long>(batch.asArray().size()) } }));
        state.pending = std::move(batch.asArray());
    }
}

void VoipPushRelay::raise(const std::string& name, ScriptValue data)
{
    auto& state = eventState();
    std::lock_guard guard(state.lock);
    // A listener may go between the last change of `listening` and this send;
    // an event nobody got waits like any other.
    if (state.listening && state.events.send && state.events.send(name, data)) {
        Trace::record("voip.event", ScriptValue::dictionary({ { "name", name } }));
        return;
    }
    Trace::record("voip.eventQueued", ScriptValue::dictionary({ { "name", name } }));
    state.pending.push_back(ScriptValue::dictionary({ { "name", name }, { "data", std::move(data) } }));
}

void VoipPushRelay::load()
{
    vrax::script::registerModule<VoipPushRelay>();
}

namespace {

// Which of the relay's events scripts listen for; touched on the script thread only.
struct Listening {
    std::map<std::string, bool> byEvent;
    bool any() const
    {
        for (auto& [name, listening] : byEvent) {
            if (listening)
                return true;
        }
        return false;
    }
};

} // namespace

void VoipPushRelay::setBridge(const std::weak_ptr<ScriptBridge>& weakBridge)
{
    auto bridge = weakBridge.lock();
    if (!bridge)
        return;
    setScriptEvents({ [weakBridge](const std::string& name, const ScriptValue& data) {
        auto bridge = weakBridge.lock();
        return bridge && bridge->sendEvent(name, data) > 0;
    } });
    auto listening = std::make_shared<Listening>();
    for (auto* name : { tokenEvent, pushEvent, pendingEventsEvent }) {
        bridge->addListenerObserver(name, [weakBridge, listening, name = std::string(name)](bool hasListeners) {
            bool before = listening->any();
            listening->byEvent[name] = hasListeners;
            // A new listener for the batch itself may take events that waited
            // while scripts listened only to the others.
            bool batchListenerCame = hasListeners && name == pendingEventsEvent;
            if (listening->any() == before && !batchListenerCame)
                return;
            if (!listening->any()) {
                // At once: an event raised from now on must wait.
                listenersChanged(false);
                return;
            }
            auto bridge = weakBridge.lock();
            if (!bridge)
                return;
            // Later on the script thread: the script that added this listener
            // may be about to add the others.
            bridge->scriptQueue()->async([listening] { listenersChanged(listening->any()); });
        });
    }
}

void VoipPushRelay::reportCallHandled(ScriptValue uuid)
{
    if (uuid.isString())
        callHandled(uuid.asString());
}

void VoipPushRelay::getToken_rejecter(ResolveCallback resolve, RejectCallback)
{
    resolve(currentToken());
}

std::vector<std::string> VoipPushRelay::storedUuidsForTesting()
{
    auto& table = handlerTable();
    std::lock_guard guard(table.lock);
    std::vector<std::string> uuids;
    for (auto& [uuid, handler] : table.handlers)
        uuids.push_back(uuid);
    return uuids;
}

void VoipPushRelay::resetForTesting()
{
    registration().requested = false;
    {
        std::lock_guard guard(registration().lock);
        registration().registry = nullptr;
    }
    {
        std::lock_guard guard(handlerTable().lock);
        handlerTable().handlers.clear();
    }
    {
        std::lock_guard guard(tokenState().lock);
        tokenState().token.clear();
    }
    auto& events = eventState();
    std::lock_guard guard(events.lock);
    events.events = {};
    events.listening = false;
    events.pending.clear();
}
