// Where system_program finds the tests' stand-ins: one folder for the whole process, read on
// any thread.

#include <mutex>

#include "platform/process.h"

namespace platform {
namespace {

std::mutex folder_mutex;
std::filesystem::path stand_in_folder;

}  // namespace

void set_system_program_folder_for_tests(const std::filesystem::path& folder) {
    std::lock_guard lock(folder_mutex);
    stand_in_folder = folder;
}

std::filesystem::path system_program_folder_for_tests() {
    std::lock_guard lock(folder_mutex);
    return stand_in_folder;
}

}  // namespace platform
