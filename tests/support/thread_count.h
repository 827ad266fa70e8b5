#pragma once
// How many threads the test program runs right now.

#include <cstddef>

namespace tltest {

std::size_t thread_count();

}  // namespace tltest
