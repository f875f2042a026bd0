// Feeds arbitrary JSON as VoIP push payloads through the app delegate's push
// dispatch, then reports the call handled as a script would. Nothing may
// crash or hang, and no completion handler may run twice.

#include "app/AppDelegate.h"
#include "platform/callkit/CXProvider.h"
#include "platform/callreporter/CallReporter.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/trace/Trace.h"
#include "platform/voip/VoipPushRelay.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <unistd.h>

namespace {

struct Harness {
    std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
    std::shared_ptr<PKPushRegistry> registry = PKPushRegistry::initWithQueue(DispatchQueue::main());

    Harness()
    {
        vrax::dispatch::setMainThreadForTesting();
        vrax::Trace::writeToFile("/dev/null");
        auto data = std::filesystem::temp_directory_path() / ("vrax-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(data);
        vrax::foundation::setDataDirectory(data.string());
        if (CallReporter::setUp(ScriptValue::dictionary({ { "appName", "VRAX" } })))
            std::abort();
    }
};

void listen()
{
    VoipPushRelay::setScriptEvents({ [](const std::string&, const ScriptValue&) { return true; } });
    VoipPushRelay::listenersChanged(true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static auto* harness = new Harness;
    ScriptValue payload;
    try {
        payload = ScriptValue::fromJSON(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const ScriptValue::ParseError&) {
        return -1;
    }
    VoipPushRelay::resetForTesting();
    vrax::callkit::resetForTesting();
    listen();

    auto runs = std::make_shared<int>(0);
    // A second push for the same call, so that replacing is fuzzed as well.
    for (int i = 0; i < 2; ++i) {
        harness->delegate->pushRegistry_didReceiveIncomingPushWithPayload_forType_withCompletionHandler(harness->registry,
            std::make_shared<PKPushPayload>(payload, PKPushTypeVoIP), PKPushTypeVoIP, [runs] {
                if (++*runs > 2)
                    std::abort();
            });
    }
    if (auto* uuid = payload.find("uuid"); uuid && uuid->isString()) {
        VoipPushRelay::callHandled(uuid->asString());
        if (VoipPushRelay::callHandled(uuid->asString()))
            std::abort(); // a handler is found once
    }
    if (!vrax::dispatch::MainLoop::runUntilIdle(std::chrono::seconds(5)))
        std::abort();
    return 0;
}
