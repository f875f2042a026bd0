/*
 * Tests UIWindow key state and the application's window list. Only one window is key at a time,
 * and a new window stays hidden and not key until makeKeyAndVisible. Neither the scene nor the
 * application keeps a window alive. When the key window's scene is removed, key status passes to a
 * window of a scene still connected. makeKeyAndVisible writes a trace line naming the window,
 * scene, root controller and view.
 */
#include "UIKitTestSupport.h"

#include "platform/uikit/SceneLifecycle.h"

using namespace vrax::testing;

namespace {

using WindowTests = UIKitTest;

TEST_F(WindowTests, OneWindowIsKeyAtATime)
{
    auto first = keyWindow("scene-1");
    EXPECT_TRUE(first->isKeyWindow());
    EXPECT_FALSE(first->isHidden());
    auto second = keyWindow("scene-2");
    EXPECT_TRUE(second->isKeyWindow());
    EXPECT_FALSE(first->isKeyWindow());
    // The application lists windows in the order they were made; the fixture's windows vector
    // keeps both alive.
    EXPECT_EQ(application->windows(), (std::vector { first, second }));
}

TEST_F(WindowTests, AWindowIsHiddenAndNotKeyUntilMadeKeyAndVisible)
{
    auto window = UIWindow::initWithWindowScene(connectWindowScene("scene-1"));
    EXPECT_TRUE(window->isHidden());
    EXPECT_FALSE(window->isKeyWindow());
    // A window is listed by the application as soon as it is made, even while it is hidden and not
    // key.
    EXPECT_EQ(application->windows(), (std::vector { window }));
}

TEST_F(WindowTests, TheSceneDoesNotKeepItsWindowsAlive)
{
    auto scene = connectWindowScene("scene-1");
    // The temporary returned by initWithWindowScene is the only strong owner, so the weak pointer
    // expires at once. The empty lists below show the scene and the application hold no strong
    // reference.
    std::weak_ptr<UIWindow> weak = UIWindow::initWithWindowScene(scene);
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(scene->windows().empty());
    EXPECT_TRUE(application->windows().empty());
}

TEST_F(WindowTests, WhenTheKeyWindowsSceneGoesTheLastKeyWindowOfAConnectedSceneIsKeyAgain)
{
    auto first = keyWindow("scene-1");
    auto second = keyWindow("scene-2");
    // Removing second's scene drops second from the list and makes first, the window of a scene
    // still connected, key again.
    application->removeConnectedScene(second->windowScene());
    EXPECT_TRUE(first->isKeyWindow());
    EXPECT_FALSE(second->isKeyWindow());
    EXPECT_EQ(application->windows(), (std::vector { first }));

    // With no connected scene left that has a window, no window is key.
    application->removeConnectedScene(first->windowScene());
    EXPECT_FALSE(first->isKeyWindow());
    auto keys = trace.ofKind("window.key");
    // Only the two changes caused by removing scenes appear as window.key lines: first getting key
    // again, then no key window, which is traced as null.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0]["window"], ScriptValue(first->traceName()));
    EXPECT_TRUE(keys[1]["window"].isNull());
}

TEST_F(WindowTests, MakeKeyAndVisibleIsTracedWithSceneRootAndView)
{
    auto window = keyWindow("scene-7");
    auto lines = trace.ofKind("window.makeKeyAndVisible");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["window"], ScriptValue(window->traceName()));
    EXPECT_EQ(lines[0]["scene"], ScriptValue("scene-7"));
    EXPECT_EQ(lines[0]["rootViewController"], ScriptValue(window->rootViewController()->traceName()));
    // The view is traced by its class name.
    EXPECT_EQ(lines[0]["view"], ScriptValue("UIView"));
}

} // namespace
