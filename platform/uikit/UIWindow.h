#pragma once

// A window of a window scene. Its scene keeps it only weakly: the code that
// made it must hold it. One window in the process is key at a time;
// makeKeyAndVisible makes this one key, and when the key window's scene goes
// away the most recently key window of a scene still connected becomes key
// again. Main thread only.

#include "UIView.h"

#include <memory>
#include <string>

class UIViewController;
class UIWindowScene;

class UIWindow : public UIView {
    struct Private { };

public:
    static std::shared_ptr<UIWindow> initWithWindowScene(const std::shared_ptr<UIWindowScene>& scene);
    explicit UIWindow(Private);

    std::shared_ptr<UIWindowScene> windowScene() const { return m_windowScene.lock(); }

    std::shared_ptr<UIViewController> rootViewController() const { return m_rootViewController; }
    void setRootViewController(std::shared_ptr<UIViewController>);

    void makeKeyAndVisible();
    bool isKeyWindow() const;
    bool isHidden() const { return m_hidden; }

    // "UIWindow#2": names the window in the trace.
    const std::string& traceName() const { return m_traceName; }

private:
    std::weak_ptr<UIWindowScene> m_windowScene;
    std::shared_ptr<UIViewController> m_rootViewController;
    bool m_hidden = true;
    std::string m_traceName;
};

namespace vrax::uikit {
// Called once a scene has left the application's connected scenes.
void windowSceneDidDisconnect(const std::shared_ptr<UIWindowScene>&);
}
