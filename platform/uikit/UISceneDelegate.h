#pragma once

// The scene delegate protocols. UIKit makes one delegate a scene from the
// class its configuration names and keeps it while the scene exists. Every
// method is optional. Main thread only.

#include "UIOpenURLContext.h"
#include "platform/foundation/NSSet.h"
#include "platform/foundation/NSUserActivity.h"

#include <memory>

class UIScene;
class UISceneConnectionOptions;
class UISceneSession;
class UIWindow;

class UISceneDelegate {
public:
    virtual ~UISceneDelegate() = default;

    virtual void scene_willConnectToSession_options(const std::shared_ptr<UIScene>&, const std::shared_ptr<UISceneSession>&,
        const std::shared_ptr<UISceneConnectionOptions>&) { }
    virtual void sceneDidDisconnect(const std::shared_ptr<UIScene>&) { }
    virtual void scene_openURLContexts(const std::shared_ptr<UIScene>&, const NSSet<UIOpenURLContext>&) { }
    virtual void scene_continueUserActivity(const std::shared_ptr<UIScene>&, const std::shared_ptr<NSUserActivity>&) { }
};

class UIWindowSceneDelegate : public UISceneDelegate {
public:
    virtual std::shared_ptr<UIWindow> window() const { return nullptr; }
    virtual void setWindow(std::shared_ptr<UIWindow>) { }
};
