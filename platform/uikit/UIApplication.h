#pragma once

// The application object and its delegate protocol. UIApplicationMain makes
// the one application and its delegate, and runs the main loop. Everything
// here is for the main thread only.

#include "UIResponder.h"
#include "platform/foundation/ScriptValue.h"

#include <memory>
#include <string>

class UIApplication;
class UIWindow;

// Launch options are a dictionary of script values, or null for none: the URL
// entry holds the URL's text and the user-activity entry a dictionary with the
// activity's type and web page URL.
extern const char* const UIApplicationLaunchOptionsURLKey;
extern const char* const UIApplicationLaunchOptionsUserActivityDictionaryKey;
extern const char* const UIApplicationLaunchOptionsUserActivityTypeKey;

// Every method is optional; the defaults do what UIKit does for a delegate
// that does not implement it.
class UIApplicationDelegate {
public:
    virtual ~UIApplicationDelegate() = default;

    virtual bool application_didFinishLaunchingWithOptions(const std::shared_ptr<UIApplication>&, const ScriptValue& /*launchOptions*/) { return true; }

    virtual std::shared_ptr<UIWindow> window() const { return nullptr; }
    virtual void setWindow(std::shared_ptr<UIWindow>) { }
};

class UIApplication : public UIResponder {
public:
    static std::shared_ptr<UIApplication> sharedApplication();

    std::shared_ptr<UIApplicationDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::shared_ptr<UIApplicationDelegate> delegate) { m_delegate = std::move(delegate); }

private:
    std::shared_ptr<UIApplicationDelegate> m_delegate;
};

// Makes the application (the default UIApplication when `principalClassName`
// is empty) and one delegate from `delegateClassName`, launches it and runs
// the main loop on the calling thread while the device feeds it system events.
// Answers the process's exit status.
int UIApplicationMain(int argc, char* argv[], const std::string& principalClassName, const std::string& delegateClassName);

namespace vrax::uikit {
// Set by UIApplicationMain, and by tests that build an application by hand.
void setSharedApplication(std::shared_ptr<UIApplication>);
}
