#pragma once
// download_file: one URL into one file, through a partial file beside it.

#include <cstdint>
#include <string>
#include <string_view>

#include "launcher/process/process_state.h"
#include "platform/paths.h"
#include "shell/app_handle.h"
#include "platform/result.h"

namespace tl {

// Where a download writes, beyond its destination.
struct DownloadPlace {
    // Writes below this folder (the partial file, the destination) never follow a link; the
    // folder itself may be one. Empty: the destination's own folder.
    std::string root;
    // A failed download removes its partial file (an update file's, which no probe clears).
    bool remove_partial_on_failure = false;
};

// What the caller knows of the body's size before it arrives.
struct ExpectedSize {
    // A plain number is an estimate (0: none), as a package's size is: the mirror's figure or
    // the page's fallback. It is the progress total of a body without an announced length and
    // bounds such a body only against one that never ends; it never judges a body that ended.
    // Implicit, so that a number reads as an estimate wherever a size is passed.
    ExpectedSize(std::uint64_t estimate = 0) : bytes(estimate) {}
    // The size the body must have, whatever the server announces: an update file's listed size.
    static ExpectedSize exactly(std::uint64_t size) {
        ExpectedSize e(size);
        e.exact = true;
        return e;
    }

    std::uint64_t bytes = 0;
    bool exact = false;
};

// Blocks the calling worker thread until the download ends. On success `dest` holds the body.
// Refused at once, touching nothing, while another download writes the same partial file or an
// extraction or an update run works on a folder that holds it (claim_operation).
platform::Result<void> download_file(shell::AppHandle& app, const std::string& url, const std::string& dest,
                                     const std::string& game_id, ExpectedSize expected_size,
                                     const DownloadPlace& place = {});
// The same for a caller that holds a claim covering the partial file: one taken earlier
// (claim_download), so that it could refuse a second download before answering its own call,
// or a share of an update run's claim on the storage folder.
platform::Result<void> download_file(shell::AppHandle& app, const std::string& url, const std::string& dest,
                                     const std::string& game_id, ExpectedSize expected_size, OperationClaim claim,
                                     const DownloadPlace& place = {});
// Takes the partial file of `dest` for one download: "Download já em andamento: {partial file}"
// while another download holds it, "Extração já em andamento: {partial file}" or "Atualização
// já em andamento: {partial file}" while an extraction or an update run holds a folder above it.
platform::Result<OperationClaim> claim_download(const std::string& dest);

// The partial file of a destination: its extension (after the file name's last dot, unless
// that dot comes first) replaced by "zip.partial": patch.dll -> patch.zip.partial,
// readme -> readme.zip.partial, .config -> .config.zip.partial.
std::string partial_path_for(std::string_view dest, platform::PathStyle style = platform::native_style);

}  // namespace tl
