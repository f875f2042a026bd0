#pragma once

// A scene that shows windows. It does not keep its windows alive: whoever
// made a window holds it, as on the device.

#include "UIScene.h"

#include <vector>

class UIWindow;

class UIWindowScene : public UIScene {
public:
    using UIScene::UIScene;

    // The scene's live windows, oldest first.
    std::vector<std::shared_ptr<UIWindow>> windows() const;

private:
    friend class UIWindow;
    void addWindow(const std::shared_ptr<UIWindow>&);

    std::vector<std::weak_ptr<UIWindow>> m_windows;
};
