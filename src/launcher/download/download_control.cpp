#include "launcher/download/download_control.h"

#include <chrono>
#include <thread>

#include "launcher/download/download_state.h"
#include "launcher/process/process_state.h"
#include "launcher/download/progress_event.h"
#include "platform/console.h"

namespace tl {

void pause_download(shell::AppHandle& app) {
    PAUSED().set(true);
    DownloadState copy = DOWNLOAD_STATE().get();
    if (!copy.is_active) return;
    // Progress is not computed, and downloaded is the figure of the last "dl" record.
    (void)emit_progress(app, {"pause", copy.game_id, "paused", 0, static_cast<double>(copy.total_size),
                              static_cast<double>(copy.downloaded), 0, 0});
}

void resume_download() { PAUSED().set(false); }

void cancel_download() {
    CANCEL().set(true);
    // The download looks at the flag when a block arrives, or every 200 ms while paused.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    DOWNLOAD_STATE().with([](DownloadState& s) { s.is_active = false; });
    delete_download_state();
    CANCEL().set(false);
    PAUSED().set(false);
    platform::console_line("🛑 Cancelamento de extração solicitado");
    EXTRACTION_CANCELLED.exchange(true);
}

}  // namespace tl
