#include "UIApplication.h"

#include "platform/dispatch/DispatchQueue.h"

const char* const UIApplicationLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
const char* const UIApplicationLaunchOptionsUserActivityDictionaryKey = "UIApplicationLaunchOptionsUserActivityDictionaryKey";
const char* const UIApplicationLaunchOptionsUserActivityTypeKey = "UIApplicationLaunchOptionsUserActivityTypeKey";

namespace {
std::shared_ptr<UIApplication>& sharedSlot()
{
    static std::shared_ptr<UIApplication> app;
    return app;
}
}

std::shared_ptr<UIApplication> UIApplication::sharedApplication()
{
    return sharedSlot();
}

namespace vrax::uikit {
void setSharedApplication(std::shared_ptr<UIApplication> app)
{
    sharedSlot() = std::move(app);
}
}
