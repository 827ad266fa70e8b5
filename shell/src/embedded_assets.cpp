#include "shell/embedded_assets.h"

#include <algorithm>

#include <brotli/decode.h>

#include "platform/process.h"

namespace shell {

EmbeddedAssetTable::EmbeddedAssetTable(std::span<const EmbeddedAsset> entries,
                                       std::span<const std::string_view> script_hashes)
    : m_entries(entries), m_hashes(script_hashes) {
    for (std::size_t i = 1; i < m_entries.size(); ++i)
        if (!(m_entries[i - 1].path < m_entries[i].path)) platform::fatal("asset table is not sorted by key");
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssetTable::get(std::string_view path) const {
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), path,
                               [](const EmbeddedAsset& e, std::string_view p) { return e.path < p; });
    if (it == m_entries.end() || it->path != path) return std::nullopt;
    // One spare byte: the decoder never gets a null buffer, and a stream longer than recorded shows.
    std::vector<std::uint8_t> out(it->size + 1);
    std::size_t decoded = out.size();
    // The data is part of the executable: a stream that does not decode to its recorded size is
    // a broken build, not an outside input.
    auto rc = BrotliDecoderDecompress(it->brotli.size(), it->brotli.data(), &decoded, out.data());
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != it->size)
        platform::fatal("embedded asset " + std::string(path) + " does not decode");
    out.resize(decoded);
    return out;
}

std::vector<std::string> EmbeddedAssetTable::list() const {
    std::vector<std::string> out;
    out.reserve(m_entries.size());
    for (const auto& e : m_entries) out.emplace_back(e.path);
    return out;
}

std::vector<std::string> EmbeddedAssetTable::script_hashes() const {
    return {m_hashes.begin(), m_hashes.end()};
}

}  // namespace shell
