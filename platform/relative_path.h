#pragma once
// Whether a relative path text stays inside whatever folder it is joined to. The Windows rules
// (drives, streams, device names, trailing dots) stay pure functions so they are tested
// everywhere.

#include <string_view>

#include "platform/paths.h"

namespace platform {

// `rel` uses "/" as its separator and does not start with one. It stays inside when no part is
// "..", it carries no drive designator (a letter and a colon at its start, refused on every
// platform since the paths come from Windows tools) and no NUL byte. With the Windows style a
// part may also not hold a backslash or be refused by windows_hostile_component.
bool stays_inside(std::string_view rel, PathStyle style = native_style);

// One component of a path that Windows would not take as the name it shows: one holding a
// colon (a drive or an alternate data stream), one ending with a dot or a space other than "."
// and ".." (Windows drops trailing dots and spaces, so "x." is "x" and ".. " is ".."), or a
// device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9, LPT0-9, COM and LPT with a
// superscript ¹, ² or ³; any case, with or without an extension).
bool windows_hostile_component(std::string_view part);

}  // namespace platform
