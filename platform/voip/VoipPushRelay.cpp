#include "VoipPushRelay.h"

#include "platform/foundation/Hex.h"

#include "platform/script/ScriptBridge.h"
#include "platform/trace/Trace.h"
#include "platform/uikit/UIApplication.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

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

struct WaitingEvent {
    std::string name;
    ScriptValue data;
    // Goes out in a batch: it reached no listener, or waits behind one that did not.
    bool kept = false;
};

// What is sent to scripts and what waits. The first `inFlight` events are
// being delivered; kept events are always the last ones, so the last one
// tells whether any is kept.
struct EventState {
    std::mutex lock;
    // Shared with a send in progress, which runs outside the lock.
    std::shared_ptr<const VoipPushRelay::ScriptEvents> events = std::make_shared<VoipPushRelay::ScriptEvents>();
    bool listening = false;
    std::deque<WaitingEvent> waiting;
    std::size_t inFlight = 0;
    // Whether a thread is sending: one at a time, so that events leave in order.
    bool sending = false;
    // Tells a delivery answer that arrives after a reset from the current one.
    unsigned long long generation = 0;

    bool hasListeners(const std::string& name) const { return !events->hasListeners || events->hasListeners(name); }
    bool anyKept() const { return !waiting.empty() && waiting.back().kept; }
    void keep(WaitingEvent& event)
    {
        if (event.kept)
            return;
        event.kept = true;
        Trace::record("voip.eventQueued", ScriptValue::dictionary({ { "name", event.name } }));
    }
    // Nothing reached a listener: from the first event on, everything waits for a batch.
    void keepAll()
    {
        for (auto& event : waiting)
            keep(event);
    }
    void delivered()
    {
        if (inFlight == 1 && !waiting.front().kept)
            Trace::record("voip.event", ScriptValue::dictionary({ { "name", waiting.front().name } }));
        else
            Trace::record("voip.event", ScriptValue::dictionary({ { "name", VoipPushRelay::pendingEventsEvent }, { "count", static_cast<unsigned long long>(inFlight) } }));
        waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(inFlight));
        inFlight = 0;
    }
    // Answers whether it was a batch: then nothing is sent until something changes.
    bool notDelivered()
    {
        bool batch = waiting.front().kept;
        inFlight = 0;
        keepAll();
        return batch;
    }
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
    {
        auto& state = eventState();
        std::lock_guard guard(state.lock);
        state.events = std::make_shared<const ScriptEvents>(std::move(events));
    }
    sendWaitingEvents();
}

void VoipPushRelay::listenersChanged(bool listening)
{
    {
        auto& state = eventState();
        std::lock_guard guard(state.lock);
        state.listening = listening;
    }
    if (listening)
        sendWaitingEvents();
}

void VoipPushRelay::raise(const std::string& name, ScriptValue data)
{
    {
        auto& state = eventState();
        std::lock_guard guard(state.lock);
        bool keep = !state.listening || state.anyKept();
        state.waiting.push_back({ name, std::move(data), false });
        if (keep)
            state.keep(state.waiting.back());
        if (state.waiting.size() - state.inFlight > maximumWaitingEvents) {
            auto oldest = state.waiting.begin() + static_cast<std::ptrdiff_t>(state.inFlight);
            Trace::record("voip.eventDropped", ScriptValue::dictionary({ { "name", oldest->name }, { "data", oldest->data }, { "waiting", maximumWaitingEvents } }));
            state.waiting.erase(oldest);
        }
    }
    sendWaitingEvents();
}

// Sends the first waiting event, or the batch of kept ones, when nothing is
// on its way to scripts; again after each delivery, until nothing more can go.
void VoipPushRelay::sendWaitingEvents()
{
    auto& state = eventState();
    std::unique_lock lock(state.lock);
    if (state.sending)
        return; // the sending thread looks again before it stops
    state.sending = true;
    while (state.inFlight == 0 && !state.waiting.empty() && state.listening && (state.events->send || state.events->sendLater)) {
        std::string name;
        ScriptValue data;
        auto& first = state.waiting.front();
        if (!first.kept && state.hasListeners(first.name)) {
            name = first.name;
            data = first.data;
            state.inFlight = 1;
        } else {
            state.keepAll();
            if (!state.hasListeners(pendingEventsEvent))
                break; // until a listener for the batch comes
            ScriptValue::Array batch;
            for (auto& event : state.waiting)
                batch.push_back(ScriptValue::dictionary({ { "name", event.name }, { "data", event.data } }));
            name = pendingEventsEvent;
            data = std::move(batch);
            state.inFlight = state.waiting.size();
        }
        auto events = state.events;
        auto generation = state.generation;
        lock.unlock();
        std::optional<bool> sent;
        if (events->sendLater) {
            bool toListeners = events->sendLater(name, data, [generation](bool delivered) {
                {
                    auto& state = eventState();
                    std::lock_guard guard(state.lock);
                    if (state.generation != generation || state.inFlight == 0)
                        return;
                    if (delivered)
                        state.delivered();
                    else if (state.notDelivered())
                        return;
                }
                sendWaitingEvents();
            });
            if (!toListeners)
                sent = false;
        } else {
            sent = events->send(name, data);
        }
        lock.lock();
        if (sent && state.generation == generation && state.inFlight > 0) {
            if (*sent)
                state.delivered();
            else if (state.notDelivered())
                break;
        }
    }
    state.sending = false;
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
    setScriptEvents({
        .send = nullptr,
        // Counted where the listeners run: one removed before the delivery
        // leaves the event waiting.
        .sendLater = [weakBridge](const std::string& name, const ScriptValue& data, std::function<void(bool)> done) {
            auto bridge = weakBridge.lock();
            return bridge && bridge->sendEvent(name, data, [done = std::move(done)](std::size_t delivered) { done(delivered > 0); }) > 0;
        },
        .hasListeners = [weakBridge](const std::string& name) {
            auto bridge = weakBridge.lock();
            return bridge && bridge->hasListeners(name);
        },
    });
    auto listening = std::make_shared<Listening>();
    for (auto* name : { tokenEvent, pushEvent, pendingEventsEvent }) {
        bridge->addListenerObserver(name, [weakBridge, listening, name = std::string(name)](bool hasListeners) {
            listening->byEvent[name] = hasListeners;
            if (!listening->any()) {
                // At once: an event raised from now on must wait.
                listenersChanged(false);
                return;
            }
            auto bridge = weakBridge.lock();
            if (!hasListeners || !bridge)
                return;
            // Any new listener may take what waits. Later on the script
            // thread: the script that added it may be about to add others.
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
    events.events = std::make_shared<ScriptEvents>();
    events.listening = false;
    events.waiting.clear();
    events.inFlight = 0;
    ++events.generation;
}
