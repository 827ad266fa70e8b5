#pragma once
// The active-download record in JSON and in its file "download_state.json", and the two
// commands that report it to the page.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/process/process_state.h"

namespace tl {

// Compact JSON in field order: {"is_active":..,"game_id":..,"total_size":..,"downloaded":..,
// "speed":..,"url":..,"dest_path":..}.
std::string to_json_text(const DownloadState& s);

// Strict reading: one object holding each of the seven keys exactly once with the field's
// type (sizes integers in the u64 range), other keys ignored, white space around it and
// nothing else (no byte-order mark).
std::optional<DownloadState> parse_download_state(std::string_view text);

std::filesystem::path download_state_path();

// Replaces the file's whole content with the record in one step, creating its folder. Errors
// are ignored.
void write_download_state(const DownloadState& s);
// Deletes the file. Errors, a missing file included, are ignored.
void delete_download_state();
// The same two, for a caller that must not wait for a disk (a download's libcurl callbacks, the
// cancel): asked of DOWNLOAD_STATE_FILE, which lands them in order on a thread of its own.
void record_download_state(const DownloadState& s);
void forget_download_state();

// Commands that run at once on the event-loop thread; both answer JSON text.
std::string get_active_download();  // a ProgressPayload with id "sync", or null
// A DownloadState, or null: the file as it stands once the writes asked so far have landed.
std::string load_download_state();

}  // namespace tl
