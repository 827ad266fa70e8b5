/*
 * Counts the entries of /proc/self/task, one per thread of the running process.
 */
#include "support/thread_count.h"

#include <filesystem>
#include <iterator>

namespace tltest {

std::size_t thread_count() {
    auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return static_cast<std::size_t>(std::distance(tasks, std::filesystem::directory_iterator{}));
}

}  // namespace tltest
