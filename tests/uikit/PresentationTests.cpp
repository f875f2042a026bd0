/*
 * Tests of view-controller presentation and dismissal on the key window's root. Presenting sets
 * both links at once and completes after the animation; a dismissal keeps isBeingDismissed until
 * it ends and takes stacked presentations with it. A request made during a transition waits for it
 * to end, and an invalid presentation is refused with a traced reason and no completion.
 * Assertions pair the controllers' links with trace lines from the fixture's capture and compare
 * seq numbers to check order, while runUntilIdle or runUntil drives the animations to their end.
 */
#include "UIKitTestSupport.h"

using namespace vrax::testing;

namespace {

class PresentationTests : public UIKitTest {
protected:
    void SetUp() override
    {
        UIKitTest::SetUp();
        // Read after UIKitTest::SetUp, which provides the key window this comes from.
        root = keyWindow()->rootViewController();
    }

    std::shared_ptr<UIViewController> root;
};

TEST_F(PresentationTests, PresentingSetsBothLinksAtOnceAndCompletesAfterTheAnimation)
{
    auto presented = std::make_shared<UIViewController>();
    int completions = 0;
    // Animated: the links change at once, but the completion waits for the main loop.
    root->presentViewController_animated_completion(presented, true, [&] { ++completions; });

    EXPECT_EQ(root->presentedViewController(), presented);
    EXPECT_EQ(presented->presentingViewController(), root);
    EXPECT_TRUE(presented->isBeingPresented());
    EXPECT_EQ(completions, 0);

    ASSERT_TRUE(runUntilIdle());
    EXPECT_FALSE(presented->isBeingPresented());
    EXPECT_EQ(completions, 1);
    // One viewController.presented line names both sides by their traceName.
    auto done = trace.ofKind("viewController.presented");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0]["presented"], ScriptValue(presented->traceName()));
    EXPECT_EQ(done[0]["presenting"], ScriptValue(root->traceName()));
}

TEST_F(PresentationTests, IsBeingDismissedHoldsForTheWholeDismissal)
{
    auto presented = std::make_shared<UIViewController>();
    presentNow(root, presented);

    bool completed = false;
    // Asked of the presented controller itself: its presenter does the dismissing.
    presented->dismissViewControllerAnimated_completion(true, [&] { completed = true; });
    EXPECT_TRUE(presented->isBeingDismissed());
    EXPECT_EQ(root->presentedViewController(), presented);

    // Waits for the completion itself rather than for idle; by the time it runs, both links are
    // cleared.
    ASSERT_TRUE(runUntil([&] { return completed; }));
    EXPECT_FALSE(presented->isBeingDismissed());
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(presented->presentingViewController(), nullptr);
    EXPECT_EQ(trace.ofKind("viewController.dismiss").size(), 1u);
    EXPECT_EQ(trace.ofKind("viewController.dismissed").size(), 1u);
}

TEST_F(PresentationTests, DismissingTakesEverythingAboveAlong)
{
    auto first = std::make_shared<UIViewController>();
    auto second = std::make_shared<UIViewController>();
    presentNow(root, first);
    presentNow(first, second);

    // Dismissing from root removes first and second together, and second's presenting link is
    // cleared as well.
    root->dismissViewControllerAnimated_completion(true, nullptr);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(first->presentedViewController(), nullptr);
    EXPECT_EQ(second->presentingViewController(), nullptr);
}

TEST_F(PresentationTests, NothingToDismissCallsNothing)
{
    bool completed = false;
    // With nothing presented, the completion is never called and no dismiss is traced.
    root->dismissViewControllerAnimated_completion(true, [&] { completed = true; });
    ASSERT_TRUE(runUntilIdle());
    EXPECT_FALSE(completed);
    EXPECT_TRUE(trace.ofKind("viewController.dismiss").empty());
}

