#pragma once
// How the process's allocator hands memory back to the system.

namespace platform {

// Call once, first thing, before other threads start. Large buffers (a media file's bytes and
// their base64 text crossing the bridge) are then mapped on their own and returned to the system
// when freed, and the threads that allocate share a few heaps instead of one each, so a
// transfer's memory does not stay with the process after it ends.
void tune_allocator();

}  // namespace platform
