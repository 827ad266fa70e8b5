#pragma once
// The application context: everything the shell needs to know about the program, compiled in
// and built once at start-up.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/capabilities.h"

namespace shell {

struct WindowConfig {
    std::string label;
    std::string url;  // a path inside the asset table, e.g. "index.html"
    std::string title;
    int width = 800;
    int height = 600;
    bool center = false;
    bool resizable = true;
    bool decorations = true;
    bool transparent = false;
    bool visible = true;
    bool focus = true;
};

struct Identity {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string package_name;
    std::string bundle_type;  // the package kind recorded at packaging time
};

// One file of the embedded front end, Brotli-compressed on its own.
struct EmbeddedAsset {
    std::string_view path;  // "/" + path below the build output folder
    std::span<const std::uint8_t> brotli;
    std::size_t size = 0;   // bytes after decompression
};

class AssetTable {
public:
    virtual ~AssetTable() = default;
    // The file's bytes, decompressed; nothing for a path that is not a key (exact match).
    virtual std::optional<std::vector<std::uint8_t>> get(std::string_view path) const = 0;
    virtual std::vector<std::string> list() const = 0;
    // The content-security hash sources ("'sha256-...'") of the scripts.
    virtual std::vector<std::string> script_hashes() const = 0;
};

struct Icon {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> rgba;  // width * height * 4 bytes, rows from the top
};

struct Context {
    Identity identity;
    std::vector<WindowConfig> windows;
    const AssetTable* assets = nullptr;  // constant data of the executable
    Icon default_icon;
    std::string dev_url;                 // used only in a development run
    // The local-file URL protocol (asset:// and the media server). It reaches exactly what the
    // "fs" group's scope admits, so the two can never disagree.
    bool asset_protocol = true;
    CapabilitySet capabilities;
};

}  // namespace shell
