/*
 * Checks which controller ScriptPresentedViewController gives back. It gives none when there is no
 * key window or the key window has no root. It gives the key window's root when nothing is
 * presented on it. Otherwise it gives the topmost presented controller, counting one still
 * animating in and stopping below one being dismissed. Each test builds its windows with the
 * UIKitTest fixture and uses presentNow or runUntilIdle to let transitions finish before checking.
 */
#include "UIKitTestSupport.h"

#include "platform/script/ScriptPresentedViewController.h"

using namespace vrax::testing;

namespace {

using PresentedViewControllerTests = UIKitTest;

TEST_F(PresentedViewControllerTests, NoneWithoutAKeyWindowOrWithoutARoot)
{
    // The fixture's SetUp makes only the application, so at this point no scene or window exists
    // at all.
    EXPECT_EQ(ScriptPresentedViewController(), nullptr);
    auto window = UIWindow::initWithWindowScene(connectWindowScene("scene-1"));
    window->setRootViewController(std::make_shared<UIViewController>());
    EXPECT_EQ(ScriptPresentedViewController(), nullptr) << "the window is not key";
    window->setRootViewController(nullptr);
    window->makeKeyAndVisible();
    EXPECT_EQ(ScriptPresentedViewController(), nullptr) << "the key window has no root";
}

TEST_F(PresentedViewControllerTests, TheKeyWindowsRootWhenNothingIsPresented)
{
    // Two windows are each made key, and the later one takes the key role, so the answer must be
    // scene-2's root, not scene-1's.
    keyWindow("scene-1");
    auto key = keyWindow("scene-2");
    EXPECT_EQ(ScriptPresentedViewController(), key->rootViewController());
}

TEST_F(PresentedViewControllerTests, TheTopmostPresentedController)
{
    auto root = keyWindow()->rootViewController();
    auto first = std::make_shared<UIViewController>();
    auto second = std::make_shared<UIViewController>();
    presentNow(root, first);
    // The presentation is animated and not waited for, so the first check below sees it while the
    // transition is still running.
    first->presentViewController_animated_completion(second, true, nullptr);
    // Still animating in: already the topmost.
    EXPECT_EQ(ScriptPresentedViewController(), second);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(ScriptPresentedViewController(), second);
}

TEST_F(PresentedViewControllerTests, AControllerBeingDismissedEndsTheSearch)
{
    auto root = keyWindow()->rootViewController();
    auto first = std::make_shared<UIViewController>();
    auto second = std::make_shared<UIViewController>();
    presentNow(root, first);
    presentNow(first, second);

    // While second is animating out it no longer counts, so the search ends at its presenter,
    // first.
    second->dismissViewControllerAnimated_completion(true, nullptr);
    EXPECT_EQ(ScriptPresentedViewController(), first);
    // Dismissing from root takes down the stack above it; once the transitions finish, nothing is
    // presented and root itself is the answer.
    root->dismissViewControllerAnimated_completion(true, nullptr);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(ScriptPresentedViewController(), root);
}

} // namespace
