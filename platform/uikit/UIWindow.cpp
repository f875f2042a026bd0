/*
 * Implements windows and the single process-wide key window. keyState holds a weak pointer to the
 * key window and a history of windows in the order they were made key. makeKeyAndVisible moves a
 * window to the end of that history. When a scene disconnects, windowSceneDidDisconnect hands key
 * status to the most recent visible history window whose scene is still connected. A counter
 * starting at 1 numbers windows for the trace.
 */
#include "UIWindow.h"

#include "UIApplication.h"
#include "UIViewController.h"
#include "UIWindowScene.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/trace/Trace.h"

#include <algorithm>
#include <atomic>
#include <vector>

using vrax::Trace;

namespace {

struct KeyWindowState {
    std::weak_ptr<UIWindow> key;
    // Windows in the order they were last made key, most recent last.
    std::vector<std::weak_ptr<UIWindow>> history;
};

// Allocated once and never freed, so it can still be read during static destruction.
KeyWindowState& keyState()
{
    static auto* state = new KeyWindowState;
    return *state;
}

unsigned long long nextWindowNumber()
{
    static std::atomic<unsigned long long> number = 0;
    return ++number;
}

// False for a null scene or when there is no application. Otherwise it asks whether the
// application's connected scenes contain the scene.
bool isConnected(const std::shared_ptr<UIWindowScene>& scene)
{
    auto application = UIApplication::sharedApplication();
    return scene && application && application->connectedScenes().containsObject(scene);
}

ScriptValue nameOrNull(const std::shared_ptr<UIWindowScene>& scene)
{
    return scene ? ScriptValue(scene->traceName()) : ScriptValue();
}

} // namespace

// The scene holds the window only weakly, so the caller's returned pointer is what keeps it alive.
// With a null scene the window is registered nowhere.
std::shared_ptr<UIWindow> UIWindow::initWithWindowScene(const std::shared_ptr<UIWindowScene>& scene)
{
    assertIsMainThread();
    auto window = std::make_shared<UIWindow>(Private {});
    window->m_windowScene = scene;
    if (scene)
        scene->addWindow(window);
    return window;
}

UIWindow::UIWindow(Private)
    : m_traceName("UIWindow#" + std::to_string(nextWindowNumber()))
{
}

// The old root's back pointer is cleared first, so only the current root counts as being in a
// window for isInWindowHierarchy and refusalToPresent.
void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller)
{
    assertIsMainThread();
    if (m_rootViewController)
        m_rootViewController->m_window.reset();
    m_rootViewController = std::move(controller);
    if (m_rootViewController)
        m_rootViewController->m_window = weakSelf(this);
}

void UIWindow::makeKeyAndVisible()
{
    assertIsMainThread();
    m_hidden = false;
    auto& state = keyState();
    auto self = protectedSelf(this);
    state.key = self;
    // Drops dead entries and this window's earlier entry, then appends it. The history holds each
    // live window once, most recent last.
    std::erase_if(state.history, [&](const auto& weak) { auto window = weak.lock(); return !window || window == self; });
    state.history.push_back(self);

    ScriptValue root;
    ScriptValue view;
    // Calling view() makes a plain UIView if none was loaded, so the trace always has a view class
    // when there is a root.
    if (m_rootViewController) {
        root = m_rootViewController->traceName();
        view = vrax::foundation::demangledName(typeid(*m_rootViewController->view()));
    }
    Trace::record("window.makeKeyAndVisible", ScriptValue::dictionary({ { "window", m_traceName }, { "scene", nameOrNull(windowScene()) },
        { "rootViewController", root }, { "view", view } }));
}

bool UIWindow::isKeyWindow() const
{
    auto key = keyState().key.lock();
    return key.get() == this;
}

namespace vrax::uikit {

void windowSceneDidDisconnect(const std::shared_ptr<UIWindowScene>& scene)
{
    assertIsMainThread();
    auto& state = keyState();
    auto key = state.key.lock();
    // Does nothing unless the current key window belongs to the departed scene.
    if (!key || key->windowScene() != scene)
        return;
    state.key.reset();
    std::erase_if(state.history, [&](const auto& weak) { auto window = weak.lock(); return !window || window->windowScene() == scene; });
    // Scans from newest to oldest. If no visible window on a connected scene remains, key stays
    // empty and the trace records null.
    for (auto it = state.history.rbegin(); it != state.history.rend(); ++it) {
        auto window = it->lock();
        if (window && !window->isHidden() && isConnected(window->windowScene())) {
            state.key = window;
            break;
        }
    }
    auto newKey = state.key.lock();
    Trace::record("window.key", ScriptValue::dictionary({ { "window", newKey ? ScriptValue(newKey->traceName()) : ScriptValue() },
        { "scene", newKey ? nameOrNull(newKey->windowScene()) : ScriptValue() }, { "previous", key->traceName() } }));
}

} // namespace vrax::uikit
