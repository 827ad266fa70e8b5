#pragma once
// Content types by file extension for the two URI schemes.

#include <string_view>

namespace shell {

// Hand-written rather than guessed by shared-mime-info: WebKit refuses module scripts without a
// JavaScript type and media without the right one, and the guess differs between machines.
std::string_view content_type_for(std::string_view path);

}  // namespace shell
