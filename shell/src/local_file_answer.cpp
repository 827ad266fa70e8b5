#include "local_file_answer.h"

#include <filesystem>

#include "asset_path.h"
#include "byte_range.h"
#include "content_types.h"
#include "scope_path.h"

namespace shell {

namespace {
FileAnswer refused(unsigned status, const char* reason) {
    FileAnswer a;
    a.status = status;
    a.reason = reason;
    return a;
}
}  // namespace

FileAnswer refused_origin() { return refused(403, "Forbidden"); }

FileAnswer answer_local_file(std::string_view url_path, std::optional<std::string_view> range_header,
                             const LocalFileAccess& access) {
    FileAnswer a;
    if (!access.enabled) return a;
    auto path = local_file_path(url_path);
    if (!path) return a;
    // The resolved path is the one served: a link cannot lead outside once it has been checked.
    auto checked = scope::check_path(access.scope, access.dirs, path->native());
    if (!checked) return a;
    const std::filesystem::path& real = *checked;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(real, ec)) return a;
    std::uint64_t size = std::filesystem::file_size(real, ec);
    if (ec) return a;
    auto range = parse_range(range_header, size);
    if (std::holds_alternative<Unsatisfiable>(range)) {
        a = refused(416, "Range Not Satisfiable");
        a.content_range = "bytes */" + std::to_string(size);
        return a;
    }
    GBytes* whole = nullptr;
    if (size == 0) {
        whole = g_bytes_new(nullptr, 0);
    } else {
        // A file replaced while mapped keeps its old contents here; the page's cache writes
        // replace files rather than rewrite them in place.
        GMappedFile* mapped = g_mapped_file_new(real.c_str(), FALSE, nullptr);
        if (!mapped) return a;
        whole = g_mapped_file_get_bytes(mapped);
        g_mapped_file_unref(mapped);
        size = g_bytes_get_size(whole);  // the size that was mapped, should the file have changed
    }
    a.content_type = std::string(content_type_for(real.native()));
    if (auto* r = std::get_if<ByteRange>(&range); r && r->last < size) {
        a.status = 206;
        a.reason = "Partial Content";
        a.content_range = "bytes " + std::to_string(r->first) + "-" + std::to_string(r->last) + "/" + std::to_string(size);
        a.body = g_bytes_new_from_bytes(whole, r->first, r->length());
        g_bytes_unref(whole);
        return a;
    }
    a.status = 200;
    a.reason = "OK";
    a.body = whole;
    return a;
}

}  // namespace shell
