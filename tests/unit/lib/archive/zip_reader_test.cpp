// The zip archive reader: fixtures made by real tools, every method against a reference
// compressor, names, ZIP64, and damaged or refused archives with their exact texts.

#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>
#include <random>

#include "lib/archive/zip/file_source.h"
#include "lib/archive/zip/zip_archive.h"
#include "lib/archive/zip/zip_errors.h"
#include "support/temp_dir.h"
#include "support/zip_writer.h"

using tltest::ZipEntrySpec;
using tltest::ZipWriter;
using tl::zip::Archive;

namespace {

// The fixture archives are found through the build-time TL_SOURCE_DIR macro, so the path does not
// depend on the directory the test runs from.
const std::string fixtures = std::string(TL_SOURCE_DIR) + "/tests/fixtures/zip/";

// The archive keeps a view of the bytes, so they live beside it.
struct MemoryArchive {
    // Shared ownership keeps the heap string at one address however the MemoryArchive is moved or
    // copied, so the span handed to MemorySource stays valid; a plain string member could move its
    // bytes elsewhere, as short strings do.
    std::shared_ptr<std::string> bytes;
    // Declared after bytes: members are destroyed in reverse order, so the archive goes before the
    // bytes it views.
    platform::Result<Archive> archive;
};

// Takes the bytes by value so callers can pass temporaries; they are moved into the shared string,
// never copied again.
MemoryArchive open_bytes(std::string bytes) {
    auto held = std::make_shared<std::string>(std::move(bytes));
    auto span = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(held->data()), held->size());
    // The span is built from the held copy, since `bytes` is already moved-from at this point.
    return {held, Archive::open(std::make_unique<tl::zip::MemorySource>(span))};
}

// A file that cannot be opened fails with the file's own error text, before any archive parsing
// starts.
platform::Result<Archive> open_file(const std::string& path) {
    auto f = platform::InputFile::open(path);
    if (!f) return platform::err(f.error());
    return Archive::open(std::make_unique<tl::zip::FileSource>(std::move(*f)));
}

// Reads an entry in pieces of `chunk` bytes until it ends or fails: what was handed out, and
// the error text ("" when it ended).
struct ReadOutcome {
    std::string data;
    std::string error;
};
// The default piece is 1 << 20 = 1048576 bytes; tests pass smaller pieces to make the reader stop
// and resume inside its streams.
ReadOutcome read_until_failure(tl::zip::Entry& e, std::size_t chunk = 1 << 20) {
    ReadOutcome out;
    std::vector<std::uint8_t> buf(chunk);
    for (;;) {
        // Each call may fill all of buf; the Result holds the count of bytes written or the
        // reader's error text.
        auto n = e.read(buf);
        if (!n) {
            out.error = n.error();
            return out;
        }
        // A read of zero bytes is the end of the entry, so an empty entry gives empty data and an
        // empty error on the first call.
        if (*n == 0) return out;
        // The reader must never report more bytes than the buffer it was given.
        EXPECT_LE(*n, chunk);
        // Bytes read before a failure stay in out.data, so tests can check what was handed out
        // before the error.
        out.data.append(reinterpret_cast<const char*>(buf.data()), *n);
    }
}

// Reads an entry to its end in pieces of `chunk` bytes; the error text when a read fails.
platform::Result<std::string> read_all(tl::zip::Entry& e, std::size_t chunk = 1 << 20) {
    auto [data, error] = read_until_failure(e, chunk);
    if (!error.empty()) return platform::err(error);
    return data;
}

// Errors from opening the entry (bad index, refused method, password) come back unchanged and are
// told apart from read errors only by their text.
platform::Result<std::string> read_entry(Archive& a, std::size_t index, std::size_t chunk = 1 << 20) {
    auto e = a.entry(index);
    if (!e) return platform::err(e.error());
    return read_all(*e, chunk);
}

// std::mt19937 is fully specified by the standard, so a seed gives the same bytes on every
// platform; rng() % alphabet keeps each byte in 0..alphabet-1.
std::string noise(std::size_t n, unsigned seed, int alphabet = 256) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng() % alphabet);
    return s;
}

