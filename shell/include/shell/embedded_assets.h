#pragma once
// The asset table over constant data that the build generates (tools/embed_assets): entries
// sorted by key, each file Brotli-compressed on its own and decompressed on each request.

#include <span>
#include <string_view>

#include "shell/context.h"

namespace shell {

class EmbeddedAssetTable final : public AssetTable {
public:
    // `entries` must be sorted by key in byte order with no key twice; a table that is not is a
    // broken build and aborts.
    EmbeddedAssetTable(std::span<const EmbeddedAsset> entries, std::span<const std::string_view> script_hashes);

    std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override;
    std::vector<std::string> list() const override;
    std::vector<std::string> script_hashes() const override;

private:
    std::span<const EmbeddedAsset> m_entries;
    std::span<const std::string_view> m_hashes;
};

}  // namespace shell
