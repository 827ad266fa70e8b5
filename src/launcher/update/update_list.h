#pragma once
// The maker's update list: fetched over HTTP, decoded in the character set that the response
// names, and read strictly. Any fault fails the whole list; no partial list is returned.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tl {

struct UpdateEntry {
    std::uint64_t id = 0;
    std::string nome_atualizacao;
    std::optional<std::uint64_t> size;
    std::string caminho;
    std::string url;

    bool operator==(const UpdateEntry&) const = default;
};

// Bounds of one fetch. The list is a few kilobytes; the bounds only keep a server that never
// finishes, or sends without end, from holding a command (and its memory) forever.
struct UpdateListLimits {
    std::chrono::milliseconds total_time{60'000};
    std::size_t max_body_bytes = 16u << 20;
};

// Fetches and reads the list at `url`. The error is the HTTP client's or the JSON reader's own
// text, without any words of ours around it. Blocks the calling worker thread.
platform::Result<std::vector<UpdateEntry>> fetch_update_list(const std::string& url,
                                                             const UpdateListLimits& limits = {});

// Reads the decoded list text. Errors name the line and column of the fault.
platform::Result<std::vector<UpdateEntry>> parse_update_list(std::string_view text);

}  // namespace tl
