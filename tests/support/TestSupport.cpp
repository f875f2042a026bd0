/*
 * Helpers shared by the tests: a temporary folder that lives as long as its object, whole-file
 * reading and writing, main-loop waits handed on to dispatch::MainLoop, parsing trace output into
 * ScriptValue lines and filtering them by kind or by script.log message, and runApp. runApp spawns
 * the built vrax binary with stdin, stdout and stderr redirected to files in a temporary folder,
 * then collects the exit status and output. ProcessResult and TraceCapture reuse the free
 * filtering functions, so every caller filters the same way.
 */
#include "TestSupport.h"

#include "platform/dispatch/DispatchQueue.h"

#include <fcntl.h>
#include <fstream>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vrax::testing {

TemporaryFolder::TemporaryFolder()
{
    std::random_device random;
    // The process id plus a random number, as in vrax-test-<pid>-<random>, keeps apart the folders
    // of parallel test processes and several folders within one process.
    m_path = std::filesystem::temp_directory_path() / ("vrax-test-" + std::to_string(getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(m_path);
}

TemporaryFolder::~TemporaryFolder()
{
    // The error_code overload keeps a failed removal from throwing a filesystem error out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

void writeFile(const std::filesystem::path& path, const std::string& contents)
{
    // Binary mode writes the contents byte for byte, and the default output mode creates or
    // truncates the file.
    std::ofstream out(path, std::ios::binary);
    out << contents;
}

std::string readFile(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as an empty string, because copying a closed stream's
    // buffer puts nothing into s.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    return dispatch::MainLoop::runUntil(done, timeout);
}

bool runUntilIdle(std::chrono::milliseconds timeout)
{
    return dispatch::MainLoop::runUntilIdle(timeout);
}

std::vector<ScriptValue> parseTraceLines(const std::string& text)
{
    std::vector<ScriptValue> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Only lines that begin with '{' are tried, so plain text mixed into stdout is skipped:
        // 'starting' is dropped while '{"kind":"x"}' is parsed.
        if (line.empty() || line[0] != '{')
            continue;
        // A line that starts like JSON but does not parse, such as one cut short, is dropped on
        // its own and does not fail the whole parse.
        try {
            lines.push_back(ScriptValue::fromJSON(line));
        } catch (const ScriptValue::ParseError&) {
        }
    }
    return lines;
}

std::vector<ScriptValue> ofKind(const std::vector<ScriptValue>& trace, const std::string& kind)
{
    std::vector<ScriptValue> result;
    for (auto& line : trace) {
        if (line["kind"] == ScriptValue(kind))
            result.push_back(line);
    }
    return result;
}

long indexOf(const std::vector<ScriptValue>& trace, const std::string& kind)
{
    for (size_t i = 0; i < trace.size(); ++i) {
        if (trace[i]["kind"] == ScriptValue(kind))
            return static_cast<long>(i);
    }
    // Returned when no line has that kind, which includes an empty trace.
    return -1;
}

std::vector<ScriptValue> ProcessResult::trace() const
{
    return parseTraceLines(out);
}

std::vector<ScriptValue> ProcessResult::trace(const std::string& kind) const
{
    return ofKind(trace(), kind);
}

std::vector<ScriptValue> scriptLogs(const std::vector<ScriptValue>& trace, const std::string& message)
{
    std::vector<ScriptValue> details;
    for (auto& line : ofKind(trace, "script.log")) {
        if (line["message"] == ScriptValue(message))
            details.push_back(line["details"]);
    }
    return details;
}

std::vector<ScriptValue> ProcessResult::scriptLogs(const std::string& message) const
{
    return testing::scriptLogs(trace(), message);
}

std::vector<ScriptValue> TraceCapture::scriptLogs(const std::string& message) const
{
    return testing::scriptLogs(all(), message);
}

ProcessResult runApp(const std::vector<std::string>& arguments, const std::string& input)
{
    TemporaryFolder io;
    auto inPath = io / "stdin", outPath = io / "stdout", errPath = io / "stderr";
    writeFile(inPath, input);

    std::string program = binaryDir() + "/vrax";
    std::vector<char*> argv;
    argv.push_back(program.data());
    // argv needs mutable char*, so the arguments are copied and pointers into the copies are kept;
    // copies and program must outlive the posix_spawn call.
    std::vector<std::string> copies = arguments;
    for (auto& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's descriptors 0, 1 and 2 are reopened on the files, so large output is captured
    // without pipes that could fill up and block the child.
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ProcessResult result;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno; on failure exitStatus stays
    // -1 and only err is set.
    if (rc != 0) {
        result.err = "cannot start " + program;
        return result;
    }
    int status = 0;
    // Blocks until the child ends, with no time limit.
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code, so it is recorded as -1.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

std::string binaryDir()
{
    // Both paths come from compile-time definitions supplied by the build.
    return VRAX_BINARY_DIR;
}

std::string sourceDir()
{
    return VRAX_SOURCE_DIR;
}

} // namespace vrax::testing
