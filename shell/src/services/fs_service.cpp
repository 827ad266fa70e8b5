// The "fs" group: files for the page, each path checked against the scope and then acted on in its
// resolved form only.

#include <cerrno>
#include <fstream>

#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "scope_path.h"
#include "services/base64.h"
#include "services/service_call.h"
#include "shell/services.h"

namespace shell {

namespace fs = std::filesystem;

namespace {

using services::Answer;
using services::Args;
using services::os_error_text;

// The page keeps small text files (a manifest) and media files of a few tens of MiB.
constexpr std::uintmax_t max_text_bytes = 64ull << 20;

platform::Error failed(std::string_view what, const fs::path& p, const std::error_code& ec) {
    return platform::err("failed to " + std::string(what) + " " + platform::to_text(p) + ": " + os_error_text(ec));
}

std::error_code last_errno() { return {errno, std::generic_category()}; }

// Where a job runs. The scope check already looks at every folder of the path on the main
// thread, so a job that only looks at the last name (exists) costs no more there and answers
// without the two thread hand-overs of a task; a job that reads, writes or removes runs on a
// worker.
enum class RunOn { main_thread, worker };

// A handler that reads the path argument, checks it, and hands the resolved path to `work`.
// Argument and scope errors answer at once: nothing is touched.
template <typename Work>
ServiceHandler on_checked_path(scope::LastLink last, Work work, RunOn where = RunOn::worker) {
    return [last, work, where](ServiceCall& call) {
        Args args("fs", call);
        auto path = args.text("path");
        if (!path) return call.responder.reject(path.error());
        auto resolved = scope::check_path(call.scopes, call.env->dirs(), *path, last);
        if (!resolved) return call.responder.reject(resolved.error());
        auto prepared = work(args, call);  // reads the other arguments on the calling thread
        if (!prepared) return call.responder.reject(prepared.error());
        if (where == RunOn::main_thread)
            return services::answer_now(call, [&] { return (*prepared)(*resolved); });
        services::answer_later(call, TaskLane::files, [job = std::move(*prepared), target = *resolved]() { return job(target); });
    };
}

using Job = std::function<Answer(const fs::path&)>;

platform::Result<Job> exists_job(const Args&, const ServiceCall&) {
    return Job([](const fs::path& p) -> Answer {
        std::error_code ec;
        auto st = fs::status(p, ec);
        if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
            return failed("check", p, ec);
        return nlohmann::json(fs::exists(st));
    });
}

platform::Result<Job> mkdir_job(const Args& args, const ServiceCall&) {
    auto recursive = args.flag("recursive");
    if (!recursive) return platform::Error{recursive.error()};
    return Job([recursive = *recursive](const fs::path& p) -> Answer {
        std::error_code ec;
        if (recursive) {
            fs::create_directories(p, ec);
            if (ec) return failed("create folder", p, ec);
            if (!fs::is_directory(p, ec)) return failed("create folder", p, std::make_error_code(std::errc::file_exists));
        } else if (!fs::create_directory(p, ec)) {
            return failed("create folder", p, ec ? ec : std::make_error_code(std::errc::file_exists));
        }
        return nlohmann::json(nullptr);
    });
}

// Writes into a new file beside the target and renames it over the target, so a failed write
// leaves the old file whole.
Answer write_whole(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    auto written = platform::replace_file_contents(
        p, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!written) return platform::err("failed to write " + platform::to_text(p) + ": " + written.error());
    return nlohmann::json(nullptr);
}

// The text is decoded on the worker: a media file's base64 would hold the window's thread for
// milliseconds. Bad base64 still fails before the target is touched.
platform::Result<Job> write_file_job(const Args& args, const ServiceCall&) {
    auto data = args.text("data");
    if (!data) return platform::Error{data.error()};
    return Job([data = std::make_shared<std::string>(std::move(*data)), key = args.key()](const fs::path& p) -> Answer {
        auto bytes = services::base64_decode(*data);
        if (!bytes) return platform::err(key + ": " + bytes.error());
        return write_whole(p, *bytes);
    });
}

platform::Result<Job> read_text_file_job(const Args&, const ServiceCall&) {
    return Job([](const fs::path& p) -> Answer {
        std::error_code ec;
        auto size = fs::file_size(p, ec);
        if (ec) return failed("read", p, ec);
        if (size > max_text_bytes)
            return platform::err("failed to read " + platform::to_text(p) + ": larger than " + std::to_string(max_text_bytes) + " bytes");
        std::ifstream in(p, std::ios::binary);
        if (!in) return failed("read", p, last_errno());
        std::string text(static_cast<std::size_t>(size), '\0');
        in.read(text.data(), static_cast<std::streamsize>(size));
        text.resize(static_cast<std::size_t>(in.gcount()));
        return nlohmann::json(std::move(text));
    });
}

// A recursive removal reads the whole tree first and checks every entry by its own path (a link
// as itself: it is removed as a link, never entered), so an entry that the scope refuses, such as
// a hidden name that only "**" would reach, keeps the whole tree in place. The removal then goes
// by descriptor, so a folder swapped for a link after the check is not followed.
Answer remove_tree(const fs::path& p, const std::string& asked, const scope::PathMatcher& matcher) {
    auto tree = platform::FileTree::read(p);
    if (!tree) return platform::err("failed to remove " + platform::to_text(p) + ": " + tree.error());
    for (const auto& entry : tree->paths())
        if (!matcher.allows(entry))
            return platform::err("forbidden path: " + asked + " (" + platform::to_text(entry) + " is outside the scope)");
    auto removed = tree->remove();
    if (!removed) return platform::err("failed to remove " + platform::to_text(p) + ": " + removed.error());
    return nlohmann::json(nullptr);
}

platform::Result<Job> remove_job(const Args& args, const ServiceCall& call) {
    auto recursive = args.flag("recursive");
    if (!recursive) return platform::Error{recursive.error()};
    if (*recursive) {
        auto asked = args.text("path");
        auto matcher = std::make_shared<scope::PathMatcher>(call.scopes, call.env->dirs());
        return Job([asked = *asked, matcher](const fs::path& p) { return remove_tree(p, asked, *matcher); });
    }
    return Job([](const fs::path& p) -> Answer {
        std::error_code ec;
        // remove never follows a link: a link goes, its target stays. Windows refuses to delete a
        // read-only, hidden or system file, which loses those attributes for a second try.
        bool removed = fs::remove(p, ec);
        if (ec && platform::clear_blocking_attributes(p)) removed = fs::remove(p, ec);
        if (!removed) return failed("remove", p, ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
        return nlohmann::json(nullptr);
    });
}

}  // namespace

ServiceGroup fs_service() {
    ServiceGroup g{"fs", {}};
    g.commands["exists"] = on_checked_path(scope::LastLink::follow, exists_job, RunOn::main_thread);
    g.commands["mkdir"] = on_checked_path(scope::LastLink::follow, mkdir_job);
    g.commands["write_file"] = on_checked_path(scope::LastLink::follow, write_file_job);
    g.commands["read_text_file"] = on_checked_path(scope::LastLink::follow, read_text_file_job);
    g.commands["remove"] = on_checked_path(scope::LastLink::keep, remove_job);
    services::add_not_supported(g, {"copy_file", "create", "fstat", "ftruncate", "lstat", "open", "read", "read_dir",
                                    "read_file", "read_text_file_lines", "read_text_file_lines_next", "rename", "seek",
                                    "stat", "truncate", "unwatch", "watch", "write", "write_text_file"});
    return g;
}

}  // namespace shell
