/*
 * Shared helpers for the benchmarks: order statistics over copied sample vectors, paired
 * side/baseline samples, timed child processes, temporary folders and result lines. Each benchmark
 * records its figures through report(), which keeps one line per name in a function-local vector,
 * and fail() sets a file-wide flag. runBenchmarks() must be the last step: it runs
 * google-benchmark, then prints the machine line and every stored result, and turns the flag into
 * the exit code. runProcess() spawns a child with its standard output redirected and waits for it,
 * collecting wall time, CPU time and context switches from wait4.
 */
#include "Measure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace vrax::bench {

namespace {

// Names and their lines, in the order first reported. google-benchmark runs a
// benchmark more than once while it settles on an iteration count; its last
// run's line is the one kept.
std::vector<std::pair<std::string, std::string>>& results()
{
    // A function-local static, so it exists before any benchmark reports and needs no separate
    // definition.
    static std::vector<std::pair<std::string, std::string>> lines;
    return lines;
}
// Set by fail() and read only by runBenchmarks() to choose exit code 1.
bool g_failed = false;

double seconds(const timeval& time)
{
    // For example, 2 s and 500000 µs give 2.5.
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

} // namespace

double median(std::vector<double> samples)
{
    if (samples.empty())
        return std::nan("");
    // The upper middle for even sizes: for 4 samples this is index 2.
    auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
    std::nth_element(samples.begin(), middle, samples.end());
    if (samples.size() % 2)
        return *middle;
    double above = *middle;
    // After nth_element every element before `middle` is at or below it, so the largest of them is
    // the lower middle value.
    double below = *std::max_element(samples.begin(), middle);
    return (below + above) / 2;
}

double percentile(std::vector<double> samples, double fraction)
{
    if (samples.empty())
        return std::nan("");
    // Nearest rank: the smallest sample with at least `fraction` of them at or below it.
    auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(samples.size())));
    // The rank is clamped so that fraction 0 still picks the smallest sample. For example, 40
    // samples at 0.99 give ceil(39.6) = 40, so index 39 is the largest sample.
    auto index = static_cast<std::ptrdiff_t>(std::clamp<std::size_t>(rank, 1, samples.size()) - 1);
    std::nth_element(samples.begin(), samples.begin() + index, samples.end());
    return samples[static_cast<std::size_t>(index)];
}

void PairedSamples::add(double side, double baseline)
{
    m_side.push_back(side);
    m_baseline.push_back(baseline);
}

double PairedSamples::medianRatio() const
{
    std::vector<double> ratios;
    // The two vectors always have the same length because add() pushes to both.
    for (std::size_t i = 0; i < m_side.size(); ++i)
        ratios.push_back(m_side[i] / m_baseline[i]);
    return median(std::move(ratios));
}

void fail(benchmark::State& state, const std::string& why)
{
    g_failed = true;
    state.SkipWithError(why.c_str());
}

std::string attribute(const std::string& key, double value, int digits)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return key + "=" + text;
}

void report(const std::string& name, double value, const std::string& attributes)
{
    char text[64];
    // Four significant digits, so 1.06234 prints as 1.062.
    std::snprintf(text, sizeof text, "%.4g", value);
    auto line = "result " + name + " " + text + (attributes.empty() ? "" : " " + attributes);
    auto& lines = results();
    auto known = std::find_if(lines.begin(), lines.end(), [&](auto& entry) { return entry.first == name; });
    if (known != lines.end())
        known->second = std::move(line);
    else
        lines.emplace_back(name, std::move(line));
}

ProcessRun runProcess(const std::vector<std::string>& argv, const std::string& standardOutput)
{
    // posix_spawn takes non-const char pointers, so the arguments point into this copy, which must
    // outlive the spawn call.
    std::vector<std::string> copies = argv;
    std::vector<char*> arguments;
    for (auto& argument : copies)
        arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The open takes place in the child: descriptor 1 becomes the given file, created or emptied.
    posix_spawn_file_actions_addopen(&actions, 1, standardOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    ProcessRun run;
    auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int spawnError = posix_spawn(&pid, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0) {
        std::fprintf(stderr, "cannot start %s\n", arguments[0]);
        // A failed spawn returns the default run, with exitedCleanly false and all figures zero.
        return run;
    }
    rusage usage {};
    // Retries the wait when a signal interrupts it, so the child is always reaped before its times
    // are read.
    while (wait4(pid, &run.status, 0, &usage) < 0 && errno == EINTR) { }
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The rusage from wait4 covers only the child, not this process.
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.contextSwitches = usage.ru_nvcsw + usage.ru_nivcsw;
    run.exitedCleanly = WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
    if (!run.exitedCleanly)
        std::fprintf(stderr, "%s ended with status %d\n", arguments[0], run.status);
    return run;
}

TemporaryFolder::TemporaryFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vrax-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why the pattern's own buffer is passed. On
    // failure, the whole benchmark run exits.
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    m_path = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    // Errors are ignored so that the destructor never throws.
    std::filesystem::remove_all(m_path, ignored);
}

std::string binaryPath(const std::string& name)
{
    return std::string(VRAX_BINARY_DIR) + "/" + name;
}

std::string sourcePath(const std::string& relative)
{
    return std::string(VRAX_SOURCE_DIR) + "/" + relative;
}

int runBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    double load[1] = { 0 };
    // If getloadavg fails, the printed load stays 0.
    getloadavg(load, 1);
    std::printf("machine cores=%u load=%.1f\n", std::thread::hardware_concurrency(), load[0]);
    for (auto& [name, line] : results())
        std::printf("%s\n", line.c_str());
    // Any fail() during the run makes the exit code 1, even though every benchmark still ran.
    return g_failed ? 1 : 0;
}

} // namespace vrax::bench
