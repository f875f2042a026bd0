#pragma once

// The host's deep-link facility. It turns an opened URL, or the web page of a
// continued web-browsing activity, into the "url" event {"url": <absolute
// text>} for the scripts that listen at that moment, on the app's bridge. It
// keeps nothing: a URL that arrives while no script listens is lost.
//
// Scripts ask it for the URL that launched the app through the module
// "DeepLinks":
//   const url = await vrax.modules.DeepLinks.launchURL();   // text or null
// answered from the bridge's launch options: their URL entry, else the web
// page of a web-browsing activity among them.

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSUserActivity.h"
#include "platform/script/ScriptModule.h"

#include <functional>
#include <memory>
#include <vector>

class UIApplication;

class DeepLinkRouter : public NSObject, public ScriptModule {
public:
    using RestorationHandler = std::function<void(const std::vector<std::shared_ptr<NSObject>>& restorableObjects)>;

    // Main thread. Both answer YES, whether or not a script listens.
    static bool application_openURL_options(const std::shared_ptr<UIApplication>& application, const std::shared_ptr<NSURL>& url, const ScriptValue& options);
    // Raises nothing for an activity of another type, or for a web-browsing
    // activity without a web page. Never calls the restoration handler.
    static bool application_continueUserActivity_restorationHandler(const std::shared_ptr<UIApplication>& application,
        const std::shared_ptr<NSUserActivity>& activity, RestorationHandler restorationHandler);

    // The launch URL's absolute text per the launch options, or null.
    static ScriptValue launchURLFromLaunchOptions(const ScriptValue& launchOptions);

    // The two operations behind the class methods above, so that tests of
    // their callers can see what reaches the router.
    class Operations {
    public:
        virtual ~Operations() = default;
        virtual bool openURL(const std::shared_ptr<UIApplication>&, const std::shared_ptr<NSURL>&, const ScriptValue& options) = 0;
        virtual bool continueUserActivity(const std::shared_ptr<UIApplication>&, const std::shared_ptr<NSUserActivity>&, RestorationHandler) = 0;
    };
    // nullptr puts the router's own back.
    static void setOperationsForTesting(std::shared_ptr<Operations>);

    // The module scripts reach.
    static void load();
    static std::string moduleName() { return "DeepLinks"; }
    static bool requiresMainQueueSetup() { return false; }
    // Its one method only reads the launch options: a thread of its own would
    // cost every launch more than the call itself.
    std::shared_ptr<DispatchQueue> methodQueue() override { return DispatchQueue::main(); }
    VRAX_EXPORT_METHOD(0, "", "launchURL:(ResolveCallback)resolve rejecter:(RejectCallback)reject", false, launchURL_rejecter)
    void launchURL_rejecter(ResolveCallback resolve, RejectCallback reject);
    void setBridge(const std::weak_ptr<ScriptBridge>& bridge) override { m_bridge = bridge; }

private:
    std::weak_ptr<ScriptBridge> m_bridge;
};
