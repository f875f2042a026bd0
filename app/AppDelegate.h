#pragma once

// The application delegate: launches the script runtime and keeps it for the
// life of the process. Main thread only, except `window()`, which modules of
// the script runtime may read from their own queues.

#include "platform/pushkit/PKPushRegistry.h"
#include "platform/script/ScriptBridge.h"
#include "platform/uikit/UIApplication.h"

#include <memory>
#include <mutex>

class AppDelegate : public UIResponder, public UIApplicationDelegate, public ScriptBridgeDelegate, public PKPushRegistryDelegate {
public:
    ~AppDelegate() override;

    bool application_didFinishLaunchingWithOptions(const std::shared_ptr<UIApplication>& application, const ScriptValue& launchOptions) override;
    std::shared_ptr<UISceneConfiguration> application_configurationForConnectingSceneSession_options(const std::shared_ptr<UIApplication>& application,
        const std::shared_ptr<UISceneSession>& connectingSceneSession, const std::shared_ptr<UISceneConnectionOptions>& options) override;
    std::shared_ptr<NSURL> sourceURLForBridge(const std::shared_ptr<ScriptBridge>& bridge) override;
    bool application_openURL_options(const std::shared_ptr<UIApplication>& application, const std::shared_ptr<NSURL>& url, const ScriptValue& options) override;

    void pushRegistry_didUpdatePushCredentials_forType(const std::shared_ptr<PKPushRegistry>&, const std::shared_ptr<PKPushCredentials>&, const PKPushType&) override;
    void pushRegistry_didInvalidatePushTokenForType(const std::shared_ptr<PKPushRegistry>&, const PKPushType&) override;
    void pushRegistry_didReceiveIncomingPushWithPayload_forType_withCompletionHandler(const std::shared_ptr<PKPushRegistry>&,
        const std::shared_ptr<PKPushPayload>&, const PKPushType&, std::function<void()> completion) override;

    std::shared_ptr<UIWindow> window() const override;
    void setWindow(std::shared_ptr<UIWindow>) override;
    std::shared_ptr<ScriptBridge> bridge() const { return m_bridge; }
    void setBridge(std::shared_ptr<ScriptBridge> bridge) { m_bridge = std::move(bridge); }

private:
    // Written on the main thread only; the lock is for the runtime's modules,
    // which read the window from queues of their own.
    mutable std::mutex m_windowLock;
    std::shared_ptr<UIWindow> m_window;
    std::shared_ptr<ScriptBridge> m_bridge;
};
