/*
 * Tests of the trace writer against a file: field order and numbering within a line, writing only
 * once the process is idle, whole lines with consecutive seq numbers under concurrent recording,
 * and how a destination that cannot be opened or written is reported. TraceFileTests points the
 * trace at a fresh file for each test and restores standard output afterwards. The write-failure
 * cases run in death-test children, so closing stdout or writing to /dev/full stays inside the
 * child.
 */
#include "platform/trace/Trace.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <future>
#include <thread>
#include <unistd.h>

using namespace vrax;
using namespace vrax::testing;

namespace {

// The trace goes to a file of its own for the test.
class TraceFileTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        // On failure writeToFile returns false and puts the reason into the optional error string.
        ASSERT_TRUE(Trace::writeToFile(m_path, &error)) << error;
    }
    // Points the trace back at standard output before m_folder, and the file inside it, is
    // removed.
    void TearDown() override { Trace::writeToStandardOutput(); }

    std::string written() const { return readFile(m_path); }

    TemporaryFolder m_folder;
    // Declared after m_folder, so the folder already exists when this path is built from it.
    std::string m_path = (m_folder / "trace.jsonl").string();
};

TEST_F(TraceFileTests, ALineStartsWithItsNumberThreadAndKindAndTheFieldsFollow)
{
    // The given kind and seq are replaced by the trace's own. The other fields follow them sorted
    // by name, alpha before zeta, as the expected text shows.
    Trace::record("test.order", ScriptValue::dictionary({ { "zeta", 1 }, { "alpha", "a" }, { "kind", "not this" }, { "seq", 99 } }));
    auto queue = DispatchQueue::createSerial("worker");
    queue->async([] { Trace::record("test.empty"); });
    ASSERT_TRUE(runUntilIdle());
    // flush writes pending lines now instead of waiting for idle, and returns false if the write
    // failed.
    ASSERT_TRUE(Trace::flush());

    auto text = written();
    auto lines = parseTraceLines(text);
    ASSERT_EQ(lines.size(), 2u) << text;
    // seq continues from whatever earlier tests recorded, so only the step of one between the two
    // lines is checked.
    auto first = lines[0]["seq"].asUnsignedInteger();
    EXPECT_EQ(text,
        "{\"seq\":" + std::to_string(first) + ",\"thread\":\"main\",\"kind\":\"test.order\",\"alpha\":\"a\",\"zeta\":1}\n"
        "{\"seq\":" + std::to_string(first + 1) + ",\"thread\":\"worker\",\"kind\":\"test.empty\"}\n");
}

TEST_F(TraceFileTests, LinesAreWrittenWhenTheProcessIsIdle)
{
    auto queue = DispatchQueue::createSerial("worker");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    queue->async([released] {
        Trace::record("test.busy");
        released.wait();
    });
    // Not idle while the worker holds: nothing written yet.
    EXPECT_FALSE(runUntilIdle(std::chrono::milliseconds(50)));
    EXPECT_EQ(written(), "");
    // Unblocking the worker lets the loop reach idle, and only then is test.busy written.
    release.set_value();
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(ofKind(parseTraceLines(written()), "test.busy").size(), 1u);
}

// Lines recorded on many threads at once, enough to be written out several
// times while others are still recording, arrive whole and in number order.
TEST_F(TraceFileTests, LinesFromManyThreadsReachTheFileWholeAndInNumberOrder)
{
    // 4 threads × 1000 lines = 4000 lines, each padded with 400 'x's, which comes to more than 1.6
    // MB in all.
    constexpr int threads = 4, perThread = 1000;
    std::vector<std::thread> recorders;
    for (int t = 0; t < threads; ++t) {
        recorders.emplace_back([t] {
            for (int i = 0; i < perThread; ++i)
                Trace::record("test.many", ScriptValue::dictionary({ { "recorder", t }, { "i", i }, { "padding", std::string(400, 'x') } }));
        });
    }
    for (auto& recorder : recorders)
        recorder.join();
    ASSERT_TRUE(Trace::flush());

    auto lines = parseTraceLines(written());
    ASSERT_EQ(lines.size(), static_cast<size_t>(threads * perThread));
    // Each seq must be exactly one more than the last, as in 17, 18, 19; a torn or reordered line
    // would break the step, or fail to parse and shrink the count.
    for (size_t i = 1; i < lines.size(); ++i)
        ASSERT_EQ(lines[i]["seq"].asUnsignedInteger(), lines[i - 1]["seq"].asUnsignedInteger() + 1) << "at line " << i;
}

TEST_F(TraceFileTests, AFileThatCannotBeOpenedSaysWhyAndLinesKeepGoingWhereTheyWent)
{
    std::string error;
    // The missing parent folder is not created, so opening fails and error holds the system's text
    // for the failure.
    EXPECT_FALSE(Trace::writeToFile((m_folder / "missing" / "trace.jsonl").string(), &error));
    EXPECT_EQ(error, "No such file or directory");
    Trace::record("test.stillHere");
    ASSERT_TRUE(Trace::flush());
    // The failed switch left the trace on the earlier file, m_path, which still receives lines.
    EXPECT_EQ(ofKind(parseTraceLines(written()), "test.stillHere").size(), 1u);
}

// A destination that fails: its name, how to point the trace at it, and the writeError text
// expected.
struct WriteFailure {
    const char* name;
    std::function<void()> pointTheTraceAtIt;
    const char* message;
};

void PrintTo(const WriteFailure& failure, std::ostream* out) { *out << failure.name; }

class TraceWriteFailureTests : public ::testing::TestWithParam<WriteFailure> { };

// A trace that could not be written must not pass for a complete one.
TEST_P(TraceWriteFailureTests, IsReportedWithItsReasonAndStays)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto& failure = GetParam();
    // The child exits 0 only if both flushes fail with the expected message; the second round
    // shows the error stays after a later record and flush instead of being cleared.
    EXPECT_EXIT(
        {
            failure.pointTheTraceAtIt();
            Trace::record("test.lost");
            bool failed = !Trace::flush() && Trace::writeError() == std::string(failure.message);
            Trace::record("test.lostToo");
            bool stillFailed = !Trace::flush() && Trace::writeError() == std::string(failure.message);
            _exit(failed && stillFailed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Destinations, TraceWriteFailureTests,
    ::testing::Values(
        WriteFailure { "FullDevice", [] { Trace::writeToFile("/dev/full"); },
            "cannot write the trace to /dev/full: No space left on device" },
        WriteFailure { "ClosedStandardOutput", [] {
                          ::close(STDOUT_FILENO);
                          // Pointing the trace at standard output after descriptor 1 was closed
                          // makes the next write fail.
                          Trace::writeToStandardOutput();
                      },
            "cannot write the trace to standard output: Bad file descriptor" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