// A present asked for while the presenter's earlier presentation is being
// dismissed runs once the dismissal has ended, on the same presenter.
TEST_F(PresentationTests, PresentingDuringADismissalWaitsForItsEnd)
{
    auto leaving = std::make_shared<UIViewController>();
    auto arriving = std::make_shared<UIViewController>();
    presentNow(root, leaving);

    // leaving asks its presenter, root, to dismiss it.
    leaving->dismissViewControllerAnimated_completion(true, nullptr);
    bool presented = false;
    root->presentViewController_animated_completion(arriving, true, [&] { presented = true; });
    // The new present is held back: root still shows leaving until the dismissal ends.
    EXPECT_EQ(root->presentedViewController(), leaving);

    ASSERT_TRUE(runUntilIdle());
    EXPECT_TRUE(presented);
    EXPECT_EQ(root->presentedViewController(), arriving);
    EXPECT_EQ(arriving->presentingViewController(), root);
    auto presents = trace.ofKind("viewController.present");
    ASSERT_EQ(presents.size(), 2u);
    // One present line comes from presentNow and the second from the held-back present, whose seq
    // comes after the dismissed line's.
    EXPECT_GT(presents[1]["seq"].asUnsignedInteger(), trace.ofKind("viewController.dismissed").at(0)["seq"].asUnsignedInteger());
}

// A dismissal asked for while the presentation is still animating waits for it.
TEST_F(PresentationTests, DismissingDuringThePresentationWaitsForIt)
{
    auto presented = std::make_shared<UIViewController>();
    std::vector<std::string> order;
    root->presentViewController_animated_completion(presented, true, [&] { order.push_back("presented"); });
    // The dismissal is asked for before the presentation's animation has ended; order shows which
    // completion ran first.
    presented->dismissViewControllerAnimated_completion(true, [&] { order.push_back("dismissed"); });
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(order, (std::vector<std::string> { "presented", "dismissed" }));
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

// setUp builds the situation from the root and returns the presenter and the controller to
// present; reason is the expected trace text.
struct RefusalCase {
    const char* name;
    std::function<std::pair<std::shared_ptr<UIViewController>, std::shared_ptr<UIViewController>>(std::shared_ptr<UIViewController> root)> setUp;
    const char* reason;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class PresentationRefusalTests : public PresentationTests, public ::testing::WithParamInterface<RefusalCase> { };

TEST_P(PresentationRefusalTests, RefusesWithoutChangingAnythingOrCompleting)
{
    auto [presenter, controller] = GetParam().setUp(root);
    // Lets any presentation started in setUp finish before the before-state is read.
    ASSERT_TRUE(runUntilIdle());
    // The links are read before the attempt so the test can show they are unchanged after it.
    auto presentedBefore = presenter->presentedViewController();
    auto presentingBefore = controller->presentingViewController();

    bool completed = false;
    presenter->presentViewController_animated_completion(controller, true, [&] { completed = true; });
    ASSERT_TRUE(runUntilIdle());
    EXPECT_FALSE(completed);
    EXPECT_EQ(presenter->presentedViewController(), presentedBefore);
    EXPECT_EQ(controller->presentingViewController(), presentingBefore);
    auto refusals = trace.ofKind("viewController.presentRefused");
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0]["reason"], ScriptValue(GetParam().reason));
}

INSTANTIATE_TEST_SUITE_P(Cases, PresentationRefusalTests,
    ::testing::Values(
        RefusalCase { "AlreadyPresenting",
            [](auto root) {
                // Unanimated, so root is already presenting when the second present is asked for.
                root->presentViewController_animated_completion(std::make_shared<UIViewController>(), false, nullptr);
                return std::pair { root, std::make_shared<UIViewController>() };
            },
            "the presenter is already presenting a controller" },
        RefusalCase { "PresenterNotInAWindow",
            [](auto) { return std::pair { std::make_shared<UIViewController>(), std::make_shared<UIViewController>() }; },
            "the presenter is not in a window" },
        RefusalCase { "ControllerAlreadyPresentedElsewhere",
            [](auto root) {
                auto controller = std::make_shared<UIViewController>();
                root->presentViewController_animated_completion(controller, false, nullptr);
                // The controller is asked to present itself while root presents it, so it is
                // refused for already being presented.
                return std::pair { controller, controller };
            },
            "the controller is already presented or in a window" },
        RefusalCase { "ControllerIsAWindowsRoot",
            [](auto root) { return std::pair { root, root }; },
            "the controller is already presented or in a window" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
