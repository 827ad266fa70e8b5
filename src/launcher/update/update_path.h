#pragma once
// Where an update file goes: the list's `caminho`, made a plain relative path or refused.

#include <string>
#include <string_view>

#include "platform/paths.h"
#include "platform/result.h"

namespace tl {

// Trims Unicode white space at both ends, turns every "\" into "/" and drops the leading "/".
// Fails with "caminho vazio" when nothing is left, and with "caminho inválido" when the path
// would not stay inside the folder it is joined to, or names a file of the launcher's temporary
// form (platform::is_temporary_name).
platform::Result<std::string> update_relative_path(std::string_view caminho,
                                                   platform::PathStyle style = platform::native_style);

}  // namespace tl
