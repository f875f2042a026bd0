#pragma once

// The application object and its delegate protocol. UIApplicationMain makes
// the one application and its delegate, and runs the main loop. Everything
// here is for the main thread only.

#include "UIResponder.h"
#include "platform/foundation/NSSet.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/ScriptValue.h"

#include <memory>
#include <string>
#include <vector>

class UIApplication;
class UIScene;
class UISceneConfiguration;
class UISceneConnectionOptions;
class UISceneSession;
class UIWindow;

// Launch options are a dictionary of script values, or null for none: the URL
// entry holds the URL's text and the user-activity entry a dictionary with the
// activity's type and the activity itself as {"activityType", "webpageURL"}.
extern const char* const UIApplicationLaunchOptionsURLKey;
extern const char* const UIApplicationLaunchOptionsUserActivityDictionaryKey;
extern const char* const UIApplicationLaunchOptionsUserActivityTypeKey;
extern const char* const UIApplicationLaunchOptionsUserActivityKey;

// Every method is optional; the defaults do what UIKit does for a delegate
// that does not implement it.
class UIApplicationDelegate {
public:
    virtual ~UIApplicationDelegate() = default;

    virtual bool application_didFinishLaunchingWithOptions(const std::shared_ptr<UIApplication>&, const ScriptValue& /*launchOptions*/) { return true; }

    // The configuration for a connecting scene. There is no information
    // property list to fall back on here: without an answer the scene gets no
    // delegate.
    virtual std::shared_ptr<UISceneConfiguration> application_configurationForConnectingSceneSession_options(const std::shared_ptr<UIApplication>&,
        const std::shared_ptr<UISceneSession>&, const std::shared_ptr<UISceneConnectionOptions>&)
    {
        return nullptr;
    }

    // A URL opened in the app; `options` is a dictionary of open-URL options.
    // Answers whether the app handled it.
    virtual bool application_openURL_options(const std::shared_ptr<UIApplication>&, const std::shared_ptr<NSURL>&, const ScriptValue& /*options*/) { return false; }

    virtual std::shared_ptr<UIWindow> window() const { return nullptr; }
    virtual void setWindow(std::shared_ptr<UIWindow>) { }
};

class UIApplication : public UIResponder {
public:
    static std::shared_ptr<UIApplication> sharedApplication();

    std::shared_ptr<UIApplicationDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::shared_ptr<UIApplicationDelegate> delegate) { m_delegate = std::move(delegate); }

    // The scenes connected now. The application holds them while they are.
    NSSet<UIScene> connectedScenes() const { return NSSet<UIScene>(m_connectedScenes); }
    // The windows of every connected window scene, scenes in the order they
    // connected and each scene's windows oldest first.
    std::vector<std::shared_ptr<UIWindow>> windows() const;

    // The system's side: a scene joins when it connects and leaves when the
    // system lets it go.
    void addConnectedScene(const std::shared_ptr<UIScene>&);
    void removeConnectedScene(const std::shared_ptr<UIScene>&);

private:
    std::shared_ptr<UIApplicationDelegate> m_delegate;
    std::vector<std::shared_ptr<UIScene>> m_connectedScenes;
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
