// Lines recorded but not yet written when the process ends are not lost,
// however it ends.

#include "platform/trace/Trace.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <sys/mman.h>

using namespace vrax;
using namespace vrax::testing;

namespace {

// One way to end the process: whether the dispatch signal handlers are installed first, the action
// that ends it, the predicate its exit must match, and a pattern its stderr must match.
struct Ending {
    const char* name;
    bool withSignalHandlers;
    std::function<void()> end;
    std::function<bool(int)> ended;
    const char* stderrPattern;
};

// Deep enough to overflow any stack, yet not endless as far as the compiler can tell.
[[gnu::noinline]] int recurse(long depth)
{
    // volatile keeps the frame from being optimised away, so each call uses at least 256 bytes;
    // 2^40 calls × 256 bytes is 2^48 bytes, far beyond any stack.
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    // Adding frame[0] after the call returns keeps it from being a tail call, so the frames pile
    // up.
    return depth == 0 ? 0 : recurse(depth - 1) + frame[0];
}

// A page that may not be touched.
volatile int* forbiddenAddress()
{
    // The anonymous page is mapped PROT_NONE, so any write to it raises SIGSEGV.
    return static_cast<volatile int*>(::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
}

void faultOn(const std::shared_ptr<DispatchQueue>& queue)
{
    queue->async([] { *forbiddenAddress() = 1; });
    // Running the main loop lets the worker queue run its task, so the fault happens inside that
    // queue's task and not on the test's own code path.
    runUntilIdle();
}

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class TraceEndingTests : public ::testing::TestWithParam<Ending> { };

TEST_P(TraceEndingTests, LinesRecordedBeforeTheEndAreWritten)
{
    // The threadsafe style starts the child by re-executing the test binary instead of forking a
    // process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto& ending = GetParam();
    // The same path in the process that ends, which runs this test again.
    auto path = binaryDir() + "/trace-ending-" + ending.name + ".jsonl";
    // Removes a file left by an earlier run, so the check below sees only this child's lines.
    std::filesystem::remove(path);
    // _exit(99) runs only if end() returned, and none of the expected outcomes accepts code 99, so
    // an ending that ends nothing fails.
    EXPECT_EXIT(
        {
            if (ending.withSignalHandlers)
                dispatch::installSignalHandlers();
            Trace::writeToFile(path);
            Trace::record("test.beforeTheEnd");
            ending.end();
            _exit(99);
        },
        ending.ended, ending.stderrPattern);
    // Read by the parent after the child has ended: exactly one test.beforeTheEnd line shows the
    // pending line reached the file despite the way the process ended.
    EXPECT_EQ(ofKind(parseTraceLines(readFile(path)), "test.beforeTheEnd").size(), 1u) << readFile(path);
    std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Endings, TraceEndingTests,
    ::testing::Values(
        Ending { "Exit", false, [] { std::exit(0); }, ::testing::ExitedWithCode(0), "" },
        Ending { "UncaughtExceptionInATask", false, [] {
                    // The exception escapes a main-queue task; the expected stderr names the queue
                    // and the message, and the process aborts.
                    callOnMainThread([] { throw std::runtime_error("lost work"); });
                    runUntilIdle();
                },
            ::testing::KilledBySignal(SIGABRT), "uncaught exception in a task on queue 'main': lost work" },
        Ending { "InvalidMemoryAccess", true, [] { *forbiddenAddress() = 1; },
            ::testing::KilledBySignal(SIGSEGV), "ends on SIGSEGV" },
        Ending { "InvalidMemoryAccessOnAnotherQueue", true, [] { faultOn(DispatchQueue::createSerial("worker")); },
            ::testing::KilledBySignal(SIGSEGV), "ends on SIGSEGV" },
        Ending { "StackOverflow", true, [] { recurse(1L << 40); }, ::testing::KilledBySignal(SIGSEGV), "ends on SIGSEGV" },
        Ending { "Abort", true, [] { std::abort(); }, ::testing::KilledBySignal(SIGABRT), "ends on SIGABRT" },
        Ending { "IllegalInstruction", true, [] { __builtin_trap(); }, ::testing::KilledBySignal(SIGILL), "ends on SIGILL" },
        Ending { "BusError", true, [] { ::raise(SIGBUS); }, ::testing::KilledBySignal(SIGBUS), "ends on SIGBUS" },
        Ending { "ArithmeticFault", true, [] { ::raise(SIGFPE); }, ::testing::KilledBySignal(SIGFPE), "ends on SIGFPE" },
        Ending { "Trap", true, [] { ::raise(SIGTRAP); }, ::testing::KilledBySignal(SIGTRAP), "ends on SIGTRAP" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
