/*
 * Starts the script runtime at launch, registers for VoIP pushes and routes system callbacks to
 * the bridge, the deep-link router, the VoIP push relay and the call reporter. The bridge made at
 * launch is kept in the delegate, and the scene delegate reads it through bridge() when a scene
 * connects. Every connecting scene gets a configuration whose delegate class is SceneDelegate. An
 * incoming VoIP push is sorted by its "typeCall" field: a start reports a new incoming call and an
 * end ends the call, and both hand the push's completion to the relay first. The window sits
 * behind a mutex because script modules read it from their own queues.
 */
#include "AppDelegate.h"

#include "SceneDelegate.h"
#include "platform/callreporter/CallReporter.h"
#include "platform/foundation/NSBundle.h"
#include "platform/linking/DeepLinkRouter.h"
#include "platform/uikit/UISceneConfiguration.h"
#include "platform/uikit/UISceneSession.h"
#include "platform/voip/VoipPushRelay.h"

VRAX_REGISTER_CLASS(AppDelegate)

AppDelegate::~AppDelegate()
{
    // The bridge goes first, then the window.
    m_bridge.reset();
    // The reset happens under the lock, so a module calling window() from another queue never
    // reads m_window while it is being cleared.
    std::lock_guard guard(m_windowLock);
    m_window.reset();
}

bool AppDelegate::application_didFinishLaunchingWithOptions(const std::shared_ptr<UIApplication>&, const ScriptValue& launchOptions)
{
    assertIsMainThread();
    // The bridge is given this delegate, and it gets the bundle's location from
    // sourceURLForBridge. It must be stored before any scene connects, because a scene with no
    // bridge gets no window.
    auto bridge = ScriptBridge::initWithDelegate_launchOptions(protectedSelf(this), launchOptions);
    setBridge(std::move(bridge));
    VoipPushRelay::voipRegistration();
    return true;
}

std::shared_ptr<UISceneConfiguration> AppDelegate::application_configurationForConnectingSceneSession_options(const std::shared_ptr<UIApplication>&,
    const std::shared_ptr<UISceneSession>& connectingSceneSession, const std::shared_ptr<UISceneConnectionOptions>&)
{
    assertIsMainThread();
    // Each scene gets the configuration named "Default Configuration" with the role of its own
    // session.
    auto configuration = std::make_shared<UISceneConfiguration>("Default Configuration", connectingSceneSession->role());
    configuration->setDelegateClass(NSStringFromClass<SceneDelegate>());
    return configuration;
}

std::shared_ptr<NSURL> AppDelegate::sourceURLForBridge(const std::shared_ptr<ScriptBridge>&)
{
    // The script bundle is the resource main.jsbundle in the main bundle.
    return NSBundle::mainBundle()->URLForResource_withExtension("main", "jsbundle");
}

bool AppDelegate::application_openURL_options(const std::shared_ptr<UIApplication>& application, const std::shared_ptr<NSURL>& url, const ScriptValue& options)
{
    assertIsMainThread();
    return DeepLinkRouter::application_openURL_options(application, url, options);
}

void AppDelegate::pushRegistry_didUpdatePushCredentials_forType(const std::shared_ptr<PKPushRegistry>&, const std::shared_ptr<PKPushCredentials>& credentials, const PKPushType& type)
{
    assertIsMainThread();
    VoipPushRelay::didUpdatePushCredentials_forType(credentials, type);
}

// When a push token is invalidated, only the thread is checked.
void AppDelegate::pushRegistry_didInvalidatePushTokenForType(const std::shared_ptr<PKPushRegistry>&, const PKPushType&)
{
    assertIsMainThread();
}

namespace {

// Returns false for a key that is absent, for a value that is not a string, and for any other
// text. A push with no "typeCall" therefore matches neither branch below.
bool isText(const ScriptValue* value, std::string_view text)
{
    return value && value->isString() && value->asString() == text;
}

// Copies the value, or gives nullopt when the key is absent. The call reporter then gets an empty
// field instead of a null pointer.
std::optional<ScriptValue> found(const ScriptValue* value)
{
    return value ? std::optional<ScriptValue>(*value) : std::nullopt;
}

} // namespace

void AppDelegate::pushRegistry_didReceiveIncomingPushWithPayload_forType_withCompletionHandler(const std::shared_ptr<PKPushRegistry>&,
    const std::shared_ptr<PKPushPayload>& payload, const PKPushType& type, std::function<void()> completion)
{
    assertIsMainThread();
    static const ScriptValue noDictionary;
    // A null payload is looked up in a default ScriptValue instead of being dereferenced. The
    // ScriptValue is static, so the reference stays valid for the whole function.
    const auto& dictionary = payload ? payload->dictionaryPayload() : noDictionary;
    auto* uuid = dictionary.find("uuid");
    auto* handle = dictionary.find("handle");
    auto* callerName = dictionary.find("callerName");
    auto* typeCall = dictionary.find("typeCall");

    // For any other "typeCall", or none, the completion is neither stored nor called here.
    if (isText(typeCall, "startCall")) {
        // The completion goes to the relay, keyed by the uuid entry, before the push is relayed
        // and the call reported. The report below therefore carries no completion of its own.
        VoipPushRelay::storeCompletionHandler(uuid, std::move(completion));
        VoipPushRelay::didReceiveIncomingPushWithPayload_forType(payload, type);
        CallReporter::reportNewIncomingCall({
            .uuid = found(uuid),
            .handle = found(handle),
            .handleType = "generic",
            .hasVideo = true,
            .callerName = found(callerName),
            .supportsHolding = true,
            .supportsDTMF = true,
            .supportsGrouping = true,
            .supportsUngrouping = true,
            .fromPushKit = true,
            .payload = std::nullopt,
            .completion = nullptr,
        });
    } else if (isText(typeCall, "endCall")) {
        VoipPushRelay::storeCompletionHandler(uuid, std::move(completion));
        VoipPushRelay::didReceiveIncomingPushWithPayload_forType(payload, type);
        // 6: the remote side ended the call.
        CallReporter::endCall(found(uuid), 6);
    }
}

std::shared_ptr<UIWindow> AppDelegate::window() const
{
    // The shared_ptr is copied under the lock. A caller on another queue keeps a valid window even
    // if setWindow replaces it right after.
    std::lock_guard guard(m_windowLock);
    return m_window;
}

void AppDelegate::setWindow(std::shared_ptr<UIWindow> window)
{
    std::lock_guard guard(m_windowLock);
    m_window = std::move(window);
}
