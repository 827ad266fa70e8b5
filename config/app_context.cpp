/*
 * Builds the shell's startup context by value from fixed values: identity strings, one frameless,
 * transparent, non-resizable 1280x720 centred window, the embedded front end, the default icon, a
 * development URL, the asset protocol switch and the capability list from launcher_capabilities.
 */
#include "config/app_context.h"

#include "config/embedded_assets.h"
#include "config/icon.h"

namespace tl {

shell::Context create_app_context() {
    shell::Context ctx;
    ctx.identity = {
        .product_name = "Tessaly Launcher",
        .version = "1.0.1",
        .identifier = "com.quillmoor",
        .package_name = "tessaly",
        .bundle_type = "nsis",
    };
    // The label "main" must stay as it is, because every grant in launcher_capabilities names only
    // this window.
    ctx.windows.push_back({
        .label = "main",
        .url = "index.html",
        .title = "Tessaly Launcher",
        .width = 1280,
        .height = 720,
        .center = true,
        .resizable = false,
        .decorations = false,
        .transparent = true,
        .visible = true,
        .focus = true,
    });
    ctx.assets = &embedded_assets();
    ctx.default_icon = default_icon();
    ctx.dev_url = "http://127.0.0.1:1420/";
    ctx.asset_protocol = true;
    ctx.capabilities = launcher_capabilities();
    return ctx;
}

}  // namespace tl
