#pragma once
// The "progress" event and the download's progress record.

#include <string>

#include <nlohmann/json.hpp>

#include "shell/app_handle.h"
#include "platform/result.h"

namespace tl {

// One progress report of a download; also the answer of get_active_download.
struct ProgressPayload {
    std::string id;  // "start", "dl", "end", "pause", "sync" or "erro"
    std::string gameId;
    std::string stage;  // "downloading", "download_complete", "paused" or "erro"
    double progress = 0;
    double total = 0;
    double downloaded = 0;
    double speed = 0;
    double etaSeconds = 0;
};

// Compact JSON in field order, every number in floating-point form (1000 is "1000.0").
std::string to_json_text(const ProgressPayload& p);

// Sends the record as the "progress" event to every page. Callers ignore a failure: a report
// that cannot be sent is simply lost.
platform::Result<void> emit_progress(shell::AppHandle& app, const ProgressPayload& p);

// The same event with any record (the extraction's), written by nlohmann (keys ascending).
platform::Result<void> emit_progress_value(shell::AppHandle& app, const nlohmann::json& record);

}  // namespace tl
