/*
 * Builds an activity from a script dictionary. It requires a string type and accepts a webpageURL
 * that is absent or null; any other webpageURL that is not a string, or that NSURL::URLWithString
 * rejects, rejects the whole activity.
 */
#include "NSUserActivity.h"

const char* const NSUserActivityTypeBrowsingWeb = "NSUserActivityTypeBrowsingWeb";

std::shared_ptr<NSUserActivity> NSUserActivity::activityWithDictionary(const ScriptValue& dictionary)
{
    auto* type = dictionary.find("activityType");
    if (!type || !type->isString())
        return nullptr;
    auto activity = std::make_shared<NSUserActivity>(type->asString());
    if (auto* url = dictionary.find("webpageURL"); url && !url->isNull()) {
        auto webpageURL = url->isString() ? NSURL::URLWithString(url->asString()) : nullptr;
        if (!webpageURL)
            return nullptr;
        activity->setWebpageURL(std::move(webpageURL));
    }
    return activity;
}
