#pragma once
// The two URI schemes of the web context: the app scheme serving the embedded front end
// ("tessaly://localhost/…") and the local-file protocol ("asset://localhost/<encoded path>")
// with byte ranges for media. Both answer the page's own origins only.

#include <webkit2/webkit2.h>

#include "local_file_answer.h"
#include "page_origin.h"
#include "shell/context.h"

namespace shell {

struct SchemeSources {
    const Context& context;
    const LocalOrigins& origins;
    const LocalFileAccess& files;
};

// `sources` and what it refers to must outlive the web context (they live for the whole process).
void register_uri_schemes(WebKitWebContext* web_context, const SchemeSources& sources);

}  // namespace shell
