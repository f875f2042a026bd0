// Push dispatch for a burst of VoIP pushes: from the app delegate's push
// callback to the system's answer to each incoming-call report (the point at
// which scripts hear that the call is on the call screen).

#include "app/AppDelegate.h"
#include "platform/callkit/CXProvider.h"
#include "platform/callreporter/CallReporter.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/trace/Trace.h"
#include "platform/voip/VoipPushRelay.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace {

std::string uuidText(unsigned n)
{
    char text[64];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", n, n);
    return text;
}

void BM_PushBurstToCallReported(benchmark::State& state)
{
    vrax::Trace::writeToFile("/dev/null");
    auto data = std::filesystem::temp_directory_path() / ("vrax-bench-push-" + std::to_string(getpid()));
    std::filesystem::create_directories(data);
    vrax::foundation::setDataDirectory(data.string());
    if (CallReporter::setUp(ScriptValue::dictionary({ { "appName", "VRAX" } }))) {
        state.SkipWithError("cannot set up the call reporter");
        return;
    }
    std::atomic<long> displayed { 0 };
    CallReporter::setSendEvent([&](const std::string&, const ScriptValue&) { ++displayed; });
    VoipPushRelay::setScriptEvents({ [](const std::string&, const ScriptValue&) { return true; } });
    VoipPushRelay::listenersChanged(true);

    auto delegate = std::make_shared<AppDelegate>();
    auto registry = PKPushRegistry::initWithQueue(DispatchQueue::main());
    const long burst = state.range(0);
    std::vector<std::shared_ptr<PKPushPayload>> payloads;
    for (long i = 0; i < burst; ++i) {
        payloads.push_back(std::make_shared<PKPushPayload>(ScriptValue::dictionary({
                                                               { "uuid", uuidText(static_cast<unsigned>(i)) },
                                                               { "handle", "0812345678" },
                                                               { "callerName", "Somchai" },
                                                               { "typeCall", "startCall" },
                                                           }),
            PKPushTypeVoIP));
    }

    for (auto _ : state) {
        displayed = 0;
        for (auto& payload : payloads)
            delegate->pushRegistry_didReceiveIncomingPushWithPayload_forType_withCompletionHandler(registry, payload, PKPushTypeVoIP, [] { });
        if (!vrax::dispatch::MainLoop::runUntil([&] { return displayed == burst; }) ) {
            state.SkipWithError("not every call was reported");
            break;
        }
        state.PauseTiming();
        for (auto& payload : payloads)
            VoipPushRelay::callHandled(payload->dictionaryPayload()["uuid"].asString());
        vrax::dispatch::MainLoop::runUntilIdle();
        vrax::callkit::resetForTesting();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * burst);
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
}

BENCHMARK(BM_PushBurstToCallReported)->Arg(1)->Arg(16)->Arg(256)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
