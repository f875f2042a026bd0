// Whole runs of the app's process (build/vrax) on scenarios, timed from the
// spawn to the exit:
//
//     result scenario.push_process_ms   what one VoIP push costs the whole process: a run on 10,000
//                                       pushes less a run on an empty scenario, over 10,000 (median of
//                                       paired rounds); cpu_ms the same in CPU time, switches the
//                                       context switches a push causes
//     result scenario.default_wall_s    wall time of a run on scenarios/default.jsonl (median)

#include "support/Measure.h"

#include <cstdio>
#include <fstream>

using namespace vrax::bench;

namespace {

constexpr int kPushes = 10000;

// Incoming calls, each with its own uuid, as a push server would send them.
void writePushScenario(const std::string& path, int pushes)
{
    std::ofstream out(path);
    for (int i = 0; i < pushes; ++i) {
        char line[256];
        std::snprintf(line, sizeof line,
            R"({"event": "voipPush", "payload": {"uuid": "%08x-0000-4000-8000-%012x", "handle": "0812345678", "callerName": "Somchai", "typeCall": "startCall"}})",
            i, i);
        out << line << '\n';
    }
}

std::vector<std::string> appOn(const std::string& scenario, const TemporaryFolder& folder)
{
    return { binaryPath("vrax"), "--scenario", scenario, "--trace", folder.file("trace.jsonl"), "--tmp", folder.file("tmp"), "--data", folder.file("data") };
}

void BM_PushesThroughTheProcess(benchmark::State& state)
{
    TemporaryFolder folder;
    writePushScenario(folder.file("pushes.jsonl"), kPushes);
    writePushScenario(folder.file("empty.jsonl"), 0);
    auto pushes = appOn(folder.file("pushes.jsonl"), folder);
    auto empty = appOn(folder.file("empty.jsonl"), folder);
    if (!runProcess(pushes).exitedCleanly || !runProcess(empty).exitedCleanly) {
        fail(state, "a warm-up run failed");
        return;
    }
    std::vector<double> wall, cpu, switches;
    for (auto _ : state) {
        auto withPushes = runProcess(pushes);
        auto without = runProcess(empty);
        if (!withPushes.exitedCleanly || !without.exitedCleanly) {
            fail(state, "a run failed");
            break;
        }
        wall.push_back((withPushes.wallSeconds - without.wallSeconds) / kPushes);
        cpu.push_back((withPushes.cpuSeconds - without.cpuSeconds) / kPushes);
        switches.push_back(double(withPushes.contextSwitches - without.contextSwitches) / kPushes);
        state.SetIterationTime(withPushes.wallSeconds);
    }
    if (wall.size() != static_cast<std::size_t>(state.iterations()))
        return;
    state.counters["push_ms"] = median(wall) * 1000;
    state.counters["push_cpu_ms"] = median(cpu) * 1000;
    state.counters["switches"] = median(switches);
    report("scenario.push_process_ms", median(wall) * 1000,
        "target<=0.05 pushes=" + std::to_string(kPushes) + " rounds=" + std::to_string(wall.size()) + " " + attribute("cpu_ms", median(cpu) * 1000, 4) + " "
            + attribute("switches", median(switches), 2));
}
BENCHMARK(BM_PushesThroughTheProcess)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_DefaultScenario(benchmark::State& state)
{
    TemporaryFolder folder;
    auto run = appOn(sourcePath("scenarios/default.jsonl"), folder);
    std::vector<double> wall, cpu;
    for (auto _ : state) {
        auto result = runProcess(run);
        if (!result.exitedCleanly) {
            fail(state, "the run failed");
            break;
        }
        wall.push_back(result.wallSeconds);
        cpu.push_back(result.cpuSeconds);
        state.SetIterationTime(result.wallSeconds);
    }
    if (wall.size() != static_cast<std::size_t>(state.iterations()))
        return;
    state.counters["cpu_ms"] = median(cpu) * 1000;
    report("scenario.default_wall_s", median(wall), "target<=0.3 runs=" + std::to_string(wall.size()) + " " + attribute("cpu_ms", median(cpu) * 1000, 1));
}
BENCHMARK(BM_DefaultScenario)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

VRAX_BENCHMARK_MAIN()
