#include "platform/memory.h"

namespace platform {

// The Windows heap returns large blocks at free and has no per-thread heaps to bound.
void tune_allocator() {}

}  // namespace platform
