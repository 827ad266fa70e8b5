#pragma once
// Builds zip archives for tests, byte by byte, including what real tools rarely write: Zstandard
// entries, code page 437 names, hostile names, wrong CRCs, symbolic links, ZIP64 records and
// archives with a hole (sparse on disk) before their entries, sizes that lie and several entries
// over one piece of data.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tltest {

struct ZipEntrySpec {
    std::string name;  // raw bytes, as stored
    std::string data;  // uncompressed
    std::uint16_t method = 8;  // 0 stored, 8 deflate, 12 bzip2, 93 zstd; others store `data` as is
    std::uint16_t flags = 0;   // bit 11 (UTF-8) is not set for you
    bool descriptor = false;   // sizes and CRC in a data descriptor after the data (bit 3)
    std::optional<std::uint32_t> crc = std::nullopt;  // replaces the true CRC-32
    std::optional<std::string> compressed = std::nullopt;  // replaces the compressed bytes
    bool symlink = false;  // Unix mode 0120777, `data` being the target
    int zstd_frames = 1;   // Zstandard data cut into this many frames
    std::optional<std::uint64_t> size = std::nullopt;  // replaces the uncompressed size in both headers
};

class ZipWriter {
public:
    void add(const ZipEntrySpec& e);
    // A central record only, for `e` as add() would describe it, naming the local header at
    // `local_offset`: another entry over data that is already there.
    void add_central_only(const ZipEntrySpec& e, std::uint64_t local_offset);
    // Where the next local header goes.
    std::uint64_t offset() const { return m_offset; }
    // Unreferenced bytes before the next entry; written as a hole by write_file.
    void add_gap(std::uint64_t bytes);
    void set_comment(std::string comment) { m_comment = std::move(comment); }
    // Writes ZIP64 end records even when nothing needs them.
    void force_zip64() { m_force_zip64 = true; }

    // The whole archive in memory; not for archives with gaps.
    std::string bytes() const;
    void write_file(const std::filesystem::path& path) const;

    static std::string deflate_raw(const std::string& data, int level = 6, int strategy = 0);
    static std::string bzip2(const std::string& data);
    static std::string zstd(const std::string& data, int frames = 1);
    static std::uint32_t crc32(const std::string& data);

private:
    struct Piece {
        std::uint64_t gap = 0;
        std::string bytes;
    };
    std::vector<Piece> layout() const;
    static std::string payload_of(const ZipEntrySpec& e);
    void add_central(const ZipEntrySpec& e, std::uint64_t payload_size, std::uint64_t offset);

    std::vector<Piece> m_pieces;
    std::vector<std::string> m_central;
    std::uint64_t m_offset = 0;
    std::string m_comment;
    bool m_force_zip64 = false;
};

}  // namespace tltest
