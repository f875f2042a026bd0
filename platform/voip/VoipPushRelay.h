#pragma once

// The VoIP push relay: registers the app for VoIP pushes once per process,
// keeps each push's completion handler until the script side reports that
// call handled, and hands push credentials and payloads on to scripts.
//
// Events for scripts go out one at a time, in the order raised, each counted
// as delivered only once a listener has run it. An event that reaches no
// listener, or is raised while no script listens for any of the relay's
// events, is kept; kept events go out together, in order, as one batch event,
// to the batch's listeners, before any newer event reaches a listener. The
// first batch after a time without listeners waits for the script code that
// added the listener to finish (so that listeners it adds next, the batch's
// own among them, are in place). At most `maximumWaitingEvents` wait; past
// that the oldest is dropped.

#include "platform/dispatch/DispatchQueue.h"
#include "platform/pushkit/PKPushRegistry.h"
#include "platform/script/ScriptModule.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class VoipPushRelay : public NSObject, public ScriptModule {
public:
    // Event names and the data each carries.
    static constexpr const char* tokenEvent = "voipToken";               // the token text
    static constexpr const char* pushEvent = "voipPush";                 // the payload's whole dictionary
    static constexpr const char* pendingEventsEvent = "voipPendingEvents"; // [{"name", "data"}...]
    static constexpr std::size_t maximumWaitingEvents = 1000;

    // Returns at once. The first request in the process schedules, on the main
    // queue, a push registry whose delegate is the application's delegate and
    // whose one push type is VoIP; later requests register nothing.
    static void voipRegistration();

    // The registry made by registration, once it exists.
    static std::shared_ptr<PKPushRegistry> pushRegistry();

    // Main thread. Writes a non-empty token as lower-case hexadecimal, keeps it
    // as the current token text and raises the token event; an empty token
    // changes nothing.
    static void didUpdatePushCredentials_forType(const std::shared_ptr<PKPushCredentials>&, const PKPushType&);
    // Empty until the first token. Any thread.
    static std::string currentToken();

    // Main thread. Keeps `handler` under the exact uuid text, releasing any
    // handler already kept there without running it. A uuid that is absent or
    // not text can never be reported handled, so its handler runs at once
    // (later, on the main queue) instead of waiting forever.
    static void storeCompletionHandler(const ScriptValue* uuid, std::function<void()> handler);
    // Any thread (scripts call it on the relay's queue). Removes the handler
    // kept under exactly this text and runs it once, later, on the main queue;
    // does nothing when there is none. Answers whether there was one.
    static bool callHandled(const std::string& uuid);

    // Main thread. Raises the push event with the payload's whole dictionary.
    static void didReceiveIncomingPushWithPayload_forType(const std::shared_ptr<PKPushPayload>&, const PKPushType&);

    // The relay's own serial queue, where the script side's calls arrive.
    static std::shared_ptr<DispatchQueue> relayQueue();

    // The script module. Made with the bridge, so that it hears of the first
    // listener even when no script has called it yet.
    static void load();
    static std::string moduleName() { return "VoipPushRelay"; }
    static bool requiresMainQueueSetup() { return true; }
    std::shared_ptr<DispatchQueue> methodQueue() override { return relayQueue(); }
    void setBridge(const std::weak_ptr<ScriptBridge>&) override;

    // The script side has handled the call: runs its stored handler.
    VRAX_EXPORT_METHOD(0, "", "reportCallHandled:(NSString *)uuid", false, reportCallHandled)
    void reportCallHandled(ScriptValue uuid);
    // Resolves with the current token text ("" before the first token).
    VRAX_EXPORT_METHOD(1, "", "getToken:(ResolveCallback)resolve rejecter:(RejectCallback)reject", false, getToken_rejecter)
    void getToken_rejecter(ResolveCallback resolve, RejectCallback reject);

    // How raised events reach scripts. Either `send`, which delivers one
    // event at once and answers whether a listener got it, or `sendLater`,
    // which answers whether there were listeners to send it to and, when
    // there were, later calls `delivered` (from any thread) with whether one
    // of them still ran it. `hasListeners` tells whether a script listens for
    // a name now; without it, one is assumed to. The relay calls none of them
    // under its lock.
    struct ScriptEvents {
        std::function<bool(const std::string& name, const ScriptValue& data)> send;
        std::function<bool(const std::string& name, const ScriptValue& data, std::function<void(bool delivered)> done)> sendLater = nullptr;
        std::function<bool(const std::string& name)> hasListeners = nullptr;
    };
    static void setScriptEvents(ScriptEvents);
    // Whether scripts listen for any of the relay's events. From false to
    // true, events wait no more for a listener; true again sends what waits.
    static void listenersChanged(bool listening);

    static std::vector<std::string> storedUuidsForTesting();
    static void resetForTesting();

private:
    static void raise(const std::string& name, ScriptValue data);
    static void sendWaitingEvents();
};