// Compressible but not trivial: a small alphabet with repeats.
std::string mixed(std::size_t n, unsigned seed) {
    // Half of n comes from a 16-symbol alphabet, then the loop appends slices taken from a third
    // of the way in, each capped at half the current length and at what is still missing. For n =
    // 8: 4 bytes, then substr(1, 2) gives 6, then substr(2, 2) gives exactly 8.
    std::string s = noise(n / 2, seed, 16);
    while (s.size() < n) s += s.substr(s.size() / 3, std::min(n - s.size(), s.size() / 2));
    return s;
}

}  // namespace

// The entries are expected in central-directory order, so want[i] describes entry(i).
TEST(ZipReaderFixtures, MethodsFromPythonZipfileReadWithTheirNamesAndKinds) {
    auto a = open_file(fixtures + "methods.zip");
    ASSERT_TRUE(a) << a.error();
    ASSERT_EQ(a->size(), 6u);
    struct Want {
        std::string name;
        bool dir;
        std::size_t size;
    };
    const std::vector<Want> want = {
        {"dir/", true, 0},       {"dir/stored.bin", false, 70000}, {"deflate.txt", false, 2571103},
        {"bzip2.txt", false, 900000}, {"pasta/ação ünïcode.txt", false, 14}, {"empty.txt", false, 0},
    };
    for (std::size_t i = 0; i < want.size(); ++i) {
        auto e = a->entry(i);
        ASSERT_TRUE(e) << e.error();
        EXPECT_EQ(e->name(), want[i].name);
        EXPECT_EQ(e->is_dir(), want[i].dir) << want[i].name;
        auto data = read_all(*e);  // the CRC-32 check at the end vouches for the bytes
        ASSERT_TRUE(data) << want[i].name << ": " << data.error();
        EXPECT_EQ(data->size(), want[i].size) << want[i].name;
    }
    // Entry 4 has a non-ASCII name, and its contents are checked byte for byte as well as by size.
    EXPECT_EQ(*read_entry(*a, 4), "nome em UTF-8\n");
    // deflate.txt and bzip2.txt hold the same text, the second one cut short.
    EXPECT_EQ(read_entry(*a, 2)->substr(0, 900000), *read_entry(*a, 3));
}

// In descriptor.zip the CRC and sizes follow each entry's data, as the ZIP format allows; both the
// 300000-byte entry and the small one must read back whole.
TEST(ZipReaderFixtures, DataDescriptorsAndSymlinksFromRealTools) {
    auto d = open_file(fixtures + "descriptor.zip");
    ASSERT_TRUE(d) << d.error();
    ASSERT_EQ(d->size(), 2u);
    EXPECT_EQ(*read_entry(*d, 0), std::string(300000, 'd'));
    EXPECT_EQ(*read_entry(*d, 1), "small\n");

    auto s = open_file(fixtures + "symlink.zip");
    ASSERT_TRUE(s) << s.error();
    auto e = s->entry(0);
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->is_dir());
    // A symlink entry is an ordinary file to the reader: reading it yields the link target as
    // bytes, and nothing is followed.
    EXPECT_EQ(*read_all(*e), "../../outside");
}

// The entry's data is made when its own test runs: each test is a process of its own, and
// megabytes of noise made for every case at start-up would be made again for every test.
struct MethodCase {
    std::string label;
    std::function<std::string()> data;
    // ZIP method numbers as used in the cases: 0 stored, 8 deflate, 12 bzip2, 93 zstd.
    std::uint16_t method;
    int level = 6;         // deflate only
    // zlib strategy passed to deflate_raw; it, like level, has effect only when method is 8.
    int strategy = Z_DEFAULT_STRATEGY;
    // Passed to the writer for method 93; the three-frame case needs the reader to go on past the
    // end of a frame.
    int zstd_frames = 1;
    // When set, the writer puts a data descriptor after the entry's data.
    bool descriptor = false;
};

// gtest calls PrintTo to show a parameter in failure output; printing only the label keeps the
// std::function out of it.
void PrintTo(const MethodCase& c, std::ostream* os) { *os << c.label; }

