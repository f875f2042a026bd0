#pragma once

// The delegate of every scene. A connecting window scene gets a window whose
// root view runs the script root component "VRAX" on the app's one bridge;
// URLs and user activities that reach the scene go to the deep-link router.
// Main thread only.

#include "platform/uikit/UIResponder.h"
#include "platform/uikit/UISceneDelegate.h"

#include <memory>

class SceneDelegate : public UIResponder, public UIWindowSceneDelegate {
public:
    void scene_willConnectToSession_options(const std::shared_ptr<UIScene>& scene, const std::shared_ptr<UISceneSession>& session,
        const std::shared_ptr<UISceneConnectionOptions>& connectionOptions) override;
    void scene_openURLContexts(const std::shared_ptr<UIScene>& scene, const NSSet<UIOpenURLContext>& URLContexts) override;
    void scene_continueUserActivity(const std::shared_ptr<UIScene>& scene, const std::shared_ptr<NSUserActivity>& userActivity) override;

    std::shared_ptr<UIWindow> window() const override { return m_window; }
    void setWindow(std::shared_ptr<UIWindow> window) override { m_window = std::move(window); }

private:
    std::shared_ptr<UIWindow> m_window;
};
