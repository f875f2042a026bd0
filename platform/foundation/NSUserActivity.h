#pragma once

// An activity the user was doing elsewhere that the app is asked to continue.
// A web-browsing activity carries the page it shows as `webpageURL`; other
// types may carry none.

#include "NSObject.h"
#include "NSURL.h"
#include "ScriptValue.h"

#include <memory>
#include <string>

extern const char* const NSUserActivityTypeBrowsingWeb;

class NSUserActivity : public NSObject {
public:
    explicit NSUserActivity(std::string activityType) : m_activityType(std::move(activityType)) { }

    // From {"activityType": text, "webpageURL": text (optional)}, the form
    // activities take in launch options and scenarios; nullptr when the
    // dictionary has no type or its web page URL is not a URL.
    static std::shared_ptr<NSUserActivity> activityWithDictionary(const ScriptValue&);

    const std::string& activityType() const { return m_activityType; }
    std::shared_ptr<NSURL> webpageURL() const { return m_webpageURL; }
    void setWebpageURL(std::shared_ptr<NSURL> url) { m_webpageURL = std::move(url); }

private:
    std::string m_activityType;
    std::shared_ptr<NSURL> m_webpageURL;
};