class ZipReaderMethods : public testing::TestWithParam<MethodCase> {};

// Every method, against data from the reference compressors (zlib, libbz2, libzstd), read
// back in pieces of several sizes: the reader must hand out the exact bytes whatever the
// caller's buffer.
TEST_P(ZipReaderMethods, GivesBackTheExactBytesInAnyPieceSize) {
    const auto& c = GetParam();
    // Made once per test and shared by every piece size below.
    const std::string data = c.data();
    ZipEntrySpec spec;
    spec.name = "entry";
    spec.data = data;
    spec.method = c.method;
    spec.descriptor = c.descriptor;
    spec.zstd_frames = c.zstd_frames;
    // Only deflate gets its compressed bytes here, so that level and strategy apply; other methods
    // leave spec.compressed at its default.
    if (c.method == 8) spec.compressed = ZipWriter::deflate_raw(data, c.level, c.strategy);
    ZipWriter w;
    w.add(spec);
    auto m = open_bytes(w.bytes());
    ASSERT_TRUE(m.archive) << m.archive.error();
    // Pieces of one byte, 4093 (not a power of two), 64 KiB and 1 MiB.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{4093}, std::size_t{65536}, std::size_t{1} << 20}) {
        // Skipped because one byte per call over a 3 MiB entry would take over three million
        // reads.
        if (chunk == 1 && data.size() > 300000) continue;
        // Each piece size reopens entry 0, so every pass starts from the first byte.
        auto read = read_entry(*m.archive, 0, chunk);
        ASSERT_TRUE(read) << c.label << " chunk " << chunk << ": " << read.error();
        // EXPECT_TRUE on == rather than EXPECT_EQ, so a mismatch does not print megabytes of data.
        EXPECT_TRUE(*read == data) << c.label << " chunk " << chunk;
    }
}

// The name generator makes each label part of a test name, so labels must be unique and hold only
// letters, digits and underscores. Level 0 makes zlib emit stored blocks inside a deflate stream,
// and Z_RLE, Z_HUFFMAN_ONLY and Z_FIXED each give the reader a different kind of deflate block.
INSTANTIATE_TEST_SUITE_P(
    Methods, ZipReaderMethods,
    testing::Values(MethodCase{"stored", [] { return noise(3 << 20, 1); }, 0},
                    MethodCase{"stored_small", [] { return std::string("abc"); }, 0},
                    MethodCase{"stored_empty", [] { return std::string(); }, 0},
                    MethodCase{"deflate", [] { return mixed(5 << 20, 2); }, 8},
                    MethodCase{"deflate_level1", [] { return mixed(2 << 20, 3); }, 8, 1},
                    MethodCase{"deflate_level9", [] { return mixed(1 << 20, 4); }, 8, 9},
                    MethodCase{"deflate_stored_blocks", [] { return noise(200000, 5); }, 8, 0},
                    MethodCase{"deflate_incompressible", [] { return noise(1 << 20, 6); }, 8},
                    MethodCase{"deflate_huffman_only", [] { return mixed(1 << 20, 7); }, 8, 6, Z_HUFFMAN_ONLY},
                    MethodCase{"deflate_fixed_codes", [] { return mixed(1 << 20, 8); }, 8, 6, Z_FIXED},
                    MethodCase{"deflate_long_runs", [] { return std::string(3 << 20, 'x'); }, 8, 6, Z_RLE},
                    MethodCase{"deflate_empty", [] { return std::string(); }, 8},
                    MethodCase{"deflate_descriptor", [] { return mixed(300000, 9); }, 8, 6, Z_DEFAULT_STRATEGY, 1, true},
                    MethodCase{"bzip2", [] { return mixed(2 << 20, 10); }, 12},
                    MethodCase{"bzip2_empty", [] { return std::string(); }, 12},
                    MethodCase{"zstd", [] { return mixed(3 << 20, 11); }, 93},
                    MethodCase{"zstd_three_frames", [] { return mixed(1 << 20, 12); }, 93, 6, Z_DEFAULT_STRATEGY, 3},
                    MethodCase{"zstd_empty", [] { return std::string(); }, 93}),
    [](const auto& param_info) { return param_info.param.label; });

