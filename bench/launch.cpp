// Launch: from process start to the bundle having run (the app launched with no
// scenario, which exits once it is idle), beside a process that only evaluates
// the same bundle in a bare JavaScriptCore context. The app's run reports its
// time as a ratio of the bare one.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

double g_bareSeconds = 0;

void run(std::vector<std::string> argv, benchmark::State& state)
{
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 01 /* O_WRONLY */, 0);
    pid_t pid;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        state.SkipWithError("cannot start the process");
        return;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        state.SkipWithError("the process failed");
}

std::string binary(const char* name) { return std::string(VRAX_BINARY_DIR) + "/" + name; }

void BM_BareJavaScriptCore(benchmark::State& state)
{
    auto started = std::chrono::steady_clock::now();
    for (auto _ : state)
        run({ binary("bench_tool_bare_jsc"), binary("resources/main.jsbundle") }, state);
    g_bareSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / static_cast<double>(state.iterations());
}

void BM_AppLaunch(benchmark::State& state)
{
    auto folder = std::filesystem::temp_directory_path() / "vrax-bench-launch";
    std::filesystem::create_directories(folder);
    auto started = std::chrono::steady_clock::now();
    for (auto _ : state)
        run({ binary("vrax"), "--tmp", (folder / "tmp").string(), "--data", (folder / "data").string() }, state);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / static_cast<double>(state.iterations());
    if (g_bareSeconds > 0)
        state.counters["ratio_to_bare_jsc"] = seconds / g_bareSeconds;
    std::filesystem::remove_all(folder);
}

} // namespace

BENCHMARK(BM_BareJavaScriptCore)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AppLaunch)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
