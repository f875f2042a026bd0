// Launch: from process start to the bundle having run. The app is launched
// with no scenario, so it exits once it is idle after the bundle ran; beside
// it, a process that only evaluates the same bundle in a bare JavaScriptCore
// context (tools/bare_jsc.cpp). The two run one after the other, round after
// round, and every round must succeed on both sides.
//
//     result launch.app_over_bare_jsc      wall time of the app over the bare process (median of the rounds' ratios)
//     result launch.app_over_bare_jsc_cpu  the same for the CPU time both spent (user and system, all threads)

#include "support/Measure.h"

using namespace vrax::bench;

namespace {

constexpr int kRounds = 40;
constexpr int kWarmUpRounds = 3;

void BM_LaunchBesideBareJavaScriptCore(benchmark::State& state)
{
    TemporaryFolder folder;
    // The same data folder each time: every launch after the first is a relaunch, as on a phone.
    const std::vector<std::string> app { binaryPath("vrax"), "--tmp", folder.file("tmp"), "--data", folder.file("data") };
    const std::vector<std::string> bare { binaryPath("bench_tool_bare_jsc"), binaryPath("resources/main.jsbundle") };

    for (int i = 0; i < kWarmUpRounds; ++i) {
        if (!runProcess(app).exitedCleanly || !runProcess(bare).exitedCleanly) {
            fail(state, "a warm-up launch failed");
            return;
        }
    }
    PairedSamples wall;
    PairedSamples cpu;
    for (auto _ : state) {
        auto appRun = runProcess(app);
        auto bareRun = runProcess(bare);
        if (!appRun.exitedCleanly || !bareRun.exitedCleanly) {
            fail(state, appRun.exitedCleanly ? "the bare process failed" : "the app failed");
            break;
        }
        wall.add(appRun.wallSeconds, bareRun.wallSeconds);
        cpu.add(appRun.cpuSeconds, bareRun.cpuSeconds);
        state.SetIterationTime(appRun.wallSeconds);
    }
    if (wall.size() != static_cast<std::size_t>(kRounds))
        return;
    state.counters["app_ms"] = wall.medianSide() * 1000;
    state.counters["bare_ms"] = wall.medianBaseline() * 1000;
    state.counters["ratio"] = wall.medianRatio();
    state.counters["cpu_ratio"] = cpu.medianRatio();
    auto rounds = "rounds=" + std::to_string(wall.size());
    report("launch.app_over_bare_jsc", wall.medianRatio(),
        "target<=1.10 " + rounds + " " + attribute("app_ms", wall.medianSide() * 1000, 1) + " " + attribute("bare_ms", wall.medianBaseline() * 1000, 1));
    report("launch.app_over_bare_jsc_cpu", cpu.medianRatio(),
        rounds + " " + attribute("app_cpu_ms", cpu.medianSide() * 1000, 1) + " " + attribute("bare_cpu_ms", cpu.medianBaseline() * 1000, 1));
}

} // namespace

BENCHMARK(BM_LaunchBesideBareJavaScriptCore)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

VRAX_BENCHMARK_MAIN()
