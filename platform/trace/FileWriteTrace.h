#pragma once

namespace vrax {

// From now on every file the app writes through NSData is traced as
// "file.write" with its path, its size, whether it was written atomically and
// whether the write succeeded.
void traceFileWrites();

} // namespace vrax
