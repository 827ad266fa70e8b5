#pragma once
// The bridge's page side: a script injected at document start into the top frame of the page's
// own documents only, that defines window.__TESSALY_IPC__ (invoke, listen, emit) and carries
// this start's key.

#include <string>
#include <string_view>

namespace shell {

inline constexpr std::string_view bridge_channel = "tessaly";  // window.webkit.messageHandlers.<name>

// A fresh key from the system's CSPRNG: 32 bytes as 64 lower-case hex digits.
std::string new_bridge_key();

// Where the page's console lines go when the shell writes them out (development and automation
// runs): each message is "<level> <text>", the level one of log, info, warn, error, debug.
inline constexpr std::string_view console_channel = "tessaly_console";

// `file_base` starts every file URL that convertFileSrc gives (the encoded path follows);
// `hidden` (hex digits, or empty) is replaced by an ellipsis in every console line of the page;
// with `forward_console` every console line, and every error the page leaves uncaught, is posted
// to console_channel as well.
std::string bridge_script(std::string_view key, std::string_view file_base, std::string_view hidden,
                          bool forward_console);

}  // namespace shell
