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
// part may also not hold a colon (a drive or a data stream), be only dots and spaces other
// than "." (Windows drops trailing dots and spaces, so ".. " is ".."), or name a device
// (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an extension).
bool stays_inside(std::string_view rel, PathStyle style = native_style);

}  // namespace platform
