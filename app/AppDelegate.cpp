#include "AppDelegate.h"

#include "platform/foundation/NSBundle.h"
#include "platform/voip/VoipPushRelay.h"

VRAX_REGISTER_CLASS(AppDelegate)

AppDelegate::~AppDelegate()
{
    // The bridge goes first, then the window.
    m_bridge.reset();
    std::lock_guard guard(m_windowLock);
    m_window.reset();
}

bool AppDelegate::application_didFinishLaunchingWithOptions(const std::shared_ptr<UIApplication>&, const ScriptValue& launchOptions)
{
    assertIsMainThread();
    auto bridge = ScriptBridge::initWithDelegate_launchOptions(protectedSelf(this), launchOptions);
    setBridge(std::move(bridge));
    VoipPushRelay::voipRegistration();
    return true;
}

std::shared_ptr<NSURL> AppDelegate::sourceURLForBridge(const std::shared_ptr<ScriptBridge>&)
{
    return NSBundle::mainBundle()->URLForResource_withExtension("main", "jsbundle");
}

void AppDelegate::pushRegistry_didUpdatePushCredentials_forType(const std::shared_ptr<PKPushRegistry>&, const std::shared_ptr<PKPushCredentials>&, const PKPushType&)
{
}

void AppDelegate::pushRegistry_didInvalidatePushTokenForType(const std::shared_ptr<PKPushRegistry>&, const PKPushType&)
{
}

void AppDelegate::pushRegistry_didReceiveIncomingPushWithPayload_forType_withCompletionHandler(const std::shared_ptr<PKPushRegistry>&,
    const std::shared_ptr<PKPushPayload>&, const PKPushType&, std::function<void()>)
{
}

std::shared_ptr<UIWindow> AppDelegate::window() const
{
    std::lock_guard guard(m_windowLock);
    return m_window;
}

void AppDelegate::setWindow(std::shared_ptr<UIWindow> window)
{
    std::lock_guard guard(m_windowLock);
    m_window = std::move(window);
}
