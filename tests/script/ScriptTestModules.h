#pragma once

// Modules that exist only in the tests. Nothing refers to them: each class
// registers itself from its own static initialiser (ScriptTestModules.cpp).

#include "platform/script/ScriptModule.h"

// Found by scripts as "ScriptTestModule"; its calls run on a queue of its own.
class ScriptTestModule : public NSObject, public ScriptModule {
public:
    static void load() { vrax::script::registerModule<ScriptTestModule>(); }
    static std::string moduleName() { return "ScriptTestModule"; }
    static bool requiresMainQueueSetup() { return false; }

    std::shared_ptr<DispatchQueue> methodQueue() override { return m_queue; }

    VRAX_EXPORT_METHOD(0, "", "echo:(id)value resolver:(ResolveCallback)resolve rejecter:(RejectCallback)reject", false, echo_resolver_rejecter)
    void echo_resolver_rejecter(ScriptValue value, ResolveCallback resolve, RejectCallback reject);

    VRAX_EXPORT_METHOD(1, "", "  \n give:(NSString *)which resolver:(ResolveCallback)resolve rejecter:(RejectCallback)reject", false, give_resolver_rejecter)
    void give_resolver_rejecter(ScriptValue which, ResolveCallback resolve, RejectCallback reject);

    VRAX_EXPORT_METHOD(2, "", "fail:(NSString *)code message:(NSString *)message withError:(BOOL)withError resolver:(ResolveCallback)resolve rejecter:(RejectCallback)reject", false, fail_message_withError_resolver_rejecter)
    void fail_message_withError_resolver_rejecter(ScriptValue code, ScriptValue message, bool withError, ResolveCallback resolve, RejectCallback reject);

    // Settles three times: resolve, resolve again, then reject.
    VRAX_EXPORT_METHOD(3, "", "settleThrice:(NSDictionary *)options resolver:(ResolveCallback)resolve rejecter:(RejectCallback)reject", false, settleThrice_resolver_rejecter)
    void settleThrice_resolver_rejecter(ScriptValue options, ResolveCallback resolve, RejectCallback reject);

    VRAX_EXPORT_METHOD(4, "sum", "add:(double)a to:(double)b", true, add_to)
    ScriptValue add_to(double a, double b);

    VRAX_EXPORT_METHOD(5, "", "note:(BOOL)flag count:(NSInteger)count", false, note_count)
    void note_count(bool flag, long long count);

    // Refused when a bridge starts: no colon, an unknown type, a name taken.
    VRAX_EXPORT_METHOD(6, "", "broken", false, note_count)
    VRAX_EXPORT_METHOD(7, "", "when:(NSDate *)date", false, echo_resolver_rejecter)
    VRAX_EXPORT_METHOD(8, "echo", "echoAgain:(id)value resolver:(ResolveCallback)resolve rejecter:(RejectCallback)reject", false, echo_resolver_rejecter)
    // Refused: the member function does not fit the signature.
    VRAX_EXPORT_METHOD(9, "", "mismatch:(NSString *)text", false, note_count)

    // Throws instead of settling.
    VRAX_EXPORT_METHOD(10, "", "throwing:(id)value resolver:(ResolveCallback)resolve rejecter:(RejectCallback)reject", false, throwing_resolver_rejecter)
    void throwing_resolver_rejecter(ScriptValue value, ResolveCallback resolve, RejectCallback reject);

    // Integers of every width: the signature's and the member's ranges both bind.
    VRAX_EXPORT_METHOD(11, "", "counts:(NSUInteger)size small:(int)small narrow:(NSInteger)narrow", false, counts_small_narrow)
    void counts_small_narrow(long long size, long long small, int narrow);

private:
    std::shared_ptr<DispatchQueue> m_queue = DispatchQueue::createSerial("ScriptTestModuleQueue");
};

// Set up on the main thread; its calls run on the main queue.
class ScriptTestMainModule : public NSObject, public ScriptModule {
public:
    static void load() { vrax::script::registerModule<ScriptTestMainModule>(); }
    static std::string moduleName() { return ""; } // the class name
    static bool requiresMainQueueSetup() { return true; }

    std::shared_ptr<DispatchQueue> methodQueue() override { return DispatchQueue::main(); }
    void setBridge(const std::weak_ptr<ScriptBridge>& bridge) override { m_bridge = bridge; }
    std::shared_ptr<ScriptBridge> bridge() const { return m_bridge.lock(); }

    VRAX_EXPORT_METHOD(0, "", "ping:(NSDictionary *)options resolver:(ResolveCallback)resolve rejecter:(RejectCallback)reject", false, ping_resolver_rejecter)
    void ping_resolver_rejecter(ScriptValue options, ResolveCallback resolve, RejectCallback reject);

private:
    std::weak_ptr<ScriptBridge> m_bridge;
};
