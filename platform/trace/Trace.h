#pragma once

// The trace: one JSON object a line for everything the app does that a person
// or the operating system could observe. Safe to call from any thread; lines
// are numbered in the order they were written.
//
// {"seq":3,"thread":"script","kind":"bundle.run","url":"file:///..."}

#include "platform/foundation/ScriptValue.h"

#include <functional>
#include <string>
#include <vector>

namespace vrax {

class Trace {
public:
    // `fields` is a dictionary (or null); "seq", "thread" and "kind" are added.
    static void record(const std::string& kind, ScriptValue fields = {});

    // Where lines go: standard output by default.
    static void writeToStandardOutput();
    // Answers false when the file cannot be opened.
    static bool writeToFile(const std::string& path);

    // Keeps every record in memory as well, for tests to read back.
    static void startCapturingForTesting();
    static std::vector<ScriptValue> capturedForTesting();
    // Captured records of one kind.
    static std::vector<ScriptValue> capturedForTesting(const std::string& kind);
    static void stopCapturingForTesting();
};

} // namespace vrax