// Names without flag bit 0x0800 are read as code page 437 and names with it as UTF-8, where an
// invalid byte becomes U+FFFD. Names ending in a slash or a backslash are directories.
TEST(ZipReaderNames, CodePage437UnlessTheUtf8FlagIsSet) {
    struct Case {
        std::string raw;
        std::uint16_t flags;
        std::string name;
        bool dir;
    };
    const std::vector<Case> cases = {
        {"plain.txt", 0, "plain.txt", false},
        {"\x80\x87\xA4\xE1\xE6\xFF.txt", 0, "Ççñßµ\u00A0.txt", false},
        {"\xB0\xDB\xF7\x9E", 0, "░█≈₧", false},
        {"ação.txt", 0x0800, "ação.txt", false},
        {"bad\xFF" "utf8", 0x0800, "bad\uFFFDutf8", false},
        {"folder/", 0, "folder/", true},
        {"windows\\", 0, "windows\\", true},
        {"no/slash", 0, "no/slash", false},
    };
    ZipWriter w;
    // Files get one byte "x" and directories no data; method 0 is stored, and the fourth field
    // carries the general-purpose flags.
    for (const auto& c : cases) w.add({c.raw, c.dir ? "" : "x", 0, c.flags});
    auto m = open_bytes(w.bytes());
    ASSERT_TRUE(m.archive) << m.archive.error();
    ASSERT_EQ(m.archive->size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto e = m.archive->entry(i);
        ASSERT_TRUE(e) << e.error();
        EXPECT_EQ(e->name(), cases[i].name);
        EXPECT_EQ(e->is_dir(), cases[i].dir) << cases[i].name;
    }
}

TEST(ZipReaderLayout, CommentsPrefixesAndEmptyArchivesAreRead) {
    ZipEntrySpec one{"one.txt", "first entry\n"};
    struct Case {
        std::string label;
        std::string archive;
        std::size_t count;
    };
    ZipWriter plain;
    plain.add(one);
    ZipWriter commented;
    commented.add(one);
    // A comment that itself holds an end-record signature must not be taken for the record.
    commented.set_comment("PK\x05\x06 a comment with a signature inside " + std::string(60000, 'c'));
    ZipWriter forced64;
    forced64.add(one);
    // ZIP64 end records are written although one entry needs none of them, so the reader must
    // accept them when they are not required.
    forced64.force_zip64();
    ZipWriter empty;
    // The stub puts 5000 bytes before an archive whose offsets were written for position 0, so the
    // reader has to allow for the prefix to find the entry.
    const std::vector<Case> cases = {
        {"plain", plain.bytes(), 1},
        {"comment", commented.bytes(), 1},
        {"zip64_records", forced64.bytes(), 1},
        {"self_extractor_stub", std::string(5000, 'M') + plain.bytes(), 1},
        {"empty", empty.bytes(), 0},
    };
    for (const auto& c : cases) {
        auto m = open_bytes(c.archive);
        ASSERT_TRUE(m.archive) << c.label << ": " << m.archive.error();
        ASSERT_EQ(m.archive->size(), c.count) << c.label;
        // The empty archive is an end record with no entries, so there is nothing to read.
        if (c.count) {
            EXPECT_EQ(*read_entry(*m.archive, 0), "first entry\n") << c.label;
        }
    }
}

// 70000 does not fit the 16-bit entry count of the classic end record (at most 65535), so the
// count can only come from the ZIP64 records.
TEST(ZipReaderZip64, MoreThan65535Entries) {
    ZipWriter w;
    constexpr std::size_t count = 70000;
    // Every entry but the last is empty, which keeps the archive small; names are "f" plus the
    // index.
    for (std::size_t i = 0; i < count; ++i) w.add({"f" + std::to_string(i), i == count - 1 ? "last" : "", 0});
    auto m = open_bytes(w.bytes());
    ASSERT_TRUE(m.archive) << m.archive.error();
    ASSERT_EQ(m.archive->size(), count);
    auto e = m.archive->entry(count - 1);
    ASSERT_TRUE(e) << e.error();
    EXPECT_EQ(e->name(), "f69999");
    EXPECT_EQ(*read_all(*e), "last");
}

