/*
 * Sets up shell tests that launch the real AppDelegate on a script bundle the test writes.
 * ShellTest::SetUp points the main bundle at a temporary folder, builds a UIApplication with that
 * delegate and makes it the shared application. launch then writes main.jsbundle into the folder,
 * runs didFinishLaunching and drains queued work until the bridge reports Loaded, so a bundle is
 * only seen if launch comes after SetUp. recordRouter swaps in a RecordingRouter so tests can read
 * back each deep-link call and the key window at that moment. urlsHeard reads the trace lines that
 * listeningBundle logs for each "url" event.
 */
#pragma once

// The real app delegate launched on a test bundle, UIKit's scene life cycle
// around it, and a recording stand-in for the deep-link router's operations.

#include "app/AppDelegate.h"
#include "app/SceneDelegate.h"
#include "platform/foundation/NSBundle.h"
#include "platform/linking/DeepLinkRouter.h"
#include "platform/uikit/SceneLifecycle.h"
#include "platform/uikit/UISceneConnectionOptions.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/UIWindowScene.h"
#include "platform/voip/VoipPushRelay.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace vrax::testing {

// Registers the root component and logs what scripts hear of "url".
inline const char* listeningBundle = R"JS(
vrax.registerComponent("VRAX", (props, root) => vrax.log("VRAX started", { tag: root.tag }));
vrax.on("url", (event) => vrax.log("url heard", event));
)JS";

// Each override appends one Call and returns `answer`, so a test can set `answer` to false and see
// how its caller handles a refused link.
class RecordingRouter : public DeepLinkRouter::Operations {
public:
    // An openURL record has a null activity and hadRestorationHandler false; a
    // continueUserActivity record has a null url, empty options and a null optionsAddress.
    struct Call {
        std::string operation;
        std::shared_ptr<UIApplication> application;
        std::shared_ptr<NSURL> url;
        ScriptValue options;
        // The address of the options reference the caller passed, so a test can compare it with
        // the address of its own value; it points into the caller's object and is only meaningful
        // while that object lives.
        const ScriptValue* optionsAddress = nullptr;
        std::shared_ptr<NSUserActivity> activity;
        bool hadRestorationHandler = false;
        // The key window, and whether it was visible, when the call came.
        std::shared_ptr<UIWindow> keyWindow;
    };

    bool openURL(const std::shared_ptr<UIApplication>& application, const std::shared_ptr<NSURL>& url, const ScriptValue& options) override
    {
        // The key window is sampled now, so the record shows which window was key when the link
        // arrived, not when the test asserts.
        calls.push_back({ "openURL", application, url, options, &options, nullptr, false, currentKeyWindow() });
        return answer;
    }
    bool continueUserActivity(const std::shared_ptr<UIApplication>& application, const std::shared_ptr<NSUserActivity>& activity,
        DeepLinkRouter::RestorationHandler handler) override
    {
        calls.push_back({ "continueUserActivity", application, nullptr, {}, nullptr, activity, handler != nullptr, currentKeyWindow() });
        return answer;
    }

    std::vector<Call> calls;
    bool answer = true;

private:
    // Scans the shared application's windows in order and returns the first one that is key and
    // not hidden; it returns nullptr when none is, for example before any scene has made a window
    // key.
    static std::shared_ptr<UIWindow> currentKeyWindow()
    {
        for (auto& window : UIApplication::sharedApplication()->windows()) {
            if (window->isKeyWindow() && !window->isHidden())
                return window;
        }
        return nullptr;
    }
};

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This must be set before launch, so that the delegate finds the main.jsbundle that launch
        // writes into this same folder.
        NSBundle::setMainBundlePathForTesting(resources.path().string());
        VoipPushRelay::resetForTesting();
        application = std::make_shared<UIApplication>();
        appDelegate = std::make_shared<AppDelegate>();
        application->setDelegate(appDelegate);
        // RecordingRouter::currentKeyWindow reads its windows through this shared application.
        uikit::setSharedApplication(application);
    }

    void TearDown() override
    {
        // The router is cleared first, so no later work records into a router this test no longer
        // checks.
        DeepLinkRouter::setOperationsForTesting(nullptr);
        uikit::setSharedApplication(nullptr);
        application->setDelegate(nullptr);
        appDelegate.reset();
        // Drains work queued during teardown while the temporary folder and trace still exist;
        // data members are only destroyed after TearDown returns.
        runUntilIdle();
    }

    // Launches on `bundle` and waits until it has run.
    void launch(const std::string& bundle = listeningBundle, const ScriptValue& options = {})
    {
        writeFile(resources / "main.jsbundle", bundle);
        // ASSERT_* in a void helper returns only from launch, not from the test, so callers that
        // need to stop on a failed launch must check HasFatalFailure.
        ASSERT_TRUE(appDelegate->application_didFinishLaunchingWithOptions(application, options));
        ASSERT_TRUE(runUntilIdle());
        ASSERT_EQ(appDelegate->bridge()->loadState(), ScriptBridge::LoadState::Loaded);
    }

    std::shared_ptr<RecordingRouter> recordRouter()
    {
        auto router = std::make_shared<RecordingRouter>();
        // The router stays installed for the rest of the test, until TearDown clears it.
        DeepLinkRouter::setOperationsForTesting(router);
        return router;
    }

    std::shared_ptr<UIScene> connect(const std::string& name, uikit::SceneKind kind = uikit::SceneKind::Window,
        std::shared_ptr<UISceneConnectionOptions> options = std::make_shared<UISceneConnectionOptions>())
    {
        // Each scene gets a fresh session with the given name and the application role.
        auto session = std::make_shared<UISceneSession>(name, UIWindowSceneSessionRoleApplication);
        return uikit::connectScene(application, kind, session, options);
    }

    static std::shared_ptr<SceneDelegate> sceneDelegateOf(const std::shared_ptr<UIScene>& scene)
    {
        // Yields nullptr if the scene's delegate is not a SceneDelegate.
        return std::dynamic_pointer_cast<SceneDelegate>(scene->delegate());
    }

    static NSSet<UIOpenURLContext> contexts(const std::vector<std::string>& urls)
    {
        std::vector<std::shared_ptr<UIOpenURLContext>> made;
        for (auto& url : urls)
            made.push_back(std::make_shared<UIOpenURLContext>(NSURL::URLWithString(url)));
        return NSSet<UIOpenURLContext>(std::move(made));
    }

    static std::shared_ptr<NSUserActivity> activity(const std::string& type, const std::string& page = {})
    {
        auto made = std::make_shared<NSUserActivity>(type);
        // An empty `page` leaves the activity without a webpage URL.
        if (!page.empty())
            made->setWebpageURL(NSURL::URLWithString(page));
        return made;
    }

    // What the scripts heard of "url", in order.
    std::vector<std::string> urlsHeard() const
    {
        std::vector<std::string> urls;
        // listeningBundle logs the whole event as details, so each entry's "url" field is the URL
        // a script received.
        for (auto& details : trace.scriptLogs("url heard"))
            urls.push_back(details["url"].asString());
        return urls;
    }

    // Declared first, so it is destroyed last, after the delegate and application that may still
    // write to it.
    TraceCapture trace;
    TemporaryFolder resources;
    std::shared_ptr<UIApplication> application;
    std::shared_ptr<AppDelegate> appDelegate;
};

} // namespace vrax::testing
