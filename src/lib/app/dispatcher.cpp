#include "lib/app/dispatcher.h"

#include <array>
#include <exception>
#include <functional>

#include "launcher/download/download_control.h"
#include "launcher/download/download_state.h"
#include "launcher/process/exception_text.h"
#include "launcher/game/game_actions.h"
#include "launcher/game/game_probe.h"
#include "launcher/update/update_state.h"
#include "lib/app/args.h"
#include "lib/archive/extraction_commands.h"
#include "lib/app/restart.h"

namespace tl {
namespace {

using nlohmann::json;
using platform::Result;

// A body decodes its own arguments, in table order, and gives the answer or an error text.
using Body = Result<json> (*)(shell::CommandCall&);
// A body whose answer is already JSON text: records whose field order and number forms must
// reach the page exactly as written (nlohmann would sort the keys and reformat the numbers).
using TextBody = std::string (*)(shell::CommandCall&);

struct Command {
    CommandInfo info;
    Body body;
    TextBody text_body = nullptr;
    // A task command's lane: what its body waits on (the page can send thousands of any one).
    shell::TaskLane lane = shell::TaskLane::quick;
};

#define TRY_ARG(var, expr)                          \
    auto var##_r = (expr);                          \
    if (!var##_r) return platform::err(var##_r.error()); \
    auto var = std::move(*var##_r)

Result<json> list_games_body(shell::CommandCall&) { return json::array(); }

Result<json> get_game_status_body(shell::CommandCall& c) {
    TRY_ARG(game_id, arg_string(c.args, c.name, "gameId"));
    (void)game_id;
    return json("unknown");
}

Result<json> reset_update_history_body(shell::CommandCall& c) {
    TRY_ARG(game_id, arg_game_id(c.args, c.name, "gameId"));
    auto r = reset_update_history(game_id);
    if (!r) return platform::err(r.error());
    return json(nullptr);
}

std::string get_active_download_body(shell::CommandCall&) { return get_active_download(); }

Result<json> restart_launcher_body(shell::CommandCall& c) {
    auto r = restart_launcher(*c.app);
    if (!r) return platform::err(r.error());
    return json(nullptr);
}

Result<json> check_game_files_body(shell::CommandCall& c) {
    TRY_ARG(base_path, arg_path(c.args, c.name, "basePath"));
    return check_game_files(base_path);
}

std::string load_download_state_body(shell::CommandCall&) { return load_download_state(); }

Result<json> get_file_size_body(shell::CommandCall& c) {
    TRY_ARG(path, arg_path(c.args, c.name, "path"));
    return get_file_size(path);
}

Result<json> extract_game_files_body(shell::CommandCall& c) {
    TRY_ARG(storage, arg_path(c.args, c.name, "storageLocation"));
    TRY_ARG(report, arg_opt_bool(c.args, c.name, "reportProgress"));
    TRY_ARG(zip_size, arg_opt_u64(c.args, c.name, "zipSize"));
    auto r = extract_game_files(*c.app, storage, report, zip_size);
    if (!r) return platform::err(r.error());
    return json(*r);
}

Result<json> cancel_extraction_body(shell::CommandCall&) { return json(cancel_extraction()); }

Result<json> pause_download_body(shell::CommandCall& c) {
    pause_download(*c.app);
    return json(nullptr);
}

Result<json> resume_download_body(shell::CommandCall&) {
    resume_download();
    return json(nullptr);
}

Result<json> cancel_download_body(shell::CommandCall&) {
    cancel_download();
    return json(nullptr);
}

Result<json> check_game_update_body(shell::CommandCall& c) {
    TRY_ARG(game_id, arg_game_id(c.args, c.name, "gameId"));
    TRY_ARG(url, arg_string(c.args, c.name, "manifestUrl"));
    return check_game_update(game_id, url);
}

// Of the four actions only "update" names a file with the game id (its update state file), so
// only there must it be a plain name; "download" puts it in records and "launch" and "extract"
// do not use it, and they take any text.
Result<json> game_action_body(shell::CommandCall& c) {
    TRY_ARG(game_id, arg_string(c.args, c.name, "gameId"));
    TRY_ARG(action, arg_string(c.args, c.name, "action"));
    TRY_ARG(payload, arg_any(c.args, c.name, "payload"));
    if (action == "update") {
        TRY_ARG(checked, arg_game_id(c.args, c.name, "gameId"));
        (void)checked;
    }
    return game_action(*c.app, game_id, action, payload);
}

// install_or_update_game and launch_game decode gameId and do nothing: the game is started by
// game_action "launch".
Result<json> game_id_only_body(shell::CommandCall& c) {
    TRY_ARG(game_id, arg_string(c.args, c.name, "gameId"));
    (void)game_id;
    return json(nullptr);
}

Result<json> nothing_body(shell::CommandCall&) { return json(nullptr); }

#undef TRY_ARG

constexpr std::array<Command, 18> commands{{
    {{"list_games", RunMode::at_once}, list_games_body},
    {{"get_game_status", RunMode::at_once}, get_game_status_body},
    {{"reset_update_history", RunMode::at_once}, reset_update_history_body},
    {{"get_active_download", RunMode::at_once}, nullptr, get_active_download_body},
    {{"restart_launcher", RunMode::at_once}, restart_launcher_body},
    {{"check_game_files", RunMode::at_once}, check_game_files_body},
    {{"load_download_state", RunMode::at_once}, nullptr, load_download_state_body},
    {{"get_file_size", RunMode::task}, get_file_size_body},
    {{"extract_game_files", RunMode::task}, extract_game_files_body, nullptr, shell::TaskLane::lengthy},
    {{"cancel_extraction", RunMode::task}, cancel_extraction_body},
    {{"pause_download", RunMode::task}, pause_download_body},
    {{"resume_download", RunMode::task}, resume_download_body},
    // Waits half a second for the download to notice.
    {{"cancel_download", RunMode::task}, cancel_download_body, nullptr, shell::TaskLane::delayed},
    {{"check_game_update", RunMode::task}, check_game_update_body, nullptr, shell::TaskLane::network},
    // Its "update" applies every pending file inside the command (see lane_of).
    {{"game_action", RunMode::task}, game_action_body},
    {{"install_or_update_game", RunMode::task}, game_id_only_body},
    {{"launch_game", RunMode::task}, game_id_only_body},
    {{"sync_launcher_resources", RunMode::task}, nothing_body},
}};

const std::array<CommandInfo, 18> infos = [] {
    std::array<CommandInfo, 18> out{};
    for (std::size_t i = 0; i < commands.size(); ++i) out[i] = commands[i].info;
    return out;
}();

void run(const Command& cmd, shell::CommandCall& call) {
    // On a task's thread nothing above would catch it and the process would end: whatever a
    // body throws (no memory, no thread) becomes its answer.
    try {
        if (cmd.text_body != nullptr) {
            call.responder.resolve_raw(cmd.text_body(call));
            return;
        }
        auto r = cmd.body(call);
        if (r) call.responder.resolve(*r);
        else call.responder.reject(r.error());
    } catch (...) {
        call.responder.reject(exception_text(std::current_exception()));
    }
}

// game_action's "download" and "extract" only start a background task and "launch" only starts
// a process, but "update" downloads every pending file before it answers.
shell::TaskLane lane_of(const Command& cmd, const json& args) {
    if (cmd.body != game_action_body || !args.is_object()) return cmd.lane;
    auto action = args.find("action");
    bool update = action != args.end() && action->is_string() && action->get_ref<const std::string&>() == "update";
    return update ? shell::TaskLane::lengthy : cmd.lane;
}

}  // namespace

std::span<const CommandInfo> command_table() { return infos; }

bool dispatch_command(shell::CommandCall& call) {
    for (const auto& cmd : commands) {
        if (cmd.info.name != call.name) continue;
        if (cmd.info.mode == RunMode::at_once) {
            run(cmd, call);
        } else {
            auto lane = lane_of(cmd, call.args);
            call.app->spawn(lane, [&cmd, moved = std::move(call)]() mutable { run(cmd, moved); });
        }
        return true;
    }
    return false;
}

}  // namespace tl
