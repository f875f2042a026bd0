/*
 * Sets one observer through foundation::setFileWriteObserver. The observer captures nothing and
 * turns each reported write into a trace line, with its byte count widened to unsigned long long.
 */
#include "FileWriteTrace.h"

#include "Trace.h"
#include "platform/foundation/NSData.h"

namespace vrax {

void traceFileWrites()
{
    foundation::setFileWriteObserver([](const foundation::FileWrite& write) {
        Trace::record("file.write", ScriptValue::dictionary({
            { "path", write.path },
            { "bytes", static_cast<unsigned long long>(write.bytes) },
            { "atomically", write.atomically },
            { "ok", write.succeeded },
        }));
    });
}

} // namespace vrax
