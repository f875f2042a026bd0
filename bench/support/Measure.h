#pragma once

// What every benchmark shares: medians and percentiles, pairs of samples taken
// side by side with a baseline, child processes timed to their exit, and the
// result lines a script reads.
//
// A result line is `result NAME VALUE key=value...`, one a ratio or figure, e.g.
//     result launch.app_over_bare_jsc 1.062 target<=1.10 rounds=40 app_ms=44.1 bare_ms=41.6
// printed after google-benchmark's own table by VRAX_BENCHMARK_MAIN().

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace vrax::bench {

double median(std::vector<double> samples);
// `fraction` of the samples lie at or below the answer (0.99 for p99).
double percentile(std::vector<double> samples, double fraction);

// Samples of a side and of its baseline, measured one after the other (A B A B
// ...), so that both see the same load. The ratio of the pair is the median of
// the ratios of each pair, which one slow round cannot move much.
class PairedSamples {
public:
    void add(double side, double baseline);
    std::size_t size() const { return m_side.size(); }
    double medianRatio() const;
    double medianSide() const { return median(m_side); }
    double medianBaseline() const { return median(m_baseline); }

private:
    std::vector<double> m_side;
    std::vector<double> m_baseline;
};

// Marks the benchmark failed (the whole run then exits 1) and skips it.
// Leave the benchmark's loop right after.
void fail(benchmark::State&, const std::string& why);

// Runs both, one after the other: the side first in even rounds, the
// baseline first in odd ones, so that neither always comes after the other.
template<typename Side, typename Baseline>
void inAlternatingOrder(std::size_t round, Side&& side, Baseline&& baseline)
{
    if (round % 2) {
        baseline();
        side();
    } else {
        side();
        baseline();
    }
}

// Records a result line. `attributes`: further `key=value` words, or empty.
void report(const std::string& name, double value, const std::string& attributes = {});
// One `key=value` word; the value with `digits` decimals.
std::string attribute(const std::string& key, double value, int digits = 3);

struct ProcessRun {
    bool exitedCleanly = false; // exit status 0
    int status = 0;             // as waitpid gives it
    double wallSeconds = 0;     // from before the spawn to the exit having been reaped
    double cpuSeconds = 0;      // user and system time of the process and its threads
    long contextSwitches = 0;   // voluntary and involuntary
};

// Runs `argv` (argv[0] a path) to its end, its standard output into `standardOutput`.
ProcessRun runProcess(const std::vector<std::string>& argv, const std::string& standardOutput = "/dev/null");

// A temporary folder, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

std::string binaryPath(const std::string& name);
std::string sourcePath(const std::string& relative);

template<typename Function>
double secondsOf(Function&& function)
{
    auto start = std::chrono::steady_clock::now();
    function();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs the benchmarks the command line selects, then prints the machine's
// core count and every result line.
int runBenchmarks(int argc, char** argv);

} // namespace vrax::bench

#define VRAX_BENCHMARK_MAIN()                          \
    int main(int argc, char** argv)                    \
    {                                                  \
        return vrax::bench::runBenchmarks(argc, argv); \
    }
