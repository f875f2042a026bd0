#pragma once

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/ScriptValue.h"
#include "platform/trace/Trace.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace vrax::testing {

// Records the trace in memory for the test's lifetime.
class TraceCapture {
public:
    TraceCapture() { Trace::startCapturingForTesting(); }
    ~TraceCapture() { Trace::stopCapturingForTesting(); }
    std::vector<ScriptValue> all() const { return Trace::capturedForTesting(); }
    std::vector<ScriptValue> ofKind(const std::string& kind) const { return Trace::capturedForTesting(kind); }
    // The details of every script.log line with that message, in order.
    std::vector<ScriptValue> scriptLogs(const std::string& message) const;
};

// A new empty folder, removed with everything in it at the end of the test.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

void writeFile(const std::filesystem::path&, const std::string& contents);
std::string readFile(const std::filesystem::path&);

// How long a test waits for work that should finish: only a hang reaches it.
// Under ThreadSanitizer on a loaded two-core machine a script test's work takes
// tens of seconds where a plain build takes a fraction of one.
inline constexpr std::chrono::seconds hangTimeout { 90 };

// Runs the main loop until `done` or the timeout; the timeout fails the test
// instead of hanging it.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = hangTimeout);
bool runUntilIdle(std::chrono::milliseconds timeout = hangTimeout);

// Keeps a queue's thread busy from the moment the hold is queued until
// release() or the end of the test, so that a test can act while the work
// queued behind the hold is certain not to have run yet.
class QueueHold {
public:
    QueueHold() = default;
    QueueHold(const QueueHold&) = delete;
    QueueHold& operator=(const QueueHold&) = delete;
    ~QueueHold() { release(); }

    void hold(const std::shared_ptr<DispatchQueue>& queue)
    {
        queue->async([gate = m_gate] { gate.wait(); });
    }
    void release()
    {
        std::call_once(m_released, [this] { m_release.set_value(); });
    }

private:
    std::promise<void> m_release;
    std::shared_future<void> m_gate = m_release.get_future().share();
    std::once_flag m_released;
};

struct ProcessResult {
    int exitStatus = -1; // -1 when it did not exit normally
    std::string out;
    std::string err;
    // The trace lines in `out` (or in a trace file) parsed; other lines skipped.
    std::vector<ScriptValue> trace() const;
    std::vector<ScriptValue> trace(const std::string& kind) const;
    // The details of every script.log line with that message, in order.
    std::vector<ScriptValue> scriptLogs(const std::string& message) const;
};

// Runs the built app (`vrax`) with the arguments, feeding `input` on stdin.
ProcessResult runApp(const std::vector<std::string>& arguments, const std::string& input = {});

std::vector<ScriptValue> parseTraceLines(const std::string& text);
std::vector<ScriptValue> ofKind(const std::vector<ScriptValue>& trace, const std::string& kind);
// The details of every script.log line with that message, in order.
std::vector<ScriptValue> scriptLogs(const std::vector<ScriptValue>& trace, const std::string& message);
// The index of the first line of that kind, or -1.
long indexOf(const std::vector<ScriptValue>& trace, const std::string& kind);

// Names each case of a parameterised test after its `name` field, so that
// test names read as words.
inline constexpr auto caseName = [](const auto& info) { return std::string(info.param.name); };

std::string binaryDir();
std::string sourceDir();

} // namespace vrax::testing
