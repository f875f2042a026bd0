/*
 * Installs the process's signal handling and keeps the state the handlers share with the main
 * loop. That state is the first stop signal, the main loop's wake semaphore and the trace's flush
 * callbacks, all held in lock-free atomics. A stop signal records its number and posts the
 * semaphore so the sleeping main loop looks again. On a fatal signal, one thread flushes, reports
 * on stderr and re-raises with the default action. Each thread that wants a stack overflow
 * reported calls prepareThreadForFatalSignals, which gives it an alternate stack once handlers are
 * installed.
 */
#include "ProcessSignals.h"

#include "DispatchQueue.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace vrax::dispatch {

namespace {

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<void (*)()>::is_always_lock_free,
    "signal handlers use these atomics");

std::atomic<int> g_stopSignal { 0 };
std::atomic<sem_t*> g_wake { nullptr };
std::atomic<void (*)()> g_flush { nullptr };
std::atomic<void (*)()> g_flushInSignalHandler { nullptr };
std::atomic<bool> g_fatalHandlersInstalled { false };
// The thread that is ending the process on a fatal signal, once one is.
std::atomic<pid_t> g_endingThread { 0 };

constexpr int fatalSignals[] = { SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP };

const char* describe(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV (invalid memory access, or a stack overflow)";
    case SIGABRT: return "SIGABRT (aborted)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic fault)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGTRAP: return "SIGTRAP (trap)";
    }
    return "a fatal signal";
}

// write may take fewer bytes than asked, so this loops until all are written. It retries on EINTR
// and gives up silently on any other error or a zero-byte write.
void writeText(int fd, const char* text)
{
    size_t size = std::strlen(text);
    while (size > 0) {
        ssize_t written = ::write(fd, text, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        size -= static_cast<size_t>(written);
    }
}

// errno is saved and restored because sem_post can change it under the code the signal
// interrupted. Only the first signal's number is kept: a later one finds g_stopSignal non-zero and
// the exchange fails.
void onStopSignal(int signal)
{
    int savedErrno = errno;
    int none = 0;
    g_stopSignal.compare_exchange_strong(none, signal);
    if (auto* wake = g_wake.load())
        sem_post(wake);
    errno = savedErrno;
}

// Async-signal-safe calls only from here on.
void onFatalSignal(int signal)
{
    pid_t self = gettid();
    pid_t none = 0;
    // When the exchange fails, `none` holds the ending thread's id. Any other thread parks
    // forever. The same thread faulting again, say inside the flush, skips the report and goes
    // straight to the default action.
    if (g_endingThread.compare_exchange_strong(none, self)) {
        if (auto flush = g_flushInSignalHandler.load())
            flush();
        writeText(STDERR_FILENO, program_invocation_short_name);
        writeText(STDERR_FILENO, ": the process ends on ");
        writeText(STDERR_FILENO, describe(signal));
        writeText(STDERR_FILENO, "\n");
    } else if (none != self) {
        // Another thread is ending the process already; let it finish.
        for (;;)
            pause();
    }
    // The default action, when this handler returns: a fault happens again, a
    // sent signal is still pending.
    struct sigaction defaultAction { };
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signal, &defaultAction, nullptr);
    raise(signal);
}

} // namespace

void installSignalHandlers()
{
    g_wake = &mainLoopWake();

    struct sigaction stop { };
    stop.sa_handler = onStopSignal;
    sigemptyset(&stop.sa_mask);
    // A second one ends the process the default way, should the first not.
    stop.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);

    struct sigaction ignore { };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);

    struct sigaction fatal { };
    fatal.sa_handler = onFatalSignal;
    sigemptyset(&fatal.sa_mask);
    // SA_ONSTACK runs the handler on the thread's alternate stack where one is set, so an
    // overflowed stack can still be reported.
    fatal.sa_flags = SA_ONSTACK;
    for (int signal : fatalSignals)
        sigaction(signal, &fatal, nullptr);
    // Set before preparing this thread, since prepareThreadForFatalSignals does nothing while the
    // flag is false.
    g_fatalHandlersInstalled = true;
    prepareThreadForFatalSignals();
}

int stopSignal()
{
    return g_stopSignal.load(std::memory_order_relaxed);
}

void prepareThreadForFatalSignals()
{
    struct AlternateStack {
        void* memory = nullptr;
        size_t size = 0;
        ~AlternateStack()
        {
            if (!memory)
                return;
            stack_t off { };
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
            munmap(memory, size);
        }
    };
    thread_local AlternateStack t_stack;
    if (!g_fatalHandlersInstalled || t_stack.memory)
        return;
    // The stack is at least 64 KiB, or the system's minimum signal stack size if that is larger.
    // On any failure below, the thread simply goes without one.
    size_t size = std::max<size_t>(64 * 1024, static_cast<size_t>(sysconf(_SC_SIGSTKSZ)));
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return;
    stack_t stack { };
    stack.ss_sp = memory;
    stack.ss_size = size;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, size);
        return;
    }
    t_stack.memory = memory;
    t_stack.size = size;
}

void setOutputFlush(void (*flush)(), void (*flushInSignalHandler)())
{
    g_flush = flush;
    g_flushInSignalHandler = flushInSignalHandler;
}

void flushOutput()
{
    if (auto flush = g_flush.load())
        flush();
}

void flushAndAbort()
{
    flushOutput();
    std::abort();
}

} // namespace vrax::dispatch
