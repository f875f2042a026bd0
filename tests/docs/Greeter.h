/*
 * Declares Greeter, a script module registered before main. Its greet method runs on the main
 * queue. It keeps only a weak reference to the bridge it is given, so the module does not keep the
 * bridge alive.
 */
#pragma once

#include "platform/script/ScriptBridge.h"   // for sendEvent
#include "platform/script/ScriptModule.h"

class Greeter : public NSObject, public ScriptModule {
public:
    static void load() { vrax::script::registerModule<Greeter>(); }
    static std::string moduleName() { return "Greeter"; } // empty: the class name
    static bool requiresMainQueueSetup() { return false; }

    std::shared_ptr<DispatchQueue> methodQueue() override { return DispatchQueue::main(); }  // optional
    void setBridge(const std::weak_ptr<ScriptBridge>& bridge) override { m_bridge = bridge; } // optional

    // The exported signature lists the name, resolver and rejecter, which the macro binds to
    // greet_resolver_rejecter below.
    VRAX_EXPORT_METHOD(0, "", "greet:(NSString *)name resolver:(ResolveCallback)resolve rejecter:(RejectCallback)reject", false,
        greet_resolver_rejecter)
    void greet_resolver_rejecter(ScriptValue name, ResolveCallback resolve, RejectCallback reject);

private:
    std::weak_ptr<ScriptBridge> m_bridge;
};
