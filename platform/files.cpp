/*
 * Reads a whole file of bounded size through a single opening, and replaces a file's content
 * through a temporary file in the same folder that takes the file's name once it is written and
 * flushed.
 */
#include "platform/files.h"

#include <memory>

#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/placed_files.h"

namespace platform {

platform::Result<std::string> read_small_file(const std::filesystem::path& p, std::size_t max_bytes) {
    auto name = to_exact_text(p);
    if (!name) return platform::err(name.error());
    auto file = InputFile::open(*name);
    if (!file) return platform::err(file.error());
    // Read to the end instead of trusting a size taken first: the length may change under us.
    std::string text;
    char block[4096];
    for (;;) {
        // Each read starts at the current text length, so it continues where the last one ended; a
        // count of zero means end of file.
        auto n = file->read_at(text.size(), block, sizeof block);
        if (!n) return platform::err(n.error());
        if (*n == 0) return text;
        // text.size() never exceeds max_bytes, so the subtraction cannot wrap: with max_bytes
        // 10000 and 8192 already read, a 4096-byte block exceeds the 1808 left and fails.
        if (*n > max_bytes - text.size()) return platform::err("file too large");
        text.append(block, *n);
    }
}

platform::Result<void> replace_file_contents(const std::filesystem::path& p, std::string_view data) {
    auto parent = p.parent_path();
    // A bare file name has no parent path and is passed as empty text.
    auto folder = Folder::open(parent.empty() ? std::string() : to_text(parent), "", false);
    if (!folder) return platform::err(folder.error());
    auto replacement = Replacement::begin(std::make_shared<const Folder>(std::move(*folder)), to_text(p.filename()));
    if (!replacement) return platform::err(replacement.error());
    if (auto written = replacement->file().write_all(data.data(), data.size()); !written) return written;
    if (auto flushed = replacement->flush(); !flushed) return flushed;
    // Write, flush, then put in place, in that order, so the name goes only to content already on
    // disk; any earlier failure returns before the file is touched.
    return replacement->put_in_place();
}

}  // namespace platform