TEST(ZipReaderZip64, EntryPastFourGibibytesInASparseFile) {
    tltest::TempDir dir;
    ZipWriter w;
    w.add({"near.txt", "at the start\n", 8});
    // The gap is 4 GiB (4294967296 bytes) plus 12345, so far.bin's local header lies at an offset
    // that 32 bits cannot hold.
    w.add_gap((std::uint64_t{4} << 30) + 12345);
    std::string far = mixed(3 << 20, 13);
    w.add({"far.bin", far, 8});
    auto path = dir / "big.zip";
    w.write_file(path);
    // Checks that the file really passes 4 GiB before any claim about the reader.
    ASSERT_GT(std::filesystem::file_size(path), std::uint64_t{4} << 30);

    auto a = open_file(path.string());
    ASSERT_TRUE(a) << a.error();
    ASSERT_EQ(a->size(), 2u);
    EXPECT_EQ(*read_entry(*a, 0), "at the start\n");
    auto data = read_entry(*a, 1);
    ASSERT_TRUE(data) << data.error();
    EXPECT_TRUE(*data == far);
}

namespace {

// Offsets inside an archive built from one stored entry "a.txt" holding "hello".
std::string one_stored() {
    ZipWriter w;
    w.add({"a.txt", "hello", 0});
    return w.bytes();
}

// One entry means one central header, so find gets it. The archive has no comment, so rfind's last
// end signature is the real record. Both return npos when absent.
std::size_t central_at(const std::string& z) { return z.find("PK\x01\x02"); }
std::size_t end_at(const std::string& z) { return z.rfind("PK\x05\x06"); }

// Overwrites bytes.size() bytes in place, so z keeps its length. A literal passed as const char*
// stops at its first zero byte, which is why patches that must write zero bytes build std::string
// with an explicit length.
std::string patched(std::string z, std::size_t at, std::string bytes) {
    z.replace(at, bytes.size(), bytes);
    return z;
}

}  // namespace

TEST(ZipReaderErrors, ArchivesThatCannotBeOpened) {
    const std::string z = one_stored();
    struct Case {
        std::string label;
        std::string bytes;
        std::string error;
    };
    // The end record has a fixed size of 22 bytes, so cutting 3 bytes breaks it. In it, +4 is the
    // disk number, +8 and +10 the two 16-bit entry counts (both set to 9 against one header) and
    // +16 the central-directory offset.
    const std::vector<Case> cases = {
        {"nothing", "", "invalid Zip archive: Could not find central directory end"},
        {"not_a_zip", noise(10000, 20), "invalid Zip archive: Could not find central directory end"},
        {"cut_in_the_end_record", z.substr(0, z.size() - 3),
         "invalid Zip archive: Could not find central directory end"},
        {"directory_offset_past_end", patched(z, end_at(z) + 16, "\xF0\xFF\x00\x00"),
         "invalid Zip archive: Invalid central directory size or offset"},
        {"bad_central_signature", patched(z, central_at(z), "PK\x01\x09"),
         "invalid Zip archive: Invalid Central Directory header"},
        {"count_beyond_directory", patched(z, end_at(z) + 8, std::string("\x09\x00\x09\x00", 4)),
         "invalid Zip archive: central directory holds fewer records than the archive states"},
        {"multi_disk", patched(z, end_at(z) + 4, std::string("\x01\x00", 2)),
         "unsupported Zip archive: Support for multi-disk files is not implemented"},
    };
    for (const auto& c : cases) {
        auto m = open_bytes(c.bytes);
        // Each text is compared in full, because is_damage tells damage from refusal by the text
        // alone.
        ASSERT_FALSE(m.archive) << c.label;
        EXPECT_EQ(m.archive.error(), c.error) << c.label;
        // A split archive is whole, only unsupported: a new download would bring the same.
        EXPECT_EQ(tl::zip::is_damage(m.archive.error()), c.label != "multi_disk") << c.label;
    }
}

