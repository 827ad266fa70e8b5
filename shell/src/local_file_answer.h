#pragma once
// The answer to a request for a file of the disk, shared by the asset scheme and the loopback
// media server: scope check, byte ranges, content type. The body maps the file rather than
// reading it, so a seek in a large video costs no copy.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glib.h>

namespace shell {

struct FileAnswer {
    unsigned status = 404;
    const char* reason = "Not Found";
    std::string content_type = "text/plain";
    std::optional<std::string> content_range;
    GBytes* body = nullptr;  // owned by the caller; nullptr for an error answer
};

FileAnswer answer_local_file(std::string_view url_path, std::optional<std::string_view> range_header, bool enabled,
                             const std::vector<std::string>& scope);

}  // namespace shell
