#include "launcher/update/update_path.h"

#include "launcher/text/white_space.h"
#include "platform/placed_files.h"
#include "platform/relative_path.h"

namespace tl {

platform::Result<std::string> update_relative_path(std::string_view caminho, platform::PathStyle style) {
    caminho = trim_white_space(caminho);
    std::string rel(caminho);
    for (auto& c : rel)
        if (c == '\\') c = '/';
    rel.erase(0, rel.find_first_not_of('/') == std::string::npos ? rel.size() : rel.find_first_not_of('/'));
    if (rel.empty()) return platform::err("caminho vazio");
    if (!platform::stays_inside(rel, style)) return platform::err("caminho inválido");
    // A file under a temporary file's name would be taken for a killed write's leftover.
    if (platform::is_temporary_name(std::string_view(rel).substr(rel.find_last_of('/') + 1)))
        return platform::err("caminho inválido");
    return rel;
}

}  // namespace tl
