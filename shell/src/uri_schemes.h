#pragma once
// The two URI schemes of the web context: the app scheme serving the embedded front end
// ("tessaly://localhost/…") and the local-file protocol ("asset://localhost/<encoded path>")
// with byte ranges for media.

#include <webkit2/webkit2.h>

#include "shell/context.h"

namespace shell {

// `context` must outlive the web context (it lives for the whole process).
void register_uri_schemes(WebKitWebContext* web_context, const Context& context);

}  // namespace shell
