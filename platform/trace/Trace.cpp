#include "Trace.h"

#include "platform/dispatch/DispatchQueue.h"

#include <cstdio>
#include <mutex>

namespace vrax {

namespace {

struct TraceState {
    std::mutex lock;
    FILE* out = stdout;
    bool ownsFile = false;
    unsigned long long seq = 0;
    bool capturing = false;
    std::vector<ScriptValue> captured;
};

TraceState& state()
{
    static auto* s = new TraceState;
    return *s;
}

void closeOwned(TraceState& s)
{
    if (s.ownsFile && s.out)
        std::fclose(s.out);
    s.ownsFile = false;
}

} // namespace

void Trace::record(const std::string& kind, ScriptValue fields)
{
    ScriptValue line = fields.isDictionary() ? std::move(fields) : ScriptValue::dictionary();
    line.set("kind", kind);
    line.set("thread", currentThreadName());
    auto& s = state();
    std::lock_guard guard(s.lock);
    line.set("seq", static_cast<unsigned long long>(++s.seq));
    if (s.out) {
        std::string text = line.toJSON();
        text.push_back('\n');
        std::fwrite(text.data(), 1, text.size(), s.out);
        std::fflush(s.out);
    }
    if (s.capturing)
        s.captured.push_back(std::move(line));
}

void Trace::writeToStandardOutput()
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    closeOwned(s);
    s.out = stdout;
}

bool Trace::writeToFile(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    auto& s = state();
    std::lock_guard guard(s.lock);
    closeOwned(s);
    s.out = f;
    s.ownsFile = true;
    return true;
}

void Trace::startCapturingForTesting()
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    closeOwned(s);
    s.out = nullptr;
    s.capturing = true;
    s.captured.clear();
}

std::vector<ScriptValue> Trace::capturedForTesting()
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.captured;
}

std::vector<ScriptValue> Trace::capturedForTesting(const std::string& kind)
{
    std::vector<ScriptValue> result;
    for (auto& line : capturedForTesting()) {
        if (line["kind"] == ScriptValue(kind))
            result.push_back(line);
    }
    return result;
}

void Trace::stopCapturingForTesting()
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.capturing = false;
    s.captured.clear();
    s.out = stdout;
}

} // namespace vrax
