/*
 * Holds the one shared application and the application's connected scenes, kept in the order they
 * connected and with no duplicates. The window list is built from those scenes each time it is
 * asked for, and removing a window scene also passes it to windowSceneDidDisconnect.
 */
#include "UIApplication.h"

#include "UIWindow.h"
#include "UIWindowScene.h"
#include "platform/dispatch/DispatchQueue.h"

#include <algorithm>

const char* const UIApplicationLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
const char* const UIApplicationLaunchOptionsUserActivityDictionaryKey = "UIApplicationLaunchOptionsUserActivityDictionaryKey";
const char* const UIApplicationLaunchOptionsUserActivityTypeKey = "UIApplicationLaunchOptionsUserActivityTypeKey";
const char* const UIApplicationLaunchOptionsUserActivityKey = "UIApplicationLaunchOptionsUserActivityKey";

namespace {
// The slot starts empty, so sharedApplication answers nullptr until setSharedApplication fills it.
std::shared_ptr<UIApplication>& sharedSlot()
{
    // Leaked: reached during process exit.
    static auto* app = new std::shared_ptr<UIApplication>;
    return *app;
}
}

std::shared_ptr<UIApplication> UIApplication::sharedApplication()
{
    return sharedSlot();
}

std::vector<std::shared_ptr<UIWindow>> UIApplication::windows() const
{
    std::vector<std::shared_ptr<UIWindow>> all;
    for (auto& scene : m_connectedScenes) {
        if (auto windowScene = std::dynamic_pointer_cast<UIWindowScene>(scene)) {
            for (auto& window : windowScene->windows())
                all.push_back(window);
        }
    }
    return all;
}

void UIApplication::addConnectedScene(const std::shared_ptr<UIScene>& scene)
{
    assertIsMainThread();
    // Null scenes and scenes already in the list are ignored, so connecting the same scene twice
    // leaves one entry.
    if (scene && std::find(m_connectedScenes.begin(), m_connectedScenes.end(), scene) == m_connectedScenes.end())
        m_connectedScenes.push_back(scene);
}

void UIApplication::removeConnectedScene(const std::shared_ptr<UIScene>& scene)
{
    assertIsMainThread();
    // Erasing a scene that is not in the list changes nothing, but a window scene is still passed
    // on below.
    std::erase(m_connectedScenes, scene);
    if (auto windowScene = std::dynamic_pointer_cast<UIWindowScene>(scene))
        vrax::uikit::windowSceneDidDisconnect(windowScene);
}

namespace vrax::uikit {
void setSharedApplication(std::shared_ptr<UIApplication> app)
{
    sharedSlot() = std::move(app);
}
}
