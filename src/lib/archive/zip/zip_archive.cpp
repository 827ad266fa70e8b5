/*
 * Opens a zip archive from a ByteSource and hands out its entries. Archive::open sizes the source,
 * then read_directory finds the end record through read_end, which defers to read_zip64_end when a
 * ZIP64 locator sits just before it, and turns every central header into a Record.
 * check_no_overlap then reads each local header to learn where the data begins and refuses entries
 * whose data share bytes. All reading goes through the one BufferedReader the Archive owns, each
 * step seeking to where it starts. entry() later picks a decoder by method, checks the data's
 * bounds and lends the Entry that reader.
 */
#include "lib/archive/zip/zip_archive.h"

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>
#include <optional>

#include "lib/archive/zip/cp437.h"
#include "lib/archive/zip/zip_errors.h"
#include "platform/paths.h"

namespace tl::zip {
namespace {

constexpr std::uint32_t local_header_sig = 0x04034b50;
constexpr std::uint32_t central_header_sig = 0x02014b50;
constexpr std::uint32_t eocd_sig = 0x06054b50;
constexpr std::uint32_t eocd64_sig = 0x06064b50;
constexpr std::uint32_t eocd64_locator_sig = 0x07064b50;

// Fixed sizes of the records before their variable parts: name, extra field and comment.
constexpr std::size_t eocd_size = 22;
constexpr std::size_t eocd64_size = 56;
constexpr std::size_t eocd64_locator_size = 20;
constexpr std::size_t central_header_size = 46;
constexpr std::size_t local_header_size = 30;
constexpr std::size_t max_comment = 0xFFFF;

constexpr std::uint16_t flag_encrypted = 1u << 0;
constexpr std::uint16_t flag_utf8 = 1u << 11;
constexpr std::uint16_t extra_zip64 = 0x0001;
constexpr std::uint16_t extra_aes = 0x9901;
// Method 99 marks AES-encrypted data; entry() refuses it like the other forms of encryption.
constexpr std::uint16_t method_aes = 99;

// Little-endian reads, as every zip field is stored: the bytes 0x34 0x12 give 0x1234.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

// The central directory as the end record states it, before any shift for bytes placed in front of
// the archive.
struct Directory {
    std::uint64_t offset = 0;  // of the first central header, as the archive states it
    std::uint64_t size = 0;
    std::uint64_t count = 0;
    std::uint64_t end = 0;  // where the directory must end: the (ZIP64) end record
};

// One disk holding the whole directory means disk 0, directory disk 0 and equal entry counts on
// the disk and in total.
bool multi_disk(std::uint32_t disk, std::uint32_t cd_disk, std::uint64_t on_disk, std::uint64_t total) {
    return disk != 0 || cd_disk != 0 || on_disk != total;
}

platform::Result<Directory> read_zip64_end(BufferedReader& reader, std::uint64_t eocd_pos) {
    std::array<std::uint8_t, eocd64_locator_size> loc{};
    // The locator lies immediately before the classic end record.
    reader.seek(eocd_pos - eocd64_locator_size);
    if (auto r = reader.read_exact(loc.data(), loc.size()); !r) return platform::err(r.error());
    std::uint64_t end64_pos = le64(&loc[8]);
    // The locator's disk field (byte 4) must be 0 and its disk count (byte 16) at most 1; the
    // offset at byte 8 points to the ZIP64 end record.
    if (le32(&loc[4]) != 0 || le32(&loc[16]) > 1)
        return unsupported("Support for multi-disk files is not implemented");
    // The 56-byte ZIP64 record must end no later than where the locator begins.
    if (end64_pos > eocd_pos - eocd64_locator_size - eocd64_size)
        return invalid("ZIP64 end of central directory lies outside the archive");

    std::array<std::uint8_t, eocd64_size> rec{};
    reader.seek(end64_pos);
    if (auto r = reader.read_exact(rec.data(), rec.size()); !r) return platform::err(r.error());
    if (le32(&rec[0]) != eocd64_sig) return invalid("Invalid ZIP64 end of central directory record");
    if (multi_disk(le32(&rec[16]), le32(&rec[20]), le64(&rec[24]), le64(&rec[32])))
        return unsupported("Support for multi-disk files is not implemented");
    // Offset from byte 48, size from byte 40 and total count from byte 32; the directory must end
    // before this record.
    return Directory{le64(&rec[48]), le64(&rec[40]), le64(&rec[32]), end64_pos};
}

// The end-of-central-directory record closes the archive, but a comment of up to 65,535 bytes
// may follow it, so it is searched for backwards over the last 22 + 65,535 bytes. A record whose
// comment ends exactly at the end of the file wins, which passes over signature bytes inside a
// comment; failing that, the last one whose comment fits (bytes appended after the archive).
platform::Result<Directory> read_end(BufferedReader& reader, std::uint64_t source_size) {
    if (source_size < eocd_size) return invalid("Could not find central directory end");
    // At most 22 + 65,535 = 65,557 bytes are read; a file of 1,000 bytes is read whole.
    std::size_t tail_len = static_cast<std::size_t>(std::min<std::uint64_t>(source_size, eocd_size + max_comment));
    std::vector<std::uint8_t> tail(tail_len);
    std::uint64_t tail_start = source_size - tail_len;
    reader.seek(tail_start);
    if (auto r = reader.read_exact(tail.data(), tail.size()); !r) return platform::err(r.error());

    std::optional<std::size_t> exact, fitting;
    // The scan starts at the last place a 22-byte record fits and moves backwards, stopping at the
    // first exact match; fitting keeps the first, hence highest, candidate.
    for (std::size_t pos = tail_len - eocd_size + 1; pos-- > 0 && !exact;) {
        if (le32(&tail[pos]) != eocd_sig) continue;
        // The comment length is at byte 20. In a 100-byte tail, a record at 78 with no comment
        // ends at 100 (exact); one at 50 with a 10-byte comment ends at 82 (fitting).
        std::size_t end = pos + eocd_size + le16(&tail[pos + 20]);
        if (end == tail_len) exact = pos;
        else if (end < tail_len && !fitting) fitting = pos;
    }
    if (!exact && !fitting) return invalid("Could not find central directory end");
    std::size_t pos = exact ? *exact : *fitting;

    const std::uint8_t* e = &tail[pos];
    std::uint64_t eocd_pos = tail_start + pos;
    std::uint16_t disk = le16(e + 4), cd_disk = le16(e + 6), on_disk = le16(e + 8), total = le16(e + 10);
    std::uint32_t cd_size = le32(e + 12), cd_offset = le32(e + 16);

    // A locator is looked for only when 20 + 56 = 76 bytes precede the record, enough for it and a
    // ZIP64 end record.
    bool has_locator = eocd_pos >= eocd64_locator_size + eocd64_size;
    if (has_locator) {
        std::array<std::uint8_t, 4> sig{};
        reader.seek(eocd_pos - eocd64_locator_size);
        if (auto r = reader.read_exact(sig.data(), sig.size()); !r) return platform::err(r.error());
        has_locator = le32(sig.data()) == eocd64_locator_sig;
    }
    // With a locator present, the 16- and 32-bit fields of the classic record are not used.
    if (has_locator) return read_zip64_end(reader, eocd_pos);

    if (multi_disk(disk, cd_disk, on_disk, total))
        return unsupported("Support for multi-disk files is not implemented");
    return Directory{cd_offset, cd_size, total, eocd_pos};
}

// Which of the 32-bit fields held 0xFFFFFFFF and so have their value in the ZIP64 extra field.
struct Zip64Fields {
    bool size = false, compressed = false, offset = false;
};

// Reads the extra fields of a central header: the ZIP64 values that replace the 32-bit ones
// marked 0xFFFFFFFF (in this order: size, compressed size, local header offset), and whether
// the entry carries AES encryption data.
void read_extra(std::span<const std::uint8_t> extra, Zip64Fields want, std::uint64_t& size,
                std::uint64_t& compressed, std::uint64_t& offset, bool& aes) {
    std::size_t p = 0;
    while (p + 4 <= extra.size()) {
        std::uint16_t id = le16(&extra[p]);
        std::size_t len = le16(&extra[p + 2]);
        p += 4;
        // A field whose stated length runs past the extra area ends the parse; values taken before
        // it are kept.
        if (len > extra.size() - p) break;
        if (id == extra_aes) aes = true;
        if (id == extra_zip64) {
            std::size_t q = p, end = p + len;
            // Only the marked fields are present, in fixed order: when only the offset is marked,
            // the first 8 bytes are the offset. With fewer than 8 bytes left, the field keeps its
            // 32-bit value.
            auto take = [&](bool wanted, std::uint64_t& field) {
                if (!wanted || q + 8 > end) return;
                field = le64(&extra[q]);
                q += 8;
            };
            take(want.size, size);
            take(want.compressed, compressed);
            take(want.offset, offset);
        }
        p += len;
    }
}

}  // namespace

platform::Result<Archive> Archive::open(std::unique_ptr<ByteSource> source) {
    Archive a;
    a.m_source = std::move(source);
    // The reader refers to the source object, which stays in place when the Archive is moved out,
    // since only the unique_ptr moves.
    a.m_reader = std::make_unique<BufferedReader>(*a.m_source);
    auto size = a.m_source->size();
    if (!size) return platform::err(size.error());
    a.m_source_size = *size;
    if (auto r = a.read_directory(); !r) return platform::err(r.error());
    // Runs after read_directory because it works on the collected records.
    if (auto r = a.check_no_overlap(); !r) return platform::err(r.error());
    return a;
}

platform::Result<void> Archive::read_directory() {
    auto dir = read_end(*m_reader, m_source_size);
    if (!dir) return platform::err(dir.error());
    // The stated directory must fit between its own offset and the end record.
    if (dir->offset > dir->end || dir->size > dir->end - dir->offset)
        return invalid("Invalid central directory size or offset");
    // Data placed before the archive (a self-extractor stub) shifts every stated offset.
    std::uint64_t shift = dir->end - (dir->offset + dir->size);
    // Each central header takes at least 46 bytes, so a size of 460 allows at most 10 entries;
    // this also bounds the reserve below.
    if (dir->count > dir->size / central_header_size)
        return invalid("central directory holds fewer records than the archive states");

    m_entries.reserve(static_cast<std::size_t>(dir->count));
    m_reader->seek(dir->offset + shift);
    std::array<std::uint8_t, central_header_size> h{};
    std::vector<std::uint8_t> extra;
    for (std::uint64_t i = 0; i < dir->count; ++i) {
        if (auto r = m_reader->read_exact(h.data(), h.size()); !r) return r;
        if (le32(&h[0]) != central_header_sig) return invalid("Invalid Central Directory header");
        Record rec;
        rec.flags = le16(&h[8]);
        rec.method = le16(&h[10]);
        rec.crc = le32(&h[16]);
        std::uint32_t compressed32 = le32(&h[20]), size32 = le32(&h[24]), offset32 = le32(&h[42]);
        rec.compressed_size = compressed32;
        rec.size = size32;
        rec.local_offset = offset32;
        std::size_t name_len = le16(&h[28]), extra_len = le16(&h[30]), comment_len = le16(&h[32]);

        rec.raw_name.resize(name_len);
        if (auto r = m_reader->read_exact(rec.raw_name.data(), name_len); !r) return r;
        extra.resize(extra_len);
        if (auto r = m_reader->read_exact(extra.data(), extra_len); !r) return r;
        // 0xFFFFFFFF in a 32-bit field means its value is in the ZIP64 extra field.
        constexpr std::uint32_t in_zip64 = std::numeric_limits<std::uint32_t>::max();
        read_extra(extra, {size32 == in_zip64, compressed32 == in_zip64, offset32 == in_zip64}, rec.size,
                   rec.compressed_size, rec.local_offset, rec.aes);
        // The comment is skipped by seeking, never read.
        m_reader->seek(m_reader->position() + comment_len);

        // Adding the shift must not wrap around.
        if (rec.local_offset > std::numeric_limits<std::uint64_t>::max() - shift)
            return invalid("Invalid local header offset");
        rec.local_offset += shift;
        m_entries.push_back(std::move(rec));
    }
    // The headers read must end at or before the end record.
    if (m_reader->position() > dir->end) return invalid("central directory runs past its end record");
    return {};
}

platform::Result<std::uint64_t> Archive::read_data_offset(const Record& rec) {
    // The local header repeats the name and has its own extra field; the data follows both.
    std::array<std::uint8_t, local_header_size> h{};
    m_reader->seek(rec.local_offset);
    if (auto r = m_reader->read_exact(h.data(), h.size()); !r) return platform::err(r.error());
    if (le32(&h[0]) != local_header_sig) return invalid("Invalid local file header");
    // The name length is at byte 26 and the extra length at byte 28 of the local header, which may
    // differ from the central one. A header at 100 with a 10-byte name and 4-byte extra puts the
    // data at 144.
    return rec.local_offset + local_header_size + le16(&h[26]) + le16(&h[28]);
}

// In the order of their local headers, each entry must begin after the data of the one before
// it ends. An entry whose header cannot be read is left to fail when it is opened; it still
// takes the room of a header.
platform::Result<void> Archive::check_no_overlap() {
    std::vector<std::size_t> order(m_entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Indexes are sorted, not records, so m_entries keeps the order entry(index) relies on.
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return m_entries[a].local_offset < m_entries[b].local_offset; });
    constexpr std::uint64_t far_end = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t taken_up_to = 0;
    for (std::size_t i : order) {
        Record& rec = m_entries[i];
        // Two entries naming the same header are refused, since the first one's data always reach
        // past the second's offset. Example: data at 35 to 135 and a header at 120.
        if (rec.local_offset < taken_up_to) return invalid("entries overlap one another");
        auto data = read_data_offset(rec);
        // Keeping the offset spares entry() from reading this header again.
        if (data) rec.data_offset = *data;
        std::uint64_t start = data ? *data : rec.local_offset;
        std::uint64_t length = data ? rec.compressed_size : local_header_size;
        // The end saturates at the largest value instead of wrapping, so any later entry is then
        // refused.
        taken_up_to = length > far_end - start ? far_end : start + length;
    }
    return {};
}

