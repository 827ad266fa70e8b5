#pragma once
// Process-wide download state, the progress records and the "progress" event.

#include <nlohmann/json.hpp>

namespace tl {

// Commands that run at once on the event-loop thread.
nlohmann::json get_active_download();  // a ProgressPayload with id "sync", or null
nlohmann::json load_download_state();  // a DownloadState, or null

}  // namespace tl
