#pragma once
// Header-only, shared by the Linux and the Windows tests of platform/placed_files.h: a folder
// opened for a test, and one whole file put in place through it.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "platform/placed_files.h"

namespace tltest {

inline std::shared_ptr<const platform::Folder> open_folder(const std::filesystem::path& root,
                                                           std::string_view rel = "", bool create = false) {
    auto f = platform::Folder::open(platform::to_text(root), rel, create);
    EXPECT_TRUE(f.ok()) << f.error();
    return std::make_shared<const platform::Folder>(std::move(*f));
}

inline platform::Result<void> put_whole(const std::shared_ptr<const platform::Folder>& folder, const std::string& name,
                                        const std::string& data) {
    auto r = platform::Replacement::begin(folder, name);
    if (!r) return platform::err(r.error());
    if (auto w = r->file().write_all(data.data(), data.size()); !w) return w;
    if (auto f = r->flush(); !f) return f;
    return r->put_in_place();
}

}  // namespace tltest
