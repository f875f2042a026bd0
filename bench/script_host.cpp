// The script host's crossings: a promise-style module call from a script to
// its settled promise, an event from native code to a script listener, and
// the conversion of a picker-sized result both ways.

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSURL.h"
#include "platform/script/ScriptBridge.h"
#include "platform/script/ScriptModule.h"
#include "platform/script/ScriptRuntime.h"
#include "platform/script/ScriptValueConversion.h"
#include "platform/trace/Trace.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

std::atomic<long> g_done { 0 };

class BenchModule : public NSObject, public ScriptModule {
public:
    static void load() { vrax::script::registerModule<BenchModule>(); }
    static std::string moduleName() { return "BenchModule"; }
    static bool requiresMainQueueSetup() { return false; }

    VRAX_EXPORT_METHOD(0, "", "echo:(id)value resolver:(ResolveCallback)resolve rejecter:(RejectCallback)reject", false, echo_resolver_rejecter)
    void echo_resolver_rejecter(ScriptValue value, ResolveCallback resolve, RejectCallback) { resolve(std::move(value)); }

    VRAX_EXPORT_METHOD(1, "", "done:(double)count", true, done)
    ScriptValue done(double) { return static_cast<long long>(++g_done); }
};

ScriptValue pickResult()
{
    return ScriptValue::dictionary({
        { "didCancel", false },
        { "assets", ScriptValue::array({ ScriptValue::dictionary({
                        { "uri", "file:///tmp/profile-1765630000000.jpg" },
                        { "fileName", "profile-1765630000000.jpg" },
                        { "type", "image/jpeg" },
                        { "fileSize", 2483112u },
                    }) }) },
    });
}

class Delegate : public ScriptBridgeDelegate {
public:
    explicit Delegate(std::string path) : m_path(std::move(path)) { }
    std::shared_ptr<NSURL> sourceURLForBridge(const std::shared_ptr<ScriptBridge>&) override { return NSURL::fileURLWithPath(m_path); }

private:
    std::string m_path;
};

// A bridge on a small bundle, with the trace thrown away.
std::shared_ptr<ScriptBridge> startBridge(const std::string& bundle)
{
    vrax::Trace::writeToFile("/dev/null");
    static auto* delegate = new std::shared_ptr<Delegate>;
    auto path = std::filesystem::temp_directory_path() / ("vrax-bench-" + std::to_string(getpid()) + ".jsbundle");
    std::ofstream(path) << bundle;
    *delegate = std::make_shared<Delegate>(path.string());
    auto bridge = ScriptBridge::initWithDelegate_launchOptions(*delegate, {});
    vrax::dispatch::MainLoop::runUntilIdle();
    std::filesystem::remove(path);
    return bridge;
}

void waitFor(long count)
{
    vrax::dispatch::MainLoop::runUntil([count] { return g_done.load() >= count; }, std::chrono::seconds(10));
}

void BM_PromiseRoundTrip(benchmark::State& state)
{
    auto bridge = startBridge(R"(
        globalThis.call = value => vrax.modules.BenchModule.echo(value).then(() => vrax.modules.BenchModule.done(0));
    )");
    for (auto _ : state) {
        long target = g_done + 1;
        bridge->runAfterBundle([](vrax::script::ScriptRuntime& runtime) { runtime.evaluate("call({ didCancel: true })", "bench"); });
        waitFor(target);
    }
    vrax::dispatch::MainLoop::runUntilIdle();
}
BENCHMARK(BM_PromiseRoundTrip)->UseRealTime();

void BM_EventToListener(benchmark::State& state)
{
    auto bridge = startBridge(R"(vrax.on("url", body => vrax.modules.BenchModule.done(0));)");
    for (auto _ : state) {
        long target = g_done + 1;
        bridge->sendEvent("url", ScriptValue::dictionary({ { "url", "vrax://profile/42" } }));
        waitFor(target);
    }
    vrax::dispatch::MainLoop::runUntilIdle();
}
BENCHMARK(BM_EventToListener)->UseRealTime();

void BM_PickResultBothWays(benchmark::State& state)
{
    vrax::script::ScriptRuntime runtime;
    auto value = pickResult();
    std::string error;
    for (auto _ : state) {
        JSValueRef js = vrax::script::toJSValue(runtime.context(), value);
        benchmark::DoNotOptimize(vrax::script::fromJSValue(runtime.context(), js, error));
    }
}
BENCHMARK(BM_PickResultBothWays);

} // namespace

VRAX_LOAD_MODULE(BenchModule)

BENCHMARK_MAIN();
