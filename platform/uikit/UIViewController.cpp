/*
 * Implements modal presentation between view controllers. A present or dismiss sets the links
 * between presenter and presented at once, records a trace event, and finishes in a later
 * main-queue step through afterTransition. While a presenter is in a transition, further requests
 * on it queue in m_waitingTransitions, and finishTransition replays them in order. Presenting is
 * refused unless the presenter's chain of presenters ends at a window's root. A process-wide
 * counter numbers controllers for their trace names.
 */
#include "UIViewController.h"

#include "UIWindow.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/trace/Trace.h"

#include <atomic>

using vrax::Trace;

namespace {

// Allocated once and never freed, so it can still be read during static destruction. It starts at
// 250 ms.
std::chrono::milliseconds& durationSlot()
{
    static auto* duration = new std::chrono::milliseconds(250);
    return *duration;
}

// The counter is atomic and pre-incremented, so the first controller is numbered 1.
unsigned long long nextControllerNumber()
{
    static std::atomic<unsigned long long> number = 0;
    return ++number;
}

ScriptValue transitionFields(const UIViewController& presenting, const UIViewController& presented)
{
    return ScriptValue::dictionary({ { "presenting", presenting.traceName() }, { "presented", presented.traceName() } });
}

} // namespace

UIViewController::UIViewController()
    : m_number(nextControllerNumber())
{
}

std::shared_ptr<UIView> UIViewController::view()
{
    if (!m_view)
        m_view = std::make_shared<UIView>();
    return m_view;
}

std::string UIViewController::traceName() const
{
    return vrax::foundation::demangledName(typeid(*this)) + "#" + std::to_string(m_number);
}

std::chrono::milliseconds UIViewController::transitionDuration()
{
    return durationSlot();
}

void UIViewController::setTransitionDurationForTesting(std::chrono::milliseconds duration)
{
    durationSlot() = duration;
}

// Follows presenting links down to the controller at the bottom of the chain. holder keeps each
// presenter alive while root points into it, because presentingViewController only locks a weak
// pointer. The result is true only if that bottom controller is still the root of a live window.
bool UIViewController::isInWindowHierarchy() const
{
    const UIViewController* root = this;
    std::shared_ptr<UIViewController> holder;
    while (auto presenting = root->presentingViewController()) {
        holder = presenting;
        root = holder.get();
    }
    auto window = root->m_window.lock();
    return window && window->rootViewController().get() == root;
}

// Returns the reason for refusal, or null if the presentation may go ahead. The checks run in
// order, so the first one that fails names the reason.
const char* UIViewController::refusalToPresent(const UIViewController& controller) const
{
    if (&controller == this || controller.presentingViewController() || !controller.m_window.expired())
        return "the controller is already presented or in a window";
    if (m_presented)
        return "the presenter is already presenting a controller";
    if (m_beingDismissed)
        return "the presenter is being dismissed";
    if (!isInWindowHierarchy())
        return "the presenter is not in a window";
    return nullptr;
}

void UIViewController::presentViewController_animated_completion(const std::shared_ptr<UIViewController>& controller, bool animated, std::function<void()> completion)
{
    assertIsMainThread();
    if (!controller)
        return;
    auto self = protectedSelf(this);
    // During a transition the whole request, completion included, is queued and replayed later.
    // The refusal checks then run against the state at that later time.
    if (m_inTransition) {
        m_waitingTransitions.push_back([self, controller, animated, completion = std::move(completion)]() mutable {
            self->presentViewController_animated_completion(controller, animated, std::move(completion));
        });
        return;
    }
    auto fields = transitionFields(*this, *controller);
    if (auto reason = refusalToPresent(*controller)) {
        fields.set("reason", reason);
        Trace::record("viewController.presentRefused", std::move(fields));
        return;
    }
    // Links are set before the transition ends. A second present that arrives after this one ends
    // is refused because m_presented is already set.
    m_presented = controller;
    controller->m_presenting = self;
    controller->m_beingPresented = true;
    m_inTransition = true;
    fields.set("animated", animated);
    Trace::record("viewController.present", std::move(fields));

    // The completion runs while m_inTransition is still true. A present or dismiss it issues is
    // therefore queued, and finishTransition runs it right after.
    afterTransition(animated, [self, controller, completion = std::move(completion)] {
        controller->m_beingPresented = false;
        Trace::record("viewController.presented", transitionFields(*self, *controller));
        if (completion)
            completion();
        self->finishTransition();
    });
}

// Only the presented controller is dismissed, never this one's presenter as well.
void UIViewController::dismissViewControllerAnimated_completion(bool animated, std::function<void()> completion)
{
    assertIsMainThread();
    if (m_presented) {
        dismissPresented(animated, std::move(completion));
        return;
    }
    if (auto presenting = presentingViewController())
        presenting->dismissPresented(animated, std::move(completion));
}

void UIViewController::dismissPresented(bool animated, std::function<void()> completion)
{
    auto self = protectedSelf(this);
    if (m_inTransition) {
        m_waitingTransitions.push_back([self, animated, completion = std::move(completion)]() mutable {
            self->dismissPresented(animated, std::move(completion));
        });
        return;
    }
    auto controller = m_presented;
    // Dismissed already while this request waited.
    if (!controller)
        return;
    controller->m_beingDismissed = true;
    m_inTransition = true;
    auto fields = transitionFields(*this, *controller);
    fields.set("animated", animated);
    Trace::record("viewController.dismiss", std::move(fields));

    // Example: A presents B, which presents C. A dismissing B clears B→C and C→B here in one step,
    // and then A's own link.
    afterTransition(animated, [self, controller, completion = std::move(completion)] {
        // Whatever the dismissed controller presented goes with it.
        for (auto above = controller; above;) {
            auto next = std::exchange(above->m_presented, nullptr);
            above->m_presenting.reset();
            above->m_beingDismissed = false;
            above = std::move(next);
        }
        self->m_presented.reset();
        Trace::record("viewController.dismissed", transitionFields(*self, *controller));
        if (completion)
            completion();
        self->finishTransition();
    });
}

// A replayed request that starts a transition sets m_inTransition again, which stops the loop
// until that transition's own finishTransition resumes it. A request that is refused or finds
// nothing to do leaves the flag clear, so the next one runs at once.
void UIViewController::finishTransition()
{
    m_inTransition = false;
    while (!m_inTransition && !m_waitingTransitions.empty()) {
        auto next = std::move(m_waitingTransitions.front());
        m_waitingTransitions.pop_front();
        next();
    }
}

// The step never runs synchronously: it waits transitionDuration when animated, or else the next
// turn of the main queue.
void UIViewController::afterTransition(bool animated, std::function<void()> step)
{
    if (animated)
        DispatchQueue::main()->asyncAfter(transitionDuration(), std::move(step));
    else
        DispatchQueue::main()->async(std::move(step));
}
