#pragma once

// The simulated device: the operating system's side of the stand-in. It reads
// its own options from the argument vector, starts the app as the system
// would, and feeds it the events of a scenario one at a time, letting the app
// go idle after each.

#include "Scenario.h"

#include <chrono>
#include <memory>
#include <string>
#include <variant>
#include <vector>

class UIApplication;

namespace vrax::device {

struct DeviceOptions {
    std::string scenario;   // a file, "-" for standard input, empty for launch only
    std::string resources;  // the app's resource folder (its main bundle)
    std::string temporary;  // NSTemporaryDirectory
    std::string data;       // the app's persistent data folder
    std::string trace;      // empty for standard output
    std::chrono::milliseconds idleTimeout { 10000 };
    bool help = false;
};

// Answers the options, or an error message. `argv[0]` names the executable.
std::variant<DeviceOptions, std::string> parseDeviceOptions(int argc, char* argv[]);
std::string deviceUsage(const std::string& program, const EventRegistry&);

// Every kind of event the device knows.
const EventRegistry& deviceEvents();

class Device {
public:
    Device(DeviceOptions, std::shared_ptr<UIApplication>);

    const DeviceOptions& options() const { return m_options; }
    const std::shared_ptr<UIApplication>& application() const { return m_application; }

    // Runs the main loop until the app is idle; records a timeout in the trace.
    bool settle();

private:
    DeviceOptions m_options;
    std::shared_ptr<UIApplication> m_application;
};

// Adds one family of events to the registry; each family lives in its own file.
void addLaunchEvents(EventRegistry&);
void addSceneEvents(EventRegistry&);
void addPickerEvents(EventRegistry&);
void addVoipEvents(EventRegistry&);

} // namespace vrax::device
