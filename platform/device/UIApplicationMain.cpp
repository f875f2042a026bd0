// UIApplicationMain belongs to UIKit, but here it is where the system starts
// the app, so it lives with the device.

#include "Device.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/trace/FileWriteTrace.h"
#include "platform/trace/Trace.h"
#include "platform/uikit/UIApplication.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

using namespace vrax;
using namespace vrax::device;

namespace {

// Exit codes: 2 for bad arguments, trace file or scenario, 1 when folders or classes cannot be set
// up, 3 when the app stayed busy past the timeout after launch or after some event.
enum ExitStatus { Success = 0, StartFailure = 1, BadInput = 2, Busy = 3 };

// Reports on standard error and in the trace, then answers status, so callers can return fail(...)
// directly.
int fail(int status, const std::string& message)
{
    std::fprintf(stderr, "vrax: %s\n", message.c_str());
    Trace::record("device.error", ScriptValue::dictionary({ { "message", message } }));
    return status;
}

// A folder that already exists is not an error; success is judged by whether a directory is there
// afterwards.
bool makeFolder(const std::string& path)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return std::filesystem::is_directory(path, ec);
}

} // namespace

// Runs in order: options, trace destination, the whole scenario parsed and checked, folders and
// foundation paths, application and delegate, launch, then each event followed by settle, and
// teardown. Any bad input ends the run before the app is created.
int UIApplicationMain(int argc, char* argv[], const std::string& principalClassName, const std::string& delegateClassName)
{
    assertIsMainThread();
    auto parsed = parseDeviceOptions(argc, argv);
    if (auto* error = std::get_if<std::string>(&parsed)) {
        // Option errors go only to standard error, since the trace destination is not chosen yet.
        std::fprintf(stderr, "vrax: %s\n", error->c_str());
        return BadInput;
    }
    auto options = std::get<DeviceOptions>(std::move(parsed));
    if (options.help) {
        // Help is printed before any trace file or folder is made.
        std::fputs(deviceUsage(argc > 0 ? argv[0] : "vrax", deviceEvents()).c_str(), stdout);
        return Success;
    }
    if (!options.trace.empty() && !Trace::writeToFile(options.trace)) {
        std::fprintf(stderr, "vrax: cannot write the trace to %s\n", options.trace.c_str());
        return BadInput;
    }

    std::vector<ScenarioEvent> events;
    if (!options.scenario.empty()) {
        std::ifstream file;
        std::istream* in = &std::cin;
        if (options.scenario != "-") {
            file.open(options.scenario);
            if (!file)
                return fail(BadInput, "cannot open the scenario " + options.scenario);
            in = &file;
        }
        auto result = parseScenario(*in, deviceEvents());
        if (auto* error = std::get_if<ScenarioError>(&result))
            return fail(BadInput, error->describe());
        events = std::get<std::vector<ScenarioEvent>>(std::move(result));
        // Starts at 1: a "launch" first is allowed, and any later one is refused by its line.
        for (size_t i = 1; i < events.size(); ++i) {
            if (events[i].name == "launch")
                return fail(BadInput, ScenarioError { events[i].line, "\"launch\" may only be the first event" }.describe());
        }
    }

    // The folders are made before the foundation paths point at them, so the app's first file
    // access finds them.
    if (!makeFolder(options.temporary) || !makeFolder(options.data))
        return fail(StartFailure, "cannot make the app's folders " + options.temporary + " and " + options.data);
    foundation::setMainBundlePath(options.resources);
    foundation::setTemporaryDirectory(options.temporary);
    foundation::setDataDirectory(options.data);
    traceFileWrites();

    std::shared_ptr<UIApplication> application;
    // An empty principal class name gives a plain UIApplication; otherwise the named class must
    // yield a UIApplication.
    if (principalClassName.empty())
        application = std::make_shared<UIApplication>();
    else
        application = std::dynamic_pointer_cast<UIApplication>(NSObjectFromClassName(principalClassName));
    if (!application)
        return fail(StartFailure, "no application class named '" + principalClassName + "'");
    auto delegate = std::dynamic_pointer_cast<UIApplicationDelegate>(NSObjectFromClassName(delegateClassName));
    if (!delegate)
        return fail(StartFailure, "no application delegate class named '" + delegateClassName + "'");
    application->setDelegate(delegate);
    uikit::setSharedApplication(application);

    bool allSettled = true;
    {
        Device device(options, application);
        ScriptValue launchOptions;
        size_t next = 0;
        // Launch options come only from a leading "launch" event, otherwise launchOptions stays
        // default-constructed; next then skips that event, which has no deliver step.
        if (!events.empty() && events[0].name == "launch") {
            launchOptions = events[0].fields["options"];
            next = 1;
        }

        Trace::record("app.launch", ScriptValue::dictionary({ { "delegateClass", delegateClassName }, { "options", launchOptions } }));
        bool launched = delegate->application_didFinishLaunchingWithOptions(application, launchOptions);
        Trace::record("app.didFinishLaunching", ScriptValue::dictionary({ { "result", launched } }));

        allSettled = device.settle();
        for (; next < events.size(); ++next) {
            auto& event = events[next];
            Trace::record("device.event", ScriptValue::dictionary({ { "line", event.line }, { "event", event.fields } }));
            // Kinds without a deliver step are only traced.
            if (auto* kind = deviceEvents().find(event.name); kind && kind->deliver)
                kind->deliver(event, device);
            // settle is called first, so it runs after every event even when an earlier one timed
            // out; one timeout is enough for exit status Busy.
            allSettled = device.settle() && allSettled;
        }
        // The braces end the Device here, dropping its reference to the application before the
        // teardown below.
        Trace::record("device.end", ScriptValue::dictionary({ { "events", static_cast<unsigned long long>(events.size()) } }));
    }

    // The system ends the process; tearing the app down here lets its threads finish cleanly.
    uikit::setSharedApplication(nullptr);
    application->setDelegate(nullptr);
    delegate.reset();
    application.reset();
    // This last run lets work queued during teardown finish; its result does not change the exit
    // status.
    dispatch::MainLoop::runUntilIdle(options.idleTimeout);
    return allSettled ? Success : Busy;
}
