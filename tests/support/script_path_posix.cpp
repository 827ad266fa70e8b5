/*
 * Scripts here take the path unchanged, in its native narrow form.
 */
#include "support/script_process.h"

namespace tltest {

std::string path_for_scripts(const std::filesystem::path& p) { return p.string(); }

}  // namespace tltest
