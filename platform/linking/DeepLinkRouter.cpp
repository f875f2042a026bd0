/*
 * Turns opened URLs and continued web-browsing activities into the script event "url" on the
 * current bridge, and answers the scripts' launchURL call from the bridge's launch options. The
 * two static entry points go through a replaceable Operations object. That object is kept in a
 * process-wide slot under a lock and is made on first use. The default one hands the URL to
 * raiseURLEvent and always answers true.
 */
#include "DeepLinkRouter.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/script/ScriptBridge.h"
#include "platform/trace/Trace.h"
#include "platform/uikit/UIApplication.h"

#include <mutex>

VRAX_LOAD_MODULE(DeepLinkRouter)

namespace {

// With a bridge, the event is sent through it. With none, only a trace entry of the send with zero
// listeners is recorded, so the URL still shows in the trace.
void raiseURLEvent(const std::shared_ptr<NSURL>& url)
{
    auto body = ScriptValue::dictionary({ { "url", url->absoluteString() } });
    if (auto bridge = ScriptBridge::currentBridge())
        bridge->sendEvent("url", std::move(body));
    else
        vrax::Trace::record("event.send", ScriptValue::dictionary({ { "name", "url" }, { "body", std::move(body) }, { "listeners", 0 } }));
}

class RouterOperations final : public DeepLinkRouter::Operations {
public:
    bool openURL(const std::shared_ptr<UIApplication>&, const std::shared_ptr<NSURL>& url, const ScriptValue&) override
    {
        if (url)
            raiseURLEvent(url);
        return true;
    }

    bool continueUserActivity(const std::shared_ptr<UIApplication>&, const std::shared_ptr<NSUserActivity>& activity, DeepLinkRouter::RestorationHandler) override
    {
        // A web-browsing activity without a page has no URL to hand on.
        if (activity && activity->activityType() == NSUserActivityTypeBrowsingWeb && activity->webpageURL())
            raiseURLEvent(activity->webpageURL());
        return true;
    }
};

struct OperationsSlot {
    std::mutex lock;
    std::shared_ptr<DeepLinkRouter::Operations> operations;
};

// The slot is allocated once and never destroyed, so it stays usable through the process's exit.
OperationsSlot& operationsSlot()
{
    static auto* slot = new OperationsSlot;
    return *slot;
}

// The default operations are made again whenever the slot is empty, which is how
// setOperationsForTesting(nullptr) restores them. The returned copy keeps the operations alive if
// the slot is replaced during a call, and the lock is not held while the call runs.
std::shared_ptr<DeepLinkRouter::Operations> operations()
{
    auto& slot = operationsSlot();
    std::lock_guard guard(slot.lock);
    if (!slot.operations)
        slot.operations = std::make_shared<RouterOperations>();
    return slot.operations;
}

} // namespace

void DeepLinkRouter::load()
{
    vrax::script::registerModule<DeepLinkRouter>();
}

bool DeepLinkRouter::application_openURL_options(const std::shared_ptr<UIApplication>& application, const std::shared_ptr<NSURL>& url, const ScriptValue& options)
{
    assertIsMainThread();
    return operations()->openURL(application, url, options);
}

bool DeepLinkRouter::application_continueUserActivity_restorationHandler(const std::shared_ptr<UIApplication>& application,
    const std::shared_ptr<NSUserActivity>& activity, RestorationHandler restorationHandler)
{
    assertIsMainThread();
    return operations()->continueUserActivity(application, activity, std::move(restorationHandler));
}

void DeepLinkRouter::setOperationsForTesting(std::shared_ptr<Operations> replacement)
{
    auto& slot = operationsSlot();
    std::lock_guard guard(slot.lock);
    slot.operations = std::move(replacement);
}

ScriptValue DeepLinkRouter::launchURLFromLaunchOptions(const ScriptValue& launchOptions)
{
    // A URL entry that does not parse falls through to the activity entry. Launch options that are
    // not a dictionary answer null, because find gives nullptr.
    if (auto* text = launchOptions.find(UIApplicationLaunchOptionsURLKey); text && text->isString()) {
        if (auto url = NSURL::URLWithString(text->asString()))
            return url->absoluteString();
    }
    auto* activities = launchOptions.find(UIApplicationLaunchOptionsUserActivityDictionaryKey);
    if (!activities)
        return {};
    // operator[] gives a null value when the activity entry is not a dictionary or lacks the
    // activity key.
    auto activity = NSUserActivity::activityWithDictionary((*activities)[UIApplicationLaunchOptionsUserActivityKey]);
    if (activity && activity->activityType() == NSUserActivityTypeBrowsingWeb && activity->webpageURL())
        return activity->webpageURL()->absoluteString();
    return {};
}

void DeepLinkRouter::launchURL_rejecter(ResolveCallback resolve, RejectCallback)
{
    auto bridge = m_bridge.lock();
    // A bridge that has already been released resolves null, the same answer as a launch without a
    // URL.
    resolve(bridge ? launchURLFromLaunchOptions(bridge->launchOptions()) : ScriptValue());
}
