#pragma once

// Between the main loop and the process's signal handling; not for other users.

#include <semaphore.h>

namespace vrax::dispatch {

// What the main thread sleeps on; posting it makes the loop look again.
sem_t& mainLoopWake();
// Runs the flush the trace registered, if any.
void flushOutput();
// Gives the calling thread a stack of its own for fatal-signal handlers, so
// that a stack overflow is reported too. Nothing until handlers are installed.
void prepareThreadForFatalSignals();

} // namespace vrax::dispatch
