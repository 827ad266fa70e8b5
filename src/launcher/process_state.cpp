/*
 * Defines the process-wide download and extraction state; each accessor allocates its Locked value
 * on first use and never frees it.
 */
#include "launcher/process_state.h"

namespace tl {

Locked<bool>& PAUSED() {
    static auto* value = new Locked<bool>();
    return *value;
}

Locked<bool>& CANCEL() {
    static auto* value = new Locked<bool>();
    return *value;
}

Locked<DownloadState>& DOWNLOAD_STATE() {
    static auto* value = new Locked<DownloadState>();
    return *value;
}

Locked<std::vector<std::filesystem::path>>& partial_files_in_use() {
    static auto* value = new Locked<std::vector<std::filesystem::path>>();
    return *value;
}

std::atomic<bool> EXTRACTION_CANCELLED{false};

}  // namespace tl
