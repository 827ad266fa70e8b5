// Preloaded into a benchmark's run (LD_PRELOAD) to take every flush to disk out of the same
// build: what an extraction or a download costs without its durability, the other half of the
// figure that tells what that durability costs. Never linked into the launcher.
#include <fcntl.h>
#include <unistd.h>

extern "C" {

int fsync(int fd) { return fd < 0 ? -1 : 0; }
int fdatasync(int fd) { return fd < 0 ? -1 : 0; }
int syncfs(int fd) { return fd < 0 ? -1 : 0; }
void sync(void) {}
int sync_file_range(int fd, off_t, off_t, unsigned int) { return fd < 0 ? -1 : 0; }

}  // extern "C"
