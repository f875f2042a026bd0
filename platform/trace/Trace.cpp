#include "Trace.h"

#include "platform/dispatch/DispatchQueue.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <time.h>
#include <unistd.h>

namespace vrax {

namespace {

// Past this much, lines are written out without waiting for an idle moment.
constexpr size_t flushThreshold = 64 * 1024;

struct TraceState {
    // Taken before `lock` by whoever writes, so that lines reach the
    // destination in the order they were recorded.
    std::mutex writing;
    std::string outgoing;

    std::mutex lock;
    std::string pending;
    int fd = STDOUT_FILENO; // -1: lines are not written
    bool ownsFd = false;
    std::string destination = "standard output";
    std::optional<std::string> error;
    // Whether lines are written anywhere: when not, none is made into text.
    std::atomic<bool> writesLines { true };
    unsigned long long seq = 0;
    bool capturing = false;
    std::vector<ScriptValue> captured;
};

void flushForMainLoop()
{
    Trace::flush();
}

void flushInSignalHandler();

// Leaked: lines may be recorded while the process exits.
TraceState& state()
{
    static auto* s = [] {
        auto* made = new TraceState;
        dispatch::setOutputFlush(flushForMainLoop, flushInSignalHandler);
        std::atexit(flushForMainLoop);
        return made;
    }();
    return *s;
}

// Answers 0, or errno.
int writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

// A lock that a signal handler may try for a while but never waits on for
// good: its holder may be the thread the signal stopped.
bool tryLockFor(std::mutex& mutex, int milliseconds)
{
    for (int i = 0; i < milliseconds; ++i) {
        if (mutex.try_lock())
            return true;
        timespec pause { 0, 1000 * 1000 };
        nanosleep(&pause, nullptr);
    }
    return mutex.try_lock();
}

// The process is about to end: the locks stay taken.
void flushInSignalHandler()
{
    auto& s = state();
    if (!tryLockFor(s.writing, 200) || !tryLockFor(s.lock, 200))
        return;
    if (s.fd >= 0 && !s.error)
        writeAll(s.fd, s.pending.data(), s.pending.size());
}

// Writes out what is pending. Called with `writing` held.
bool flushLocked(TraceState& s)
{
    int fd;
    {
        std::lock_guard guard(s.lock);
        if (s.error)
            return false;
        s.outgoing.swap(s.pending);
        fd = s.fd;
    }
    int failure = fd < 0 ? 0 : writeAll(fd, s.outgoing.data(), s.outgoing.size());
    s.outgoing.clear();
    if (failure == 0)
        return true;
    std::lock_guard guard(s.lock);
    s.error = "cannot write the trace to " + s.destination + ": " + std::strerror(failure);
    s.writesLines = false;
    s.pending.clear();
    return false;
}

// Writes out what is pending, then points the trace at `fd` (-1: nowhere).
void redirect(int fd, bool ownsFd, std::string destination)
{
    auto& s = state();
    std::lock_guard writing(s.writing);
    flushLocked(s);
    std::lock_guard guard(s.lock);
    if (s.ownsFd)
        ::close(s.fd);
    s.fd = fd;
    s.ownsFd = ownsFd;
    s.destination = std::move(destination);
    s.error.reset();
    s.writesLines = fd >= 0;
}

void setCapturing(bool capturing)
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.capturing = capturing;
    s.captured.clear();
}

void erase(ScriptValue::Dictionary& entries, const char* key)
{
    if (auto it = entries.find(key); it != entries.end())
        entries.erase(it);
}

} // namespace

void Trace::record(const std::string& kind, ScriptValue fields)
{
    ScriptValue line = fields.isDictionary() ? std::move(fields) : ScriptValue::dictionary();
    auto& entries = line.asDictionary();
    for (auto* key : { "seq", "thread", "kind" })
        erase(entries, key);
    std::string thread = currentThreadName();

    // Everything after the number, made before taking the lock.
    auto textAfterNumber = [&] {
        std::string text = ",\"thread\":" + ScriptValue(thread).toJSON() + ",\"kind\":" + ScriptValue(kind).toJSON();
        std::string rest = line.toJSON();
        if (rest.size() > 2) {
            text += ',';
            text.append(rest, 1, rest.size() - 1);
        } else {
            text += '}';
        }
        text += '\n';
        return text;
    };
    auto& s = state();
    std::string tail;
    if (s.writesLines)
        tail = textAfterNumber();

    bool full;
    {
        std::lock_guard guard(s.lock);
        auto seq = ++s.seq;
        if (s.fd >= 0 && !s.error) {
            // The trace may have been pointed somewhere since.
            if (tail.empty())
                tail = textAfterNumber();
            char number[24];
            auto end = std::to_chars(number, number + sizeof number, seq).ptr;
            s.pending += "{\"seq\":";
            s.pending.append(number, end);
            s.pending += tail;
        }
        if (s.capturing) {
            line.set("seq", seq);
            line.set("thread", std::move(thread));
            line.set("kind", kind);
            s.captured.push_back(std::move(line));
        }
        full = s.pending.size() >= flushThreshold;
    }
    if (full)
        flush();
}

bool Trace::flush()
{
    auto& s = state();
    std::lock_guard writing(s.writing);
    return flushLocked(s);
}

std::optional<std::string> Trace::writeError()
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.error;
}

void Trace::writeToStandardOutput()
{
    redirect(STDOUT_FILENO, false, "standard output");
}

bool Trace::writeToFile(const std::string& path, std::string* error)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    redirect(fd, true, path);
    return true;
}

void Trace::startCapturingForTesting()
{
    redirect(-1, false, "nowhere");
    setCapturing(true);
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
    setCapturing(false);
    writeToStandardOutput();
}

} // namespace vrax
