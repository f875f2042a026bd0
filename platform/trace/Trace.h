#pragma once

// The trace: one JSON object a line for everything the app does that a person
// or the operating system could observe. Safe to call from any thread; lines
// are numbered in the order they were recorded, and each starts with its
// number, thread and kind:
//
// {"seq":3,"thread":"script","kind":"bundle.run","url":"file:///..."}
//
// Lines are kept in memory and written out together: each time the main loop
// finds the process idle, when enough have gathered, at exit, and before the
// process ends on a fatal signal or an abort.

#include "platform/foundation/ScriptValue.h"

#include <optional>
#include <string>
#include <vector>

namespace vrax {

class Trace {
public:
    // Changes whenever the shape of the trace's lines changes.
    static constexpr int formatVersion = 1;

    // `fields` is a dictionary (or null); "seq", "thread" and "kind" are added.
    static void record(const std::string& kind, ScriptValue fields = {});

    // Where lines go: standard output by default. Lines recorded before the
    // change go to the old place first.
    static void writeToStandardOutput();
    // Answers false, with the reason in `error` (strerror's text), when the
    // file cannot be opened; lines then keep going where they went.
    static bool writeToFile(const std::string& path, std::string* error = nullptr);

    // Writes out the lines recorded so far. Answers false when a write failed,
    // now or earlier: the trace is incomplete from then on.
    static bool flush();
    // The first failed write since the trace was last pointed somewhere:
    // where to and why, e.g. "cannot write the trace to /dev/full: No space left on device".
    static std::optional<std::string> writeError();

    // Keeps every record in memory instead of writing it, for tests to read back.
    static void startCapturingForTesting();
    static std::vector<ScriptValue> capturedForTesting();
    // Captured records of one kind.
    static std::vector<ScriptValue> capturedForTesting(const std::string& kind);
    // Back to writing on standard output.
    static void stopCapturingForTesting();
};

} // namespace vrax
