/*
 * Resolves a path as the kernel would by walking it name by name from the root with a queue of
 * names still to visit. A link's target is put at the front of the queue, so its names are
 * resolved before the rest. `result` only ever holds resolved names that are not links. A name
 * that does not exist is appended as written.
 */
#include "platform/physical_path.h"

#include <deque>
#include <system_error>
#include <vector>

#include "platform/paths.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// The same limit as the kernel's, so a path that the system could open is never refused for it.
constexpr int max_links = 40;

// not_a_directory means a name below a regular file; it counts as absent, not as an error.
bool missing(const std::error_code& ec) {
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// Pushing in reverse keeps the parts in their order, ahead of what was already queued.
void push_front_parts(std::deque<fs::path>& todo, const fs::path& p) {
    std::vector<fs::path> parts(p.begin(), p.end());
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) todo.push_front(*it);
}

}  // namespace

platform::Result<fs::path> physical_path(const fs::path& p, bool follow_last) {
    auto failed = [&](const std::string& why) { return platform::err("cannot resolve " + to_text(p) + ": " + why); };
    std::error_code ec;
    fs::path abs = p;
    if (!abs.is_absolute()) {
        fs::path cwd = fs::current_path(ec);
        if (ec) return failed(ec.message());
        abs = cwd / p;
    }

    fs::path result = abs.root_path();
    std::deque<fs::path> todo;
    push_front_parts(todo, abs.relative_path());
    int links = 0;
    while (!todo.empty()) {
        fs::path part = todo.front();
        todo.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // `result` never holds a link, so its lexical parent is its physical parent.
            result = result.parent_path();
            continue;
        }
        fs::path next = result / part;
        // With follow_last false, the last name is appended even if it is a link.
        if (todo.empty() && !follow_last) {
            result = next;
            break;
        }
        auto st = fs::symlink_status(next, ec);
        if (ec && !missing(ec)) return failed(ec.message());
        if (!ec && fs::is_symlink(st)) {
            // The count covers every link on the whole walk, not one chain.
            if (++links > max_links) return failed("too many symbolic links");
            fs::path target = fs::read_symlink(next, ec);
            if (ec) return failed(ec.message());
            // A relative target resolves from the link's own folder, which `result` still holds.
            if (target.is_absolute()) result = target.root_path();
            push_front_parts(todo, target.relative_path());
            continue;
        }
        result = std::move(next);
    }
    return result;
}

}  // namespace platform
