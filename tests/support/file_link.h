#pragma once
// Plants a symbolic link to a file, as a hostile program of the same user would. False when the
// system lets this process plant none: Windows needs developer mode or the privilege to create
// them, and Wine's CreateSymbolicLinkW reports success but makes no link.

#include <filesystem>

namespace tltest {

bool plant_file_link(const std::filesystem::path& target, const std::filesystem::path& link);

}  // namespace tltest
