#pragma once
// Our streaming ZIP / ZIP64 reader: the central directory is read once at open, entries are
// opened by index and their data is read in pieces, never held whole. Methods: stored (0),
// deflate (8), bzip2 (12) and Zstandard (93); encrypted entries are refused, since no password
// is ever supplied.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/archive/zip/buffered_reader.h"
#include "lib/archive/zip/byte_source.h"
#include "lib/archive/zip/decoder.h"
#include "platform/result.h"

namespace tl::zip {

// One entry's data, opened by Archive::entry. It reads through the archive's reader, so it must
// not outlive the archive, and only one entry is read at a time.
class Entry {
public:
    const std::string& name() const { return m_name; }
    // Folders are named with a trailing "/" or, from Windows tools, "\".
    bool is_dir() const { return m_is_dir; }

    // Places up to out.size() bytes of uncompressed data; 0 at the end of the data, where the
    // CRC-32 of everything read is compared with the stored one ("Invalid checksum"). Data that
    // does not have the entry's declared size fails: longer as soon as it passes that size,
    // before the bytes beyond it are handed out; shorter at its end.
    platform::Result<std::size_t> read(std::span<std::uint8_t> out);

private:
    friend class Archive;
    platform::Result<std::size_t> read_stored(std::span<std::uint8_t> out);
    platform::Result<std::size_t> read_compressed(std::span<std::uint8_t> out);
    platform::Result<std::size_t> finish();

    BufferedReader* m_reader = nullptr;
    std::string m_name;
    bool m_is_dir = false;
    std::uint64_t m_data_pos = 0;   // next compressed byte in the source
    std::uint64_t m_remaining = 0;  // compressed bytes not yet read from the source
    std::uint64_t m_size = 0;       // declared uncompressed size
    std::uint64_t m_produced = 0;   // uncompressed bytes handed out, never more than m_size
    std::uint32_t m_expected_crc = 0;
    std::uint32_t m_crc = 0;
    bool m_done = false;
    bool m_stream_ended = false;
    std::unique_ptr<Decoder> m_decoder;  // none for stored data
    std::vector<std::uint8_t> m_input;
    std::span<const std::uint8_t> m_pending;  // compressed bytes read but not yet decoded
};

class Archive {
public:
    // Reads the end-of-central-directory record (ZIP64 forms included), the whole central
    // directory and the local header of each entry. Fails with "invalid Zip archive: ..." or
    // "unsupported Zip archive: ...", or the system's text for an I/O failure. Entries whose
    // stored data overlap are refused here ("entries overlap one another"): one small block
    // named by many entries is how a few kilobytes expand to gigabytes.
    static platform::Result<Archive> open(std::unique_ptr<ByteSource> source);

    std::size_t size() const { return m_entries.size(); }

    // The entry at `index` (0 to size() - 1), positioned at its data.
    platform::Result<Entry> entry(std::size_t index);

private:
    struct Record {
        std::string raw_name;
        std::uint16_t flags = 0;
        std::uint16_t method = 0;
        bool aes = false;
        std::uint32_t crc = 0;
        std::uint64_t compressed_size = 0;
        std::uint64_t size = 0;
        std::uint64_t local_offset = 0;
        std::optional<std::uint64_t> data_offset;  // when the local header could be read at open
    };

    Archive() = default;
    platform::Result<void> read_directory();
    platform::Result<void> check_no_overlap();
    // Where an entry's data starts, from its local header.
    platform::Result<std::uint64_t> read_data_offset(const Record& rec);

    std::unique_ptr<ByteSource> m_source;
    std::unique_ptr<BufferedReader> m_reader;
    std::uint64_t m_source_size = 0;
    std::vector<Record> m_entries;
};

}  // namespace tl::zip
