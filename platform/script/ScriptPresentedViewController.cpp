/*
 * Walks from the first key window's root view controller up the chain of presented controllers and
 * answers the last one reached.
 */
#include "ScriptPresentedViewController.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

std::shared_ptr<UIViewController> ScriptPresentedViewController()
{
    assertIsMainThread();
    auto application = UIApplication::sharedApplication();
    if (!application)
        return nullptr;
    for (auto& window : application->windows()) {
        if (!window->isKeyWindow())
            continue;
        auto controller = window->rootViewController();
        while (controller) {
            auto presented = controller->presentedViewController();
            if (!presented || presented->isBeingDismissed())
                break;
            controller = std::move(presented);
        }
        // Only the first key window found is examined. A root with nothing presented is answered
        // as it is.
        return controller;
    }
    return nullptr;
}
