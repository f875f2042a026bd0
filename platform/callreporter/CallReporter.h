#pragma once

// Reports calls to the system call screen. Its configuration comes from the
// script side once and is kept in the app's data folder, so a later run
// reports calls without a new set-up; without a stored configuration nothing
// is reported. Main thread only.

#include "platform/foundation/ScriptValue.h"
#include "platform/script/ScriptModule.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class CXProvider;

class CallReporter : public NSObject, public ScriptModule {
public:
    // Raised when the system has answered an incoming-call report; see docs/script-host.md.
    static constexpr const char* displayedCallEvent = "callDisplayed";

    // The values as the caller found them: nullopt is absent.
    struct IncomingCall {
        std::optional<ScriptValue> uuid;
        std::optional<ScriptValue> handle;
        std::string handleType;
        bool hasVideo = false;
        std::optional<ScriptValue> callerName;
        bool supportsHolding = false;
        bool supportsDTMF = false;
        bool supportsGrouping = false;
        bool supportsUngrouping = false;
        bool fromPushKit = false;
        std::optional<ScriptValue> payload;
        std::function<void()> completion;
    };
    static void reportNewIncomingCall(IncomingCall);

    // Reasons 1 to 6; any other number does nothing. Never makes the provider.
    static void endCall(const std::optional<ScriptValue>& uuid, long long reason);

    // The script side's set-up: checks the options, stores them in the data
    // folder (atomically; not written again when the file holds them already)
    // and makes the provider from them. Answers what is wrong instead,
    // changing nothing.
    static std::optional<std::string> setUp(const ScriptValue& options);

    // When the script runtime makes the reporter: a provider from the stored
    // configuration, if there is one.
    static void start();

    // How the displayed-call event reaches the scripts listening at that moment.
    static void setSendEvent(std::function<void(const std::string& name, const ScriptValue& data)>);

    // The script module. Made on the main thread with the bridge, which is when
    // a stored configuration gives the provider.
    static void load();
    static std::string moduleName() { return "CallReporter"; }
    static bool requiresMainQueueSetup() { return true; }
    std::shared_ptr<DispatchQueue> methodQueue() override { return DispatchQueue::main(); }
    void setBridge(const std::weak_ptr<ScriptBridge>&) override;

    // Resolves with true once stored; rejects with "E_CALL_SETUP" and what is wrong.
    VRAX_EXPORT_METHOD(0, "", "setUp:(NSDictionary *)options resolver:(ResolveCallback)resolve rejecter:(RejectCallback)reject", false,
        setUp_resolver_rejecter)
    void setUp_resolver_rejecter(ScriptValue options, ResolveCallback resolve, RejectCallback reject);

    static std::string configurationPath();
    static std::shared_ptr<CXProvider> providerForTesting();
    static void resetForTesting();
};
