/*
 * Drives a scene through its life on the main thread. connectScene builds the scene, binds it to
 * its session, asks the app delegate for a configuration, makes the scene delegate by class name,
 * registers the scene with the application and traces the connection, and only then tells the
 * delegate it will connect. disconnectScene runs the same steps in reverse: the delegate hears
 * first and is dropped last. The other functions pass URL and activity events to the scene's
 * delegate, or find a connected scene by its session's identifier.
 */
#include "SceneLifecycle.h"

#include "UIApplication.h"
#include "UISceneConfiguration.h"
#include "UISceneConnectionOptions.h"
#include "UIWindowScene.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/trace/Trace.h"

namespace vrax::uikit {

namespace {

// Empty text is traced as null, so an unnamed configuration and a missing delegate class both show
// as null rather than "".
ScriptValue textOrNull(const std::string& text)
{
    return text.empty() ? ScriptValue() : ScriptValue(text);
}

} // namespace

std::shared_ptr<UIScene> connectScene(const std::shared_ptr<UIApplication>& application, SceneKind kind, const std::shared_ptr<UISceneSession>& session,
    const std::shared_ptr<UISceneConnectionOptions>& options)
{
    assertIsMainThread();
    // A Window kind gets a UIWindowScene, which UIApplication::windows and removeConnectedScene
    // pick out by dynamic cast.
    std::shared_ptr<UIScene> scene = kind == SceneKind::Window ? std::make_shared<UIWindowScene>(session) : std::make_shared<UIScene>(session);
    session->setScene(scene);

    std::shared_ptr<UISceneConfiguration> configuration;
    if (auto appDelegate = application->delegate())
        configuration = appDelegate->application_configurationForConnectingSceneSession_options(application, session, options);
    session->setConfiguration(configuration);

    std::string delegateClass = configuration ? configuration->delegateClass() : std::string();
    std::shared_ptr<UISceneDelegate> delegate;
    // No configuration, or one with no class name, leaves the delegate null. So does a class whose
    // object is not a UISceneDelegate, because the cast then answers nullptr.
    if (!delegateClass.empty())
        delegate = std::dynamic_pointer_cast<UISceneDelegate>(NSObjectFromClassName(delegateClass));
    scene->setDelegate(delegate);
    application->addConnectedScene(scene);

    // The connection is recorded before willConnect, so it appears in the trace ahead of anything
    // the delegate records.
    Trace::record("scene.connect", ScriptValue::dictionary({ { "scene", session->persistentIdentifier() }, { "role", session->role() },
        { "windowScene", kind == SceneKind::Window },
        { "configuration", configuration ? textOrNull(configuration->name()) : ScriptValue() },
        { "delegateClass", textOrNull(delegateClass) }, { "delegateMade", delegate != nullptr },
        { "urlContexts", static_cast<unsigned long long>(options->URLContexts().count()) },
        { "userActivities", static_cast<unsigned long long>(options->userActivities().count()) } }));

    if (delegate)
        delegate->scene_willConnectToSession_options(scene, session, options);
    return scene;
}

void disconnectScene(const std::shared_ptr<UIApplication>& application, const std::shared_ptr<UIScene>& scene)
{
    assertIsMainThread();
    // The delegate hears of the disconnect while the scene is still in the application's connected
    // set.
    if (auto delegate = scene->delegate())
        delegate->sceneDidDisconnect(scene);
    Trace::record("scene.disconnect", ScriptValue::dictionary({ { "scene", scene->traceName() } }));
    application->removeConnectedScene(scene);
    // The scene lets its delegate go; with it goes the delegate's hold on its windows.
    scene->setDelegate(nullptr);
}

std::shared_ptr<UIScene> connectedScene(const std::shared_ptr<UIApplication>& application, const std::string& persistentIdentifier)
{
    // The first connected scene whose session matches is returned.
    for (auto& scene : application->connectedScenes()) {
        if (scene->session()->persistentIdentifier() == persistentIdentifier)
            return scene;
    }
    return nullptr;
}

void openURLContexts(const std::shared_ptr<UIScene>& scene, const NSSet<UIOpenURLContext>& contexts)
{
    assertIsMainThread();
    if (auto delegate = scene->delegate())
        delegate->scene_openURLContexts(scene, contexts);
}

void continueUserActivity(const std::shared_ptr<UIScene>& scene, const std::shared_ptr<NSUserActivity>& activity)
{
    assertIsMainThread();
    if (auto delegate = scene->delegate())
        delegate->scene_continueUserActivity(scene, activity);
}

bool openURL(const std::shared_ptr<UIApplication>& application, const std::shared_ptr<NSURL>& url, const ScriptValue& options)
{
    assertIsMainThread();
    auto delegate = application->delegate();
    // With no app delegate, the URL counts as not handled, and the trace records the result either
    // way.
    bool handled = delegate && delegate->application_openURL_options(application, url, options);
    Trace::record("app.openURL", ScriptValue::dictionary({ { "url", url->absoluteString() }, { "result", handled } }));
    return handled;
}

} // namespace vrax::uikit