TEST(ZipReaderErrors, EntriesThatCannotBeOpened) {
    auto enc = open_file(fixtures + "encrypted.zip");
    ASSERT_TRUE(enc) << enc.error();
    ASSERT_EQ(enc->size(), 3u);
    EXPECT_EQ(*read_entry(*enc, 0), "one\n");
    EXPECT_EQ(*read_entry(*enc, 1), "two\n");
    // Encryption is refused when the entry is opened, not at archive open, so the other entries
    // still read.
    EXPECT_EQ(enc->entry(2).error(), "unsupported Zip archive: Password required to decrypt file");
    // Index 3 is past the last of the three entries.
    EXPECT_EQ(enc->entry(3).error(), "specified file not found in archive");
    // A password-protected entry is refused, not damaged.
    EXPECT_FALSE(tl::zip::is_damage(enc->entry(2).error()));

    auto lzma = open_file(fixtures + "lzma.zip");
    ASSERT_TRUE(lzma) << lzma.error();
    EXPECT_TRUE(read_entry(*lzma, 0));
    // Entry 1 uses a method the reader does not support; entry 0 of the same archive reads.
    EXPECT_EQ(lzma->entry(1).error(), "unsupported Zip archive: Compression method not supported");
    EXPECT_FALSE(tl::zip::is_damage(lzma->entry(1).error()));

    ZipWriter aes;
    // Method 99 marks AES encryption in the ZIP format, so it is reported as needing a password
    // rather than as an unknown method.
    aes.add({"aes.bin", "x", 99});
    auto m = open_bytes(aes.bytes());
    EXPECT_EQ(m.archive->entry(0).error(), "unsupported Zip archive: Password required to decrypt file");

    const std::string z = one_stored();
    // Offset 0 is the local header's signature; the archive still opens, and the bad header shows
    // only when the entry is opened.
    auto bad_local = open_bytes(patched(z, 0, "PK\x03\x09"));
    ASSERT_TRUE(bad_local.archive);
    EXPECT_EQ(bad_local.archive->entry(0).error(), "invalid Zip archive: Invalid local file header");
    EXPECT_TRUE(tl::zip::is_damage(bad_local.archive->entry(0).error()));

    // A compressed size that reaches past the end of the file.
    auto too_long = open_bytes(patched(z, central_at(z) + 20, "\xFF\xFF\x00\x00"));
    ASSERT_TRUE(too_long.archive);
    EXPECT_EQ(too_long.archive->entry(0).error(), "invalid Zip archive: entry data runs past the end of the archive");
}

