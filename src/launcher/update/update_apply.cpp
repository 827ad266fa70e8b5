#include "launcher/update/update_apply.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "launcher/download/downloader.h"
#include "launcher/game/game_probe.h"
#include "launcher/process/process_state.h"
#include "launcher/update/update_list.h"
#include "launcher/update/update_path.h"
#include "launcher/update/update_state.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/placed_files.h"
#include "platform/process.h"

namespace tl {
namespace {

// taskkill /F only asks for the end; the process is gone a moment later. A game that still runs
// after this long was not ended at all (it runs elevated, taskkill does not).
constexpr auto game_end_wait = std::chrono::seconds(3);

// Ends a running game so that its files can be replaced. taskkill's own outcome does not matter
// (most of the time no game is running and it says so with a non-zero code); what matters is
// whether the game's file still runs afterwards, which fails the update before any file is touched.
platform::Result<void> end_running_game(const std::string& storage_location) {
    platform::SpawnOptions options;
    options.no_window = true;
    options.null_output = true;
    if (auto taskkill = platform::system_program(platform::SystemProgram::taskkill))
        (void)platform::run_and_wait(*taskkill, {"/F", "/IM", "KrellValdrune.exe"}, options);
    auto exe = find_game_exe(storage_location);
    if (!exe) return {};
    auto path = platform::from_text(*exe);
    for (auto until = std::chrono::steady_clock::now() + game_end_wait; platform::program_running(path);) {
        if (std::chrono::steady_clock::now() >= until)
            return platform::err("O jogo ainda está em execução: feche o jogo e tente atualizar novamente");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

std::string base_below_storage(const std::string& base, const std::string& storage) {
    auto rest = platform::text_below(base, storage);
    return !rest || rest->empty() ? "" : *rest + "/";
}

nlohmann::json update_result(std::uint64_t local_id, const char* status) {
    return nlohmann::json{{"localId", local_id}, {"status", status}};
}

}  // namespace

platform::Result<nlohmann::json> apply_updates(shell::AppHandle& app, const std::string& game_id,
                                               const std::string& storage_location, const std::string& manifest_url) {
    // Fixed before anything is installed: a new executable does not move later entries.
    const std::string base = game_dir_of(storage_location);
    // The base folder below the storage folder ("", "element/" or "valdrune/"): writes follow no
    // link past the storage folder, which may itself be one.
    const std::string below_storage = base_below_storage(base, storage_location);
    // The whole storage folder, not only the base folder below it: a download of the package or
    // an extraction there rewrites the same game, and a second run would end the game and
    // rewrite the files of the first while it installs them.
    auto claim = claim_operation(Operation::update, platform::from_text(storage_location));
    if (!claim) return platform::err(claim.error());
    // The install's next run writes every file of the package again, an updated one included, and
    // the update would never be offered again. Looked at under the claim: no extraction starts now.
    if (install_unfinished(base, storage_location))
        return platform::err("Instalação não concluída: conclua a instalação e tente atualizar novamente");
    std::uint64_t last = read_last_update_id(game_id);
    auto list = fetch_update_list(manifest_url);
    if (!list) return platform::err(list.error());

    std::vector<UpdateEntry> pending;
    std::copy_if(list->begin(), list->end(), std::back_inserter(pending),
                 [last](const UpdateEntry& e) { return e.id > last; });
    std::stable_sort(pending.begin(), pending.end(),
                     [](const UpdateEntry& a, const UpdateEntry& b) { return a.id < b.id; });
    if (pending.empty()) return update_result(last, "up_to_date");

    if (auto ended = end_running_game(storage_location); !ended) return platform::err(ended.error());
    for (const auto& entry : pending) {
        // Checked entry by entry: the entries before a bad path stay applied and recorded.
        auto rel = update_relative_path(entry.caminho);
        if (!rel) return platform::err(rel.error());
        std::string dest = platform::join(base, *rel);
        // Made following only the player's own links below the storage folder: another user's
        // link there is a path that would lead outside, refused like one. Other failures are for
        // the download to report.
        auto parent = platform::from_text(below_storage + *rel).parent_path();
        (void)platform::create_folders(storage_location);
        auto folder = platform::Folder::open(storage_location, platform::to_text(parent), true);
        if (!folder && platform::is_link_refusal(folder.error())) return platform::err("caminho inválido");
        platform::console_line("Applying update " + std::to_string(entry.id) + " -> " + dest);
        // The listed size is all the list says of a file being whole: a body of any other
        // length is not recorded as applied. Without one, any body that ends cleanly is the file.
        ExpectedSize size = entry.size ? ExpectedSize::exactly(*entry.size) : ExpectedSize{};
        auto downloaded =
            download_file(app, entry.url, dest, game_id, size, claim->share(), DownloadPlace{storage_location, true});
        if (!downloaded) return platform::err(downloaded.error());
        auto recorded = record_last_update_id(game_id, entry.id);
        if (!recorded) return platform::err(recorded.error());
        last = entry.id;
    }
    return update_result(last, "updated");
}

}  // namespace tl
