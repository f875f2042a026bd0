#pragma once

// What came with a scene's connection: URLs to open and user activities to
// continue, each as a set (no order).

#include "UIOpenURLContext.h"
#include "platform/foundation/NSSet.h"
#include "platform/foundation/NSUserActivity.h"

class UISceneConnectionOptions : public NSObject {
public:
    UISceneConnectionOptions() = default;
    UISceneConnectionOptions(NSSet<UIOpenURLContext> urlContexts, NSSet<NSUserActivity> userActivities)
        : m_urlContexts(std::move(urlContexts))
        , m_userActivities(std::move(userActivities))
    {
    }

    const NSSet<UIOpenURLContext>& URLContexts() const { return m_urlContexts; }
    const NSSet<NSUserActivity>& userActivities() const { return m_userActivities; }

private:
    NSSet<UIOpenURLContext> m_urlContexts;
    NSSet<NSUserActivity> m_userActivities;
};
