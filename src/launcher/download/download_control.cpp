#include "launcher/download/download_control.h"

#include <chrono>
#include <thread>

#include "launcher/download/download_state.h"
#include "launcher/process/process_state.h"
#include "launcher/download/progress_event.h"
#include "platform/console.h"

namespace tl {
namespace {

// How long a cancel waits, beyond its half second, for a download to write out what it holds
// and delete its partial file; a disk that takes longer leaves the folder busy after the answer.
constexpr std::chrono::seconds cancelled_download_wait{5};

}  // namespace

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
    std::uint64_t raised = DOWNLOAD_RUNS().cancel();
    // A download looks at the cancel at least every 100 ms, received bytes or not, so it has
    // ended by now unless its last writes are slow to land; until then it still holds its
    // partial file, and a new download into the folder would be refused.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    (void)DOWNLOAD_RUNS().wait_for_cancelled(raised, cancelled_download_wait);
    DOWNLOAD_STATE().with([](DownloadState& s) { s.is_active = false; });
    forget_download_state();
    CANCEL().set(false);
    PAUSED().set(false);
    platform::console_line("🛑 Cancelamento de extração solicitado");
    EXTRACTION_CANCELLED.exchange(true);
}

}  // namespace tl
