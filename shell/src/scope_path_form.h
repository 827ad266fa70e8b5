#pragma once
// The Windows spellings of a path that the file-system scope refuses whatever they name: each
// one reaches a file by another name than the one matched (a device or verbatim prefix, a share,
// a drive's working folder, an 8.3 short name, an alternate data stream, trailing dots and
// spaces, a device name), so matching the text would not match the file. A pure rule, tested on
// every platform; the scope applies it where paths are Windows paths.

#include <string_view>

namespace shell::scope {

// Whether the Windows path text is in one of those forms: a \\?\, \\.\ or \??\ prefix (either
// separator), a share (\\server\share), a drive without its root ("C:x"), or a component that
// Windows writes under another name (platform::windows_hostile_component) or that is an 8.3
// short name ("~" and digits, as in PROGRA~1 or SSH~1, which may stand for a dot-name the
// patterns keep out).
bool windows_form_refused(std::string_view path);

}  // namespace shell::scope
