#pragma once
// Whether the tests run under Wine, which lacks a few things of Windows (symbolic links,
// elevation); never so elsewhere. A test that needs one of them skips under Wine only.

#ifdef _WIN32
#include "win_test_support.h"
#endif

namespace tltest {

inline bool under_wine() {
#ifdef _WIN32
    return wintest::under_wine();
#else
    return false;
#endif
}

}  // namespace tltest
