/*
 * Gives each connecting window scene a window whose root view runs the script component "VRAX" on
 * the bridge the AppDelegate holds. It then sends the scene's deep links to the router, both those
 * present at connection and those that arrive later. A scene that is not a window scene gets no
 * window. So does a scene that connects while the app delegate is not an AppDelegate or has no
 * bridge yet.
 */
#include "SceneDelegate.h"

#include "AppDelegate.h"
#include "platform/linking/DeepLinkRouter.h"
#include "platform/script/ScriptRootView.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UISceneConnectionOptions.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/UIWindowScene.h"

VRAX_REGISTER_CLASS(SceneDelegate)

namespace {
// The name of the script root component that the root view runs.
constexpr const char* rootComponentName = "VRAX";
}

void SceneDelegate::scene_willConnectToSession_options(const std::shared_ptr<UIScene>& scene, const std::shared_ptr<UISceneSession>&,
    const std::shared_ptr<UISceneConnectionOptions>& connectionOptions)
{
    assertIsMainThread();
    auto windowScene = std::dynamic_pointer_cast<UIWindowScene>(scene);
    if (!windowScene)
        return;
    // The bridge is made in application_didFinishLaunchingWithOptions. Until it exists, the scene
    // is left without a window.
    auto appDelegate = std::dynamic_pointer_cast<AppDelegate>(UIApplication::sharedApplication()->delegate());
    auto bridge = appDelegate ? appDelegate->bridge() : nullptr;
    if (!bridge)
        return;

    // The root view starts with an empty ScriptValue as its initial properties.
    auto rootView = ScriptRootView::initWithBridge_moduleName_initialProperties(bridge, rootComponentName, ScriptValue());
    rootView->setBackgroundColor(UIColor::systemBackgroundColor());
    auto window = UIWindow::initWithWindowScene(windowScene);
    auto rootViewController = std::make_shared<UIViewController>();
    rootViewController->setView(rootView);
    window->setRootViewController(rootViewController);
    // The window is given to both delegates before it is shown. The app delegate's copy is the one
    // script modules read through AppDelegate::window().
    setWindow(window);
    appDelegate->setWindow(window);
    window->makeKeyAndVisible();

    auto application = UIApplication::sharedApplication();
    // URLs and a user activity delivered at connection are routed only after the window is
    // visible. Each URL gets an empty options dictionary, and at most one activity is taken from
    // the set.
    for (auto& context : connectionOptions->URLContexts())
        DeepLinkRouter::application_openURL_options(application, context->URL(), ScriptValue::dictionary());
    if (auto activity = connectionOptions->userActivities().anyObject())
        DeepLinkRouter::application_continueUserActivity_restorationHandler(application, activity, nullptr);
}

void SceneDelegate::scene_openURLContexts(const std::shared_ptr<UIScene>&, const NSSet<UIOpenURLContext>& URLContexts)
{
    assertIsMainThread();
    // Only one context from the set is routed. An empty set does nothing.
    auto context = URLContexts.anyObject();
    if (!context)
        return;
    DeepLinkRouter::application_openURL_options(UIApplication::sharedApplication(), context->URL(), ScriptValue::dictionary());
}

void SceneDelegate::scene_continueUserActivity(const std::shared_ptr<UIScene>&, const std::shared_ptr<NSUserActivity>& userActivity)
{
    assertIsMainThread();
    // The activity is routed with a null restoration handler.
    DeepLinkRouter::application_continueUserActivity_restorationHandler(UIApplication::sharedApplication(), userActivity, nullptr);
}
