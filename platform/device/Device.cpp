/*
 * Builds one shared table of every scenario event kind, and wraps the app with its options so the
 * main loop can be run until idle, tracing a timeout.
 */
#include "Device.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/trace/Trace.h"

namespace vrax::device {

const EventRegistry& deviceEvents()
{
    // Filled once, on the first call; since add replaces by name, a later family's kind would
    // override an earlier one of the same name.
    static const EventRegistry registry = [] {
        EventRegistry r;
        addLaunchEvents(r);
        addSceneEvents(r);
        addPickerEvents(r);
        addVoipEvents(r);
        return r;
    }();
    return registry;
}

Device::Device(DeviceOptions options, std::shared_ptr<UIApplication> application)
    : m_options(std::move(options))
    , m_application(std::move(application))
{
}

bool Device::settle()
{
    if (dispatch::MainLoop::runUntilIdle(m_options.idleTimeout))
        return true;
    Trace::record("device.busy", ScriptValue::dictionary({ { "message", "the app did not become idle in time" }, { "timeoutMs", static_cast<long long>(m_options.idleTimeout.count()) } }));
    return false;
}

} // namespace vrax::device