platform::Result<Entry> Archive::entry(std::size_t index) {
    if (index >= m_entries.size()) return platform::err("specified file not found in archive");
    const Record& rec = m_entries[index];
    // Flag bit 0, an AES extra field or method 99 each count as encryption.
    if ((rec.flags & flag_encrypted) != 0 || rec.aes || rec.method == method_aes)
        return unsupported(password_required);

    Entry e;
    switch (rec.method) {
        // Stored data need no decoder; Entry reads them directly.
        case 0: break;
        case 8: {
            auto d = make_inflate_decoder();
            if (!d) return platform::err(d.error());
            e.m_decoder = std::move(*d);
            break;
        }
        case 12: {
            auto d = make_bzip2_decoder();
            if (!d) return platform::err(d.error());
            e.m_decoder = std::move(*d);
            break;
        }
        case 93: {
            auto d = make_zstd_decoder();
            if (!d) return platform::err(d.error());
            e.m_decoder = std::move(*d);
            break;
        }
        default: return unsupported(method_not_supported);
    }

    // Without an offset from open, the local header is read again, and its failure is reported
    // here.
    auto data = rec.data_offset ? platform::Result<std::uint64_t>(*rec.data_offset) : read_data_offset(rec);
    if (!data) return platform::err(data.error());
    std::uint64_t data_pos = *data;
    // Written as two comparisons so that data_pos + compressed_size is never formed and cannot
    // overflow.
    if (data_pos > m_source_size || rec.compressed_size > m_source_size - data_pos)
        return invalid("entry data runs past the end of the archive");

    // The Entry borrows the archive's reader and seeks it before each of its reads.
    e.m_reader = m_reader.get();
    e.m_name = (rec.flags & flag_utf8) != 0 ? platform::utf8_lossy(rec.raw_name) : cp437_to_utf8(rec.raw_name);
    // Folders are judged on the decoded name, so an empty name is never one.
    e.m_is_dir = !e.m_name.empty() && (e.m_name.back() == '/' || e.m_name.back() == '\\');
    e.m_data_pos = data_pos;
    e.m_remaining = rec.compressed_size;
    e.m_size = rec.size;
    e.m_expected_crc = rec.crc;
    return e;
}

}  // namespace tl::zip
