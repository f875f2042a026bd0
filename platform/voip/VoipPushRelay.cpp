#include "VoipPushRelay.h"

#include "platform/trace/Trace.h"
#include "platform/uikit/UIApplication.h"

#include <atomic>
#include <mutex>

namespace {
std::atomic<bool> g_registrationRequested { false };
std::mutex g_lock;
std::shared_ptr<PKPushRegistry> g_registry;
}

void VoipPushRelay::voipRegistration()
{
    bool first = !g_registrationRequested.exchange(true);
    vrax::Trace::record("voip.registrationRequested", ScriptValue::dictionary({ { "first", first } }));
    if (!first)
        return;
    callOnMainThread([] {
        auto registry = PKPushRegistry::initWithQueue(DispatchQueue::main());
        auto delegate = std::dynamic_pointer_cast<PKPushRegistryDelegate>(UIApplication::sharedApplication() ? UIApplication::sharedApplication()->delegate() : nullptr);
        registry->setDelegate(delegate);
        vrax::Trace::record("pushRegistry.create", ScriptValue::dictionary({ { "delegate", delegate != nullptr } }));
        registry->setDesiredPushTypes({ PKPushTypeVoIP });
        std::lock_guard guard(g_lock);
        g_registry = std::move(registry);
    });
}

std::shared_ptr<PKPushRegistry> VoipPushRelay::pushRegistry()
{
    std::lock_guard guard(g_lock);
    return g_registry;
}

void VoipPushRelay::resetForTesting()
{
    g_registrationRequested = false;
    std::lock_guard guard(g_lock);
    g_registry = nullptr;
}
