#pragma once
// The answer to a request for a file of the disk, shared by the asset scheme and the loopback
// media server: scope check, byte ranges, content type. The body maps the file rather than
// reading it, so a seek in a large video costs no copy.

#include <optional>
#include <string>
#include <string_view>

#include <glib.h>

#include "shell/service.h"

namespace shell {

// Which files the page may load by URL: exactly those its file-system service may read, checked
// by the same rules (see scope_path.h), so a cached video is reachable and nothing else is.
struct LocalFileAccess {
    bool enabled = false;  // the local-file protocol is switched on
    CallScopes scope;      // the "fs" group's global scope
    BaseDirs dirs;         // what the scope's variables stand for
};

struct FileAnswer {
    unsigned status = 404;
    const char* reason = "Not Found";
    std::string content_type = "text/plain";
    std::optional<std::string> content_range;
    GBytes* body = nullptr;  // owned by the caller; nullptr for an error answer
};

// A file outside the scope gets the same 404 as a missing one, so a request cannot tell whether
// a file it may not read exists.
FileAnswer answer_local_file(std::string_view url_path, std::optional<std::string_view> range_header,
                             const LocalFileAccess& access);

// The forbidden answer for a request from another origin (request_from_page in page_origin.h).
FileAnswer refused_origin();

}  // namespace shell
