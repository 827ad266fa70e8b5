#include "launcher/update/update_state.h"

#include <limits>
#include <system_error>

#include "launcher/update/update_list.h"
#include "launcher/process/state_paths.h"
#include "platform/files.h"

namespace tl {
namespace {

// The file we write is about 30 bytes; anything this large is not ours and reads as nothing.
constexpr std::size_t max_state_file_bytes = 1u << 20;

}  // namespace

std::filesystem::path update_state_path(const std::string& game_id) {
    return state_file_path(game_id + "_update_state.json");
}

std::uint64_t read_last_update_id(const std::string& game_id) {
    auto read = platform::read_small_file(update_state_path(game_id), max_state_file_bytes);
    if (!read) return 0;
    const std::string& text = *read;
    // nlohmann skips a byte-order mark, but a mark is not JSON whitespace: such a file is not ours.
    if (text.starts_with("\xEF\xBB\xBF")) return 0;
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_object()) return 0;  // also a text that did not parse
    // The reader keeps the last of repeated keys; integers without fraction or exponent that
    // fit are the only unsigned numbers it gives.
    auto it = value.find("lastUpdateId");
    if (it == value.end() || !it->is_number_unsigned()) return 0;
    return it->get<std::uint64_t>();
}

platform::Result<void> record_last_update_id(const std::string& game_id, std::uint64_t id) {
    auto path = update_state_path(game_id);
    std::error_code ignored;  // a folder that cannot be made shows as the write's own failure
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
    return platform::replace_file_contents(path, "{\"lastUpdateId\":" + std::to_string(id) + "}");
}

platform::Result<nlohmann::json> check_game_update(const std::string& game_id, const std::string& manifest_url) {
    auto list = fetch_update_list(manifest_url);
    if (!list) return platform::err(list.error());
    std::uint64_t local_id = read_last_update_id(game_id);
    std::uint64_t remote_id = 0;
    std::string latest_name;
    std::uint64_t pending = 0, total = 0;
    bool first = true;
    for (const auto& e : *list) {
        if (first || e.id > remote_id) {
            remote_id = e.id;
            latest_name = e.nome_atualizacao;
            first = false;
        }
        if (e.id > local_id) {
            ++pending;
            std::uint64_t size = e.size.value_or(0);
            // A hostile list could overflow the sum; it stops at the largest value instead of wrapping.
            total = size > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                            : total + size;
        }
    }
    nlohmann::json out = nlohmann::json::object();
    out["hasUpdate"] = remote_id > local_id;
    out["latestName"] = latest_name;
    out["localId"] = local_id;
    out["pendingCount"] = pending;
    out["remoteId"] = remote_id;
    out["totalSize"] = total;
    return out;
}

platform::Result<void> reset_update_history(const std::string& game_id) {
    auto path = update_state_path(game_id);
    if (!platform::path_exists(path)) return {};
    // Only a file is removed: a folder in its place is reported, not emptied or deleted.
    return platform::remove_file(path);
}

}  // namespace tl