TEST(ZipReaderErrors, DamagedDataFailsTheRead) {
    std::string data = mixed(2 << 20, 30);
    struct Case {
        std::string label;
        ZipEntrySpec spec;
        std::string error_start;  // "" for garbled data: its own error or the CRC's
    };
    // One deflate stream serves the garbled and truncated cases.
    std::string deflated = ZipWriter::deflate_raw(data);
    std::string garbled = deflated;
    // Flips 100 bytes from offset 1000 by XOR with 0x5A; where inflate notices this is not fixed,
    // so the case accepts its own error or the CRC's.
    for (std::size_t i = 1000; i < 1100; ++i) garbled[i] = static_cast<char>(garbled[i] ^ 0x5A);
    std::string zstd = ZipWriter::zstd(data);
    std::string zstd_bad = zstd;
    // 64 bytes in the middle of the zstd stream are set to 0x11.
    for (std::size_t i = zstd.size() / 2; i < zstd.size() / 2 + 64; ++i) zstd_bad[i] = '\x11';

    // The sixth field overrides the entry's CRC ({} keeps the default), and the seventh replaces
    // the compressed bytes as given.
    const std::vector<Case> cases = {
        {"stored_wrong_crc", {"s", data, 0, 0, false, 0x12345678}, "Invalid checksum"},
        {"deflate_wrong_crc", {"d", data, 8, 0, false, 0x12345678}, "Invalid checksum"},
        {"bzip2_wrong_crc", {"b", data, 12, 0, false, 0x12345678}, "Invalid checksum"},
        {"zstd_wrong_crc", {"z", data, 93, 0, false, 0x12345678}, "Invalid checksum"},
        {"deflate_garbled", {"g", data, 8, 0, false, {}, garbled}, ""},
        {"deflate_truncated", {"t", data, 8, 0, false, {}, deflated.substr(0, deflated.size() / 2)},
         "invalid Zip archive: compressed data ends before its stream does"},
        {"bzip2_not_bzip2", {"n", data, 12, 0, false, {}, "this is not bzip2 data at all"},
         "invalid Zip archive: corrupt bzip2 stream"},
        {"zstd_garbled", {"zg", data, 93, 0, false, {}, zstd_bad}, ""},
        {"zstd_truncated", {"zt", data, 93, 0, false, {}, zstd.substr(0, zstd.size() - 10)},
         "invalid Zip archive: compressed data ends before its stream does"},
    };
    for (const auto& c : cases) {
        ZipWriter w;
        w.add(c.spec);
        auto m = open_bytes(w.bytes());
        ASSERT_TRUE(m.archive) << c.label;
        auto e = m.archive->entry(0);
        ASSERT_TRUE(e) << c.label << ": " << e.error();
        auto [got, error] = read_until_failure(*e);
        // Every failure in these cases must count as damage, not refusal.
        EXPECT_TRUE(tl::zip::is_damage(error)) << c.label << ": " << error;
        if (c.error_start.empty()) {
            EXPECT_TRUE(error.starts_with("invalid Zip archive: ") || error == "Invalid checksum") << c.label << ": " << error;
        } else {
            EXPECT_EQ(error.substr(0, c.error_start.size()), c.error_start) << c.label << ": " << error;
        }
        // A wrong CRC is seen only at the end: every byte has been handed out by then.
        if (c.error_start == "Invalid checksum") {
            EXPECT_TRUE(got == data) << c.label;
        }
    }
}

// A few kilobytes that would expand to gigabytes: many entries over one piece of data. Each
// entry must begin after the data of the one before it, in the order of their local headers.
TEST(ZipReaderErrors, EntriesOverOneAnothersDataAreRefusedAtOpen) {
    // 8 MiB of one letter deflates to a few kilobytes.
    const std::string block(8 << 20, 'A');
    const std::string overlap = "invalid Zip archive: entries overlap one another";
    // One deflated block that fifty entries share: compressed once, not once per entry.
    const std::string deflated = ZipWriter::deflate_raw(block);
    const std::uint32_t block_crc = ZipWriter::crc32(block);
    auto one_byte = [&](std::string name) {
        // Each entry declares size 1 while its stream inflates to the whole 8 MiB block.
        ZipEntrySpec e{std::move(name), block, 8};
        e.compressed = deflated;
        e.crc = block_crc;
        e.size = 1;
        return e;
    };
    struct Case {
        std::string label;
        std::string archive;
        std::string error;  // empty: opens, and every entry reads back
    };
    std::vector<Case> cases;
    {
        ZipWriter w;  // the good case beside: entries of every kind, each with data of its own
        for (int i = 0; i < 3; ++i) w.add({"own" + std::to_string(i), block, 8});
        w.add({"empty", "", 0});
        w.add({"folder/", "", 0});
        // The entry followed by a descriptor shows that the descriptor's bytes do not count as an
        // overlap.
        w.add({"described", "after its data comes a descriptor", 8, 0, true});
        w.add({"last", "last", 0});
        cases.push_back({"each_its_own_data", w.bytes(), ""});
    }
    {
        ZipWriter w;  // 50 names for one deflated block, each declaring a single byte
        w.add(one_byte("bomb0"));
        // The 49 extra names get central records only, each pointing at offset 0, the local header
        // of bomb0.
        for (int i = 1; i < 50; ++i) w.add_central_only(one_byte("bomb" + std::to_string(i)), 0);
        std::string z = w.bytes();
        // The archive is under 64 KiB, while 50 names over an 8 MiB block would inflate to 400
        // MiB.
        EXPECT_LT(z.size(), 64u * 1024);
        cases.push_back({"fifty_names_one_block", z, overlap});
    }
    {
        ZipWriter w;  // a second entry whose header lies inside the first one's data
        w.add({"outer", std::string(1000, 'o'), 0});
        // 30 is the fixed part of a local header and 5 the length of "outer", so this offset falls
        // 400 bytes into outer's 1000 bytes of data.
        w.add_central_only({"inner", "x", 0}, 30 + 5 + 400);
        cases.push_back({"header_inside_data", w.bytes(), overlap});
    }
    {
        ZipWriter w;  // the first entry claims more data than there is before the next header
        w.add({"first", "first", 0});
        w.add({"second", "second", 0});
        std::string z = w.bytes();
        // Sets the first entry's compressed size to 200 bytes, while its data is five bytes, so it
        // would run over the second entry's header.
        z = patched(z, central_at(z) + 20, std::string("\xC8\x00\x00\x00", 4));
        cases.push_back({"data_runs_into_the_next_header", z, overlap});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto m = open_bytes(c.archive);
        if (!c.error.empty()) {
            ASSERT_FALSE(m.archive);
            EXPECT_EQ(m.archive.error(), c.error);
            continue;
        }
        ASSERT_TRUE(m.archive) << m.archive.error();
        // In the good case every entry, the descriptor one included, reads without error.
        for (std::size_t i = 0; i < m.archive->size(); ++i) EXPECT_TRUE(read_entry(*m.archive, i)) << i;
    }
}

