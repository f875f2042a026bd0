/*
 * Tracks a scene's windows weakly. windows() returns the live ones in insertion order, and
 * addWindow removes expired entries before appending.
 */
#include "UIWindowScene.h"

#include "UIWindow.h"

#include <algorithm>

std::vector<std::shared_ptr<UIWindow>> UIWindowScene::windows() const
{
    std::vector<std::shared_ptr<UIWindow>> live;
    for (auto& weak : m_windows) {
        if (auto window = weak.lock())
            live.push_back(std::move(window));
    }
    return live;
}

void UIWindowScene::addWindow(const std::shared_ptr<UIWindow>& window)
{
    std::erase_if(m_windows, [](const auto& weak) { return weak.expired(); });
    m_windows.push_back(window);
}
