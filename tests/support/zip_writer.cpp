/*
 * Assembles zip archives as a list of pieces. Each add writes a local header and its payload at
 * the running offset and queues a central record naming that offset; add_gap reserves bytes that
 * are never written; layout appends the central directory and end records at the final offset.
 * Entries and gaps land in the order they are added, and bytes and write_file rebuild the tail
 * each time, so more entries may follow either.
 */
#include "support/zip_writer.h"

#include <bzlib.h>
#include <zlib.h>
#include <zstd.h>

#include <fstream>
#include <stdexcept>

namespace tltest {
namespace {

// Little-endian writers: put32 is two put16 calls, low half first, and put64 is two put32 calls.
void put16(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}
void put64(std::string& s, std::uint64_t v) {
    put32(s, static_cast<std::uint32_t>(v));
    put32(s, static_cast<std::uint32_t>(v >> 32));
}

constexpr std::uint32_t u32_max = 0xFFFFFFFF;

}  // namespace

std::string ZipWriter::deflate_raw(const std::string& data, int level, int strategy) {
    z_stream z{};
    // Negative window bits give raw deflate, without the zlib header and checksum that a zip entry
    // must not carry.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) throw std::runtime_error("deflateInit2");
    // deflateBound plus some slack lets a single Z_FINISH call finish; any other outcome throws.
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string ZipWriter::bzip2(const std::string& data) {
    // Room for the input plus 1% plus 600 bytes; block size 9, with the default work factor.
    std::string out(data.size() + data.size() / 100 + 600, '\0');
    auto len = static_cast<unsigned>(out.size());
    if (BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(data.data()), static_cast<unsigned>(data.size()),
                                 9, 0, 0) != BZ_OK)
        throw std::runtime_error("bzip2");
    out.resize(len);
    return out;
}

std::string ZipWriter::zstd(const std::string& data, int frames) {
    std::string out;
    // per is the ceiling of size over frames, e.g. 10 bytes in 3 frames gives frames of 4, 4 and 2
    // bytes.
    std::size_t per = frames > 0 ? (data.size() + frames - 1) / frames : data.size();
    // out.empty() forces one pass for empty data, and per being 0 then breaks, so empty input
    // yields one empty frame.
    for (std::size_t pos = 0; pos < data.size() || out.empty(); pos += per) {
        std::size_t n = std::min(per, data.size() - pos);
        std::string frame(ZSTD_compressBound(n), '\0');
        std::size_t rc = ZSTD_compress(frame.data(), frame.size(), data.data() + pos, n, 3);
        if (ZSTD_isError(rc)) throw std::runtime_error("zstd");
        frame.resize(rc);
        out += frame;
        if (per == 0) break;
    }
    return out;
}

std::uint32_t ZipWriter::crc32(const std::string& data) {
    return static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

void ZipWriter::add_gap(std::uint64_t bytes) {
    // A piece with a gap and no bytes; advancing m_offset makes later local header offsets count
    // the hole.
    m_pieces.push_back({bytes, {}});
    m_offset += bytes;
}

std::string ZipWriter::payload_of(const ZipEntrySpec& e) {
    // Given compressed bytes win over the method; method 0 and any unknown method store data as
    // is.
    if (e.compressed) return *e.compressed;
    if (e.method == 8) return deflate_raw(e.data);
    if (e.method == 12) return bzip2(e.data);
    if (e.method == 93) return zstd(e.data, e.zstd_frames);
    return e.data;
}

void ZipWriter::add(const ZipEntrySpec& e) {
    std::string payload = payload_of(e);
    // The CRC and size default to those of the uncompressed data, so an override can make them
    // disagree with the payload.
    std::uint32_t crc = e.crc.value_or(crc32(e.data));
    std::uint16_t flags = e.flags | (e.descriptor ? 0x0008 : 0);
    std::uint64_t offset = m_offset;
    std::uint64_t size = e.size.value_or(e.data.size());
    // One field reaching 0xFFFFFFFF, e.g. an entry at offset 5 GiB after a gap, marks the entry
    // ZIP64 and raises the needed version to 45.
    bool zip64 = offset >= u32_max || payload.size() >= u32_max || size >= u32_max;

    std::string local;
    put32(local, 0x04034b50);
    put16(local, zip64 ? 45 : 20);
    put16(local, flags);
    put16(local, e.method);
    put32(local, 0);  // time and date
    // With a descriptor (flag bit 3) the header's CRC and sizes are zero, and the real values
    // follow the data.
    put32(local, e.descriptor ? 0 : crc);
    put32(local, e.descriptor ? 0 : static_cast<std::uint32_t>(payload.size()));
    put32(local, e.descriptor ? 0 : static_cast<std::uint32_t>(size));
    put16(local, static_cast<std::uint32_t>(e.name.size()));
    put16(local, 0);
    local += e.name;
    local += payload;
    if (e.descriptor) {
        put32(local, 0x08074b50);
        put32(local, crc);
        put32(local, static_cast<std::uint32_t>(payload.size()));
        put32(local, static_cast<std::uint32_t>(size));
    }
    m_pieces.push_back({0, local});
    m_offset += local.size();
    // The central record gets the payload size and the offset at which this local header started,
    // taken before m_offset moved.
    add_central(e, payload.size(), offset);
}

void ZipWriter::add_central_only(const ZipEntrySpec& e, std::uint64_t local_offset) {
    add_central(e, payload_of(e).size(), local_offset);
}

void ZipWriter::add_central(const ZipEntrySpec& e, std::uint64_t payload_size, std::uint64_t offset) {
    std::uint32_t crc = e.crc.value_or(crc32(e.data));
    std::uint16_t flags = e.flags | (e.descriptor ? 0x0008 : 0);
    std::uint64_t size = e.size.value_or(e.data.size());
    bool zip64 = offset >= u32_max || payload_size >= u32_max || size >= u32_max;
    std::string extra;
    // The ZIP64 extra field (id 1, 24 bytes) always carries all three values, and the three 32-bit
    // fields then hold 0xFFFFFFFF.
    if (zip64) {
        put16(extra, 0x0001);
        put16(extra, 24);
        put64(extra, size);
        put64(extra, payload_size);
        put64(extra, offset);
    }
    std::string c;
    put32(c, 0x02014b50);
    // A high byte of 3 (Unix) in version-made-by makes readers take the mode from the top 16 bits
    // of the external attributes.
    put16(c, (3u << 8) | 30);  // made by Unix
    put16(c, zip64 ? 45 : 20);
    put16(c, flags);
    put16(c, e.method);
    put32(c, 0);
    put32(c, crc);
    put32(c, zip64 ? u32_max : static_cast<std::uint32_t>(payload_size));
    put32(c, zip64 ? u32_max : static_cast<std::uint32_t>(size));
    put16(c, static_cast<std::uint32_t>(e.name.size()));
    put16(c, static_cast<std::uint32_t>(extra.size()));
    put16(c, 0);  // comment
    put16(c, 0);  // disk
    put16(c, 0);  // internal attributes
    put32(c, e.symlink ? (0120777u << 16) : (0100644u << 16));
    put32(c, zip64 ? u32_max : static_cast<std::uint32_t>(offset));
    c += e.name;
    c += extra;
    m_central.push_back(c);
}

std::vector<ZipWriter::Piece> ZipWriter::layout() const {
    std::vector<Piece> out = m_pieces;
    std::string dir;
    for (const auto& c : m_central) dir += c;
    // The central directory starts where the last entry or gap ended.
    std::uint64_t cd_offset = m_offset;
    std::uint64_t count = m_central.size();
    // 65535 or more entries, or a directory at or past 0xFFFFFFFF, needs the ZIP64 end record and
    // its locator; force_zip64 writes them anyway.
    bool zip64 = m_force_zip64 || count >= 0xFFFF || cd_offset >= u32_max;
    std::string tail = dir;
    if (zip64) {
        std::uint64_t end64 = cd_offset + dir.size();
        put32(tail, 0x06064b50);
        // 44 is the record's length after its signature and this size field.
        put64(tail, 44);
        put16(tail, 45);
        put16(tail, 45);
        put32(tail, 0);
        put32(tail, 0);
        put64(tail, count);
        put64(tail, count);
        put64(tail, dir.size());
        put64(tail, cd_offset);
        put32(tail, 0x07064b50);
        put32(tail, 0);
        put64(tail, end64);
        put32(tail, 1);
    }
    put32(tail, 0x06054b50);
    put16(tail, 0);
    put16(tail, 0);
    // In ZIP64 the classic record's counts, size and offset are all set to their maximum markers.
    put16(tail, zip64 ? 0xFFFF : static_cast<std::uint32_t>(count));
    put16(tail, zip64 ? 0xFFFF : static_cast<std::uint32_t>(count));
    put32(tail, zip64 ? u32_max : static_cast<std::uint32_t>(dir.size()));
    put32(tail, zip64 ? u32_max : static_cast<std::uint32_t>(cd_offset));
    put16(tail, static_cast<std::uint32_t>(m_comment.size()));
    tail += m_comment;
    out.push_back({0, tail});
    return out;
}

std::string ZipWriter::bytes() const {
    std::string out;
    for (const auto& p : layout()) {
        // A gap cannot be held in a string, so bytes() throws logic_error instead.
        if (p.gap != 0) throw std::logic_error("an archive with a gap cannot be held in memory");
        out += p.bytes;
    }
    return out;
}

void ZipWriter::write_file(const std::filesystem::path& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create " + path.string());
    for (const auto& p : layout()) {
        // A seek past the end leaves a hole, which the file systems of the tests keep sparse.
        if (p.gap != 0) out.seekp(static_cast<std::streamoff>(p.gap), std::ios::cur);
        out.write(p.bytes.data(), static_cast<std::streamsize>(p.bytes.size()));
    }
    out.close();
    if (!out) throw std::runtime_error("write failed");
}

}  // namespace tltest