// Data of another size than the entry declares fails: longer as soon as it passes the size,
// without handing out the bytes beyond it, whatever the piece size; shorter at its end.
TEST(ZipReaderErrors, DataOfAnotherSizeThanDeclaredFailsTheRead) {
    const std::string data = mixed(3 << 20, 40);
    const std::string longer = "invalid Zip archive: entry data is longer than its declared size";
    const std::string shorter = "invalid Zip archive: entry data is shorter than its declared size";
    struct Case {
        std::string label;
        std::uint16_t method;
        std::uint64_t declared;
        std::string error;  // empty: the whole data
    };
    const std::vector<Case> cases = {
        {"stored_exact", 0, data.size(), ""},
        {"deflate_exact", 8, data.size(), ""},
        {"stored_longer", 0, 1000, longer},
        {"deflate_longer", 8, 1, longer},
        {"deflate_longer_by_one", 8, data.size() - 1, longer},
        {"bzip2_longer", 12, 1000, longer},
        {"zstd_longer", 93, 1000, longer},
        {"stored_shorter", 0, data.size() + 1, shorter},
        {"deflate_shorter", 8, data.size() * 2, shorter},
    };
    for (const auto& c : cases) {
        ZipWriter w;
        ZipEntrySpec spec{"e.bin", data, c.method};
        // Only the declared size changes; the stored or compressed data still holds all of data.
        spec.size = c.declared;
        w.add(spec);
        const std::string archive = w.bytes();
        // A 1 MiB piece holds more than most declared sizes, while 4096 reaches the limit over
        // many calls; the cut must fall at the declared size either way.
        for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{4096}}) {
            SCOPED_TRACE(c.label + " in pieces of " + std::to_string(chunk));
            // A fresh archive for each piece size, so no state carries over from the previous
            // pass.
            auto m = open_bytes(archive);
            ASSERT_TRUE(m.archive) << m.archive.error();
            auto e = m.archive->entry(0);
            ASSERT_TRUE(e) << e.error();
            auto [handed, error] = read_until_failure(*e, chunk);
            EXPECT_EQ(error, c.error);
            // Never more than declared: deflate_longer declares 1, so at most one byte comes out
            // before the error; shorter cases hand out all of data, still below the declared size.
            EXPECT_LE(handed.size(), c.declared);
            if (c.error.empty()) {
                EXPECT_TRUE(handed == data);
            }
        }
    }
}
