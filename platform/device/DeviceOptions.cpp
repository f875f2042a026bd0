/*
 * Turns the command line into device options, starting from defaults: resources beside the
 * executable, a per-process temporary folder, and a data folder under XDG_DATA_HOME or HOME. Each
 * flag then overrides one field, and the first bad flag ends parsing with a message. The usage
 * text lists the flags, then each registered event kind with its help line.
 */
#include "Device.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace vrax::device {

namespace {

std::string executableFolder(const char* argv0)
{
    std::error_code ec;
    // /proc/self/exe names the running binary even when it was started through a relative path or
    // a link; where it cannot be read, argv[0] made absolute is used instead, or "." when argv is
    // empty.
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        self = std::filesystem::absolute(argv0 ? argv0 : ".", ec);
    return self.parent_path().string();
}

std::string defaultDataFolder()
{
    // Empty variables count as unset, so XDG_DATA_HOME="" falls through to HOME; with neither, the
    // data goes under the system's temporary folder.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::string(xdg) + "/vrax";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/vrax";
    return (std::filesystem::temp_directory_path() / "vrax-data").string();
}

} // namespace

std::variant<DeviceOptions, std::string> parseDeviceOptions(int argc, char* argv[])
{
    DeviceOptions options;
    options.resources = executableFolder(argc > 0 ? argv[0] : nullptr) + "/resources";
    // The process id keeps simultaneous runs apart: pid 4242 with /tmp as the system's folder
    // gives /tmp/vrax-tmp-4242.
    options.temporary = (std::filesystem::temp_directory_path() / ("vrax-tmp-" + std::to_string(getpid()))).string();
    options.data = defaultDataFolder();

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the next argument as this flag's value and advances i past it, so the loop never
        // reads a value as a flag; at the end of argv it answers nothing.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        // Each text flag points field at the option it sets, so one shared step below reads and
        // stores the value.
        std::string* field = nullptr;
        if (arg == "--scenario")
            field = &options.scenario;
        else if (arg == "--resources")
            field = &options.resources;
        else if (arg == "--tmp")
            field = &options.temporary;
        else if (arg == "--data")
            field = &options.data;
        else if (arg == "--trace")
            field = &options.trace;
        else if (arg == "--idle-timeout-ms") {
            auto text = value();
            char* end = nullptr;
            long ms = text ? std::strtol(text->c_str(), &end, 10) : 0;
            // Refuses a missing value, empty text, trailing characters, zero and negatives: "250"
            // gives 250 ms, "250ms" stops strtol at 'm' so *end is nonzero, and "0" fails ms <= 0.
            if (!text || text->empty() || *end || ms <= 0)
                return "--idle-timeout-ms needs a positive number of milliseconds";
            options.idleTimeout = std::chrono::milliseconds(ms);
            continue;
        } else
            return "unknown option '" + arg + "' (see --help)";
        auto text = value();
        if (!text)
            return arg + " needs a value";
        *field = *text;
    }
    // Later flags overwrite earlier ones ("--data a --data b" leaves b), and --help does not stop
    // parsing, so an unknown flag after it is still an error.
    return options;
}

std::string deviceUsage(const std::string& program, const EventRegistry& events)
{
    std::string text = "usage: " + program + " [options]\n\n"
        "Runs the app on the simulated device, feeding it the system events of a scenario\n"
        "and writing everything it does as a JSON Lines trace.\n\n"
        "options:\n"
        "  --scenario FILE       scenario (JSON Lines); '-' reads standard input;\n"
        "                        without one the app is only launched\n"
        "  --resources DIR       the app's resource folder (default: resources/ beside the program)\n"
        "  --tmp DIR             the app's temporary folder (default: a new folder under the system's)\n"
        "  --data DIR            the app's persistent data folder (default: ~/.local/share/vrax)\n"
        "  --trace FILE          write the trace there instead of standard output\n"
        "  --idle-timeout-ms N   how long the app may stay busy after one event (default 10000)\n"
        "  --help                this text\n\n"
        "events:\n";
    for (auto& [name, kind] : events.kinds())
        text += "  " + name + std::string(name.size() < 20 ? 20 - name.size() : 1, ' ') + kind.help + "\n";
    return text;
}

} // namespace vrax::device
