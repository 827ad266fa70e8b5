// The bridge's argument decoding on any JSON the page could send: every decoder answers, and an
// accepted value always has the type it promises; an accepted path holds no NUL and an accepted
// game id is a plain name (the empty one included: it names "_update_state.json").

#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/app/args.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto args = nlohmann::json::parse(data, data + size, nullptr, false);
    if (args.is_discarded()) return 0;
    for (const char* key : {"gameId", "path", "zipSize", "reportProgress", "payload", ""}) {
        auto s = tl::arg_string(args, "cmd", key);
        if (s.ok() && !(args.is_object() && args.contains(key) && args[key].is_string())) __builtin_trap();
        if (!s.ok() && s.error().find("cmd") == std::string::npos) __builtin_trap();
        auto p = tl::arg_path(args, "cmd", key);
        if (p.ok() != (s.ok() && s->find('\0') == std::string::npos)) __builtin_trap();
        auto g = tl::arg_game_id(args, "cmd", key);
        bool plain = p.ok() && *p != "." && *p != ".." &&
                     p->find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.") ==
                         std::string::npos;
        if (g.ok() != plain) __builtin_trap();
        auto b = tl::arg_opt_bool(args, "cmd", key);
        if (b.ok() && b->has_value() && !args[key].is_boolean()) __builtin_trap();
        auto n = tl::arg_opt_u64(args, "cmd", key);
        if (n.ok() && n->has_value() && args[key].get<std::uint64_t>() != **n) __builtin_trap();
        auto a = tl::arg_any(args, "cmd", key);
        if (a.ok() != (args.is_object() && args.contains(key))) __builtin_trap();
    }
    return 0;
}
