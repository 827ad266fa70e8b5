#include "launcher/game/game_probe.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "launcher/download/downloader.h"
#include "launcher/process/process_state.h"
#include "launcher/text/white_space.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace tl {
namespace {

constexpr const char* exe_name = "KrellValdrune.exe";
constexpr const char* package_name = "valdrune.zip";
constexpr const char* marker_name = "valdrune.zip.extracting";

// Trims white space at both ends, then drops every double quote.
std::string normalise_folder(std::string_view raw) {
    std::string out(trim_white_space(raw));
    out.erase(std::remove(out.begin(), out.end(), '"'), out.end());
    return out;
}

// The game's subfolders below a storage folder, where the executable may stand.
constexpr const char* game_subfolders[] = {"element", "valdrune"};

struct FoundExe {
    std::string holder;  // the folder that holds it, joined as it was looked for
    std::string path;
};

// The first of the executable's three places that holds one.
std::optional<FoundExe> exe_on_disk(const std::string& folder) {
    for (const char* sub : {"", game_subfolders[0], game_subfolders[1]}) {
        std::string holder = *sub != '\0' ? platform::join(folder, sub) : folder;
        std::string path = platform::join(holder, exe_name);
        if (platform::path_exists(platform::from_text(path))) return FoundExe{holder, path};
    }
    return std::nullopt;
}

bool marked_unfinished(const std::string& folder) {
    return platform::path_exists(platform::from_text(unfinished_install_marker(folder)));
}

// ASCII only: the names are the game's own, and on Windows "Element" is the same folder.
bool is_game_subfolder(const std::string& name) {
    auto same = [&](std::string_view sub) {
        return std::equal(name.begin(), name.end(), sub.begin(), sub.end(),
                          [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    };
    return std::any_of(std::begin(game_subfolders), std::end(game_subfolders), same);
}

}  // namespace

bool install_unfinished(const std::string& holder, const std::string& folder) {
    if (marked_unfinished(folder) || (holder != folder && marked_unfinished(holder))) return true;
    // A folder probed as "valdrune" or "element" may be the game's subfolder of a storage folder
    // above it, into which an extraction that has not completed wrote. Higher up no more: a
    // marker of another storage folder there is no mark of this game's files, and a complete
    // run here could never remove it.
    auto path = platform::from_text(folder);
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();  // "a/valdrune/"
    while (is_game_subfolder(platform::to_text(path.filename()))) {
        path = path.parent_path();
        if (marked_unfinished(platform::to_text(path))) return true;
    }
    return false;
}

std::optional<std::string> find_game_exe(const std::string& folder) {
    auto exe = exe_on_disk(folder);
    if (!exe || install_unfinished(exe->holder, folder)) return std::nullopt;
    return exe->path;
}

std::string unfinished_install_marker(const std::string& storage_folder) {
    return platform::join(storage_folder, marker_name);
}

std::string exe_folder(const std::string& exe, const std::string& storage_folder) {
    auto path = platform::from_text(exe);
    return path.has_parent_path() ? platform::to_text(path.parent_path()) : storage_folder;
}

std::string game_dir_of(const std::string& storage_folder) {
    if (auto exe = exe_on_disk(storage_folder)) return exe_folder(exe->path, storage_folder);
    auto element = platform::join(storage_folder, "element");
    if (platform::path_exists(platform::from_text(element))) return element;
    return storage_folder;
}

nlohmann::json check_game_files(const std::string& base_path) {
    std::string folder = normalise_folder(base_path);

    auto partial = platform::from_text(platform::join(folder, "valdrune.zip.partial"));
    // Only a leftover goes: a download of this launcher or of another one holds its live file.
    if (platform::path_exists(partial))
        (void)while_no_operation_on(partial, [&] { (void)platform::remove_file(partial); });

    nlohmann::json status;
    if (auto exe = find_game_exe(folder)) {
        status["exeExists"] = true;
        status["exePath"] = platform::to_text(platform::from_text(*exe));
        status["zipExists"] = false;
        status["zipPath"] = "";
        status["zipSize"] = std::uint64_t{0};
        return status;
    }
    auto zip_text = platform::join(folder, package_name);
    auto zip = platform::from_text(zip_text);
    bool zip_exists = platform::path_exists(zip);
    std::uint64_t zip_size = 0;
    if (zip_exists) {
        std::error_code ec;
        auto st = std::filesystem::status(zip, ec);
        if (!ec && std::filesystem::is_regular_file(st)) {
            auto n = std::filesystem::file_size(zip, ec);
            if (!ec) zip_size = n;
        }
    }
    status["exeExists"] = false;
    status["exePath"] = nullptr;
    status["zipExists"] = zip_exists;
    status["zipPath"] = platform::to_text(zip);
    status["zipSize"] = zip_size;
    return status;
}

}  // namespace tl
