#pragma once

// A connected window scene with a key window whose root controller is in
// place, for tests of presentation and windows.

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/UIWindowScene.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace vrax::testing {

class UIKitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UIViewController::setTransitionDurationForTesting(std::chrono::milliseconds(30));
        application = std::make_shared<UIApplication>();
        uikit::setSharedApplication(application);
    }
    void TearDown() override { uikit::setSharedApplication(nullptr); }

    std::shared_ptr<UIWindowScene> connectWindowScene(const std::string& name)
    {
        auto scene = std::make_shared<UIWindowScene>(std::make_shared<UISceneSession>(name, UIWindowSceneSessionRoleApplication));
        application->addConnectedScene(scene);
        return scene;
    }

    // A key, visible window of a new scene with a plain root controller.
    std::shared_ptr<UIWindow> keyWindow(const std::string& sceneName = "scene-1")
    {
        auto window = UIWindow::initWithWindowScene(connectWindowScene(sceneName));
        window->setRootViewController(std::make_shared<UIViewController>());
        window->makeKeyAndVisible();
        windows.push_back(window);
        return window;
    }

    // Presents without animation and lets the presentation end.
    void presentNow(const std::shared_ptr<UIViewController>& presenter, const std::shared_ptr<UIViewController>& controller)
    {
        presenter->presentViewController_animated_completion(controller, false, nullptr);
        ASSERT_TRUE(runUntilIdle());
    }

    TraceCapture trace;
    std::shared_ptr<UIApplication> application;
    std::vector<std::shared_ptr<UIWindow>> windows;
};

} // namespace vrax::testing
