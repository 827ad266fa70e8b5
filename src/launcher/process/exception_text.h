#pragma once
// The text of an exception caught at an operation's edge (a libcurl callback, a command, the
// writing thread), so that running out of memory or threads becomes an error answer.

#include <exception>
#include <string>

namespace tl {

// "memória insuficiente" for an allocation failure, the exception's own text otherwise.
std::string exception_text(const std::exception_ptr& caught);

}  // namespace tl
