// VoIP pushes in bursts of 1, 100 and 10,000, each push timed on its own from
// the app delegate's push callback to the system's answer to its incoming-call
// report (the point at which scripts hear that the call is on the call
// screen). Nothing is reset between the pushes of a burst: every call of the
// burst stays on the call screen and its completion handler stays kept, so a
// cost that grows with the calls already there shows. Bursts start alike: the
// calls of the last one are reported handled and the call screen emptied.
//
//     result push_dispatch.burst_N_us           median time of one push in bursts of N (p99_us beside it)
//     result push_dispatch.last100_over_first100  in bursts of 10,000: median of the last 100 pushes over
//                                               the median of the first 100 (flat is 1)

#include "support/Measure.h"

#include "app/AppDelegate.h"
#include "platform/callkit/CXProvider.h"
#include "platform/callreporter/CallReporter.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/trace/Trace.h"
#include "platform/voip/VoipPushRelay.h"

#include <cstdio>

using namespace vrax::bench;

namespace {

std::string uuidText(unsigned long n)
{
    char text[64];
    std::snprintf(text, sizeof text, "%08lx-0000-4000-8000-%012lx", n >> 32, n & 0xffffffffffffUL);
    return text;
}

// The push path with everything around it stood in: scripts that take every
// event, a call reporter that is set up, a registry on the main queue.
struct PushPath {
    PushPath()
    {
        vrax::Trace::writeToFile("/dev/null");
        vrax::foundation::setDataDirectory(folder.path());
        if (auto problem = CallReporter::setUp(ScriptValue::dictionary({ { "appName", "VRAX" } }))) {
            std::fprintf(stderr, "cannot set up the call reporter: %s\n", problem->c_str());
            std::exit(1);
        }
        CallReporter::setSendEvent([this](const std::string& name, const ScriptValue&) {
            if (name == CallReporter::displayedCallEvent)
                ++displayed;
        });
        VoipPushRelay::setScriptEvents({ [](const std::string&, const ScriptValue&) { return true; } });
        VoipPushRelay::listenersChanged(true);
    }

    std::shared_ptr<PKPushPayload> nextPayload()
    {
        auto uuid = uuidText(++pushes);
        kept.push_back(uuid);
        return std::make_shared<PKPushPayload>(ScriptValue::dictionary({
                                                   { "uuid", uuid },
                                                   { "handle", "0812345678" },
                                                   { "callerName", "Somchai" },
                                                   { "typeCall", "startCall" },
                                               }),
            PKPushTypeVoIP);
    }

    // One push, timed from the callback to its call on the call screen.
    std::optional<double> push()
    {
        auto payload = nextPayload();
        long target = displayed + 1;
        bool reported = false;
        double seconds = secondsOf([&] {
            delegate->pushRegistry_didReceiveIncomingPushWithPayload_forType_withCompletionHandler(registry, payload, PKPushTypeVoIP, [] { });
            reported = vrax::dispatch::MainLoop::runUntil([&] { return displayed >= target; });
        });
        return reported ? std::optional(seconds) : std::nullopt;
    }

    void endBurst()
    {
        for (auto& uuid : kept)
            VoipPushRelay::callHandled(uuid);
        kept.clear();
        vrax::dispatch::MainLoop::runUntilIdle();
        vrax::callkit::resetForTesting();
    }

    TemporaryFolder folder;
    std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
    std::shared_ptr<PKPushRegistry> registry = PKPushRegistry::initWithQueue(DispatchQueue::main());
    long displayed = 0; // main thread
    unsigned long pushes = 0;
    std::vector<std::string> kept;
};

PushPath& pushPath()
{
    static auto* path = new PushPath;
    return *path;
}

void BM_PushBurst(benchmark::State& state)
{
    auto& path = pushPath();
    const auto burst = static_cast<std::size_t>(state.range(0));
    std::vector<double> all;
    std::vector<double> lastOverFirst;
    for (auto _ : state) {
        std::vector<double> times;
        for (std::size_t i = 0; i < burst; ++i) {
            auto seconds = path.push();
            if (!seconds)
                break;
            times.push_back(*seconds);
        }
        path.endBurst();
        if (times.size() != burst) {
            fail(state, "a call was not reported");
            break;
        }
        double total = 0;
        for (double t : times)
            total += t;
        state.SetIterationTime(total);
        if (burst >= 200) {
            std::vector<double> first(times.begin(), times.begin() + 100);
            std::vector<double> last(times.end() - 100, times.end());
            lastOverFirst.push_back(median(last) / median(first));
        }
        all.insert(all.end(), times.begin(), times.end());
    }
    if (all.size() != burst * static_cast<std::size_t>(state.iterations()))
        return;
    state.SetItemsProcessed(static_cast<std::int64_t>(all.size()));
    double medianMicroseconds = median(all) * 1e6;
    double p99Microseconds = percentile(all, 0.99) * 1e6;
    state.counters["median_us"] = medianMicroseconds;
    state.counters["p99_us"] = p99Microseconds;
    report("push_dispatch.burst_" + std::to_string(burst) + "_us", medianMicroseconds,
        attribute("p99_us", p99Microseconds, 1) + " bursts=" + std::to_string(state.iterations()));
    if (!lastOverFirst.empty()) {
        state.counters["last100_over_first100"] = median(lastOverFirst);
        report("push_dispatch.last100_over_first100", median(lastOverFirst), "target<=1.20 burst=" + std::to_string(burst) + " bursts=" + std::to_string(lastOverFirst.size()));
    }
}
BENCHMARK(BM_PushBurst)->Arg(1)->Arg(100)->Arg(10000)->UseManualTime()->MinTime(1.0)->Unit(benchmark::kMicrosecond);

} // namespace

VRAX_BENCHMARK_MAIN()
