#include "platform/memory.h"

#include <malloc.h>

namespace platform {

namespace {
// glibc raises its mapping threshold after each large free, up to 32 MiB, so that after the
// first media file every later one is carved from a heap that keeps its pages. A fixed threshold
// keeps buffers from 1 MiB up mapped on their own (unmapped at free) and the trim threshold at
// its default, so freed heap tops go back too.
constexpr int own_mapping_from = 1 << 20;
// glibc makes up to eight heaps per core, one for each thread that allocates while the others
// are in use, and a heap keeps what it once held. The main thread's and one shared by every
// other thread are enough for a window whose workers mostly copy.
constexpr int heaps = 2;
}  // namespace

void tune_allocator() {
    mallopt(M_MMAP_THRESHOLD, own_mapping_from);
    mallopt(M_ARENA_MAX, heaps);
}

}  // namespace platform
