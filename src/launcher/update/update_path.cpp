#include "launcher/update/update_path.h"

#include "launcher/text/white_space.h"
#include "platform/relative_path.h"

namespace tl {

shell::Result<std::string> update_relative_path(std::string_view caminho, platform::PathStyle style) {
    caminho = trim_white_space(caminho);
    std::string rel(caminho);
    for (auto& c : rel)
        if (c == '\\') c = '/';
    rel.erase(0, rel.find_first_not_of('/') == std::string::npos ? rel.size() : rel.find_first_not_of('/'));
    if (rel.empty()) return shell::err("caminho vazio");
    if (!platform::stays_inside(rel, style)) return shell::err("caminho inválido");
    return rel;
}

}  // namespace tl
