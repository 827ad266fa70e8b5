#pragma once
// What the dialog group's chooser answers for the names the player picked. Kept apart from the
// GTK dialog so that the answer's rules run without a window.

#include <string>
#include <vector>

#include "services/service_call.h"

namespace shell::services {

// `names` are the chooser's file names as the system gives them: bytes, which on Linux need not
// be UTF-8. Cancelled (`accepted` false) or nothing picked: null. Otherwise the first name, or
// with `multiple` every name in a list. A name that is not UTF-8 is refused with an error that
// shows it with U+FFFD: the page would keep that text as a folder and name another one with it.
Answer chooser_answer(bool accepted, const std::vector<std::string>& names, bool multiple);

}  // namespace shell::services
