#pragma once

// A view controller: a view, and the modal presentation of other controllers.
// Presenting and dismissing are transitions that take a while on the main
// loop (an animation, or the next turn of the loop when not animated):
// `presentedViewController` is set as soon as a presentation starts and
// cleared when a dismissal ends, and `isBeingDismissed` is true in between.
// A presenter runs one transition at a time; a present or dismiss asked for
// during one waits until it has ended. As on the device, a controller that
// already presents another, or that is not in a window, refuses to present
// (the trace says why), and a controller that is already presented cannot be
// presented again. Main thread only.

#include "UIResponder.h"
#include "UIView.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>

class UIWindow;

class UIViewController : public UIResponder {
public:
    UIViewController();

    // Made on first use (a plain UIView) unless one was set.
    std::shared_ptr<UIView> view();
    void setView(std::shared_ptr<UIView> view) { m_view = std::move(view); }
    bool isViewLoaded() const { return m_view != nullptr; }

    void presentViewController_animated_completion(const std::shared_ptr<UIViewController>& controller, bool animated, std::function<void()> completion);
    // Dismisses the controller this one presents, or else this one from its
    // presenter; with neither, does nothing and calls nothing.
    void dismissViewControllerAnimated_completion(bool animated, std::function<void()> completion);

    std::shared_ptr<UIViewController> presentedViewController() const { return m_presented; }
    std::shared_ptr<UIViewController> presentingViewController() const { return m_presenting.lock(); }
    bool isBeingPresented() const { return m_beingPresented; }
    bool isBeingDismissed() const { return m_beingDismissed; }

    // "UIViewController#3", with the controller's own class: names it in the trace.
    std::string traceName() const;

    // How long an animated transition takes.
    static std::chrono::milliseconds transitionDuration();
    static void setTransitionDurationForTesting(std::chrono::milliseconds);

private:
    friend class UIWindow;

    const char* refusalToPresent(const UIViewController& controller) const;
    bool isInWindowHierarchy() const;
    void dismissPresented(bool animated, std::function<void()> completion);
    void finishTransition();
    void afterTransition(bool animated, std::function<void()> step);

    std::shared_ptr<UIView> m_view;
    std::shared_ptr<UIViewController> m_presented;
    std::weak_ptr<UIViewController> m_presenting;
    // Set while this controller is some window's root.
    std::weak_ptr<UIWindow> m_window;
    bool m_beingPresented = false;
    bool m_beingDismissed = false;
    bool m_inTransition = false;
    std::deque<std::function<void()>> m_waitingTransitions;
    unsigned long long m_number;
};
