#pragma once
// The unit tests make their links with std::filesystem, which under mingw-w64 makes none
// ("Function not implemented"). On Windows their link cases skip; tests/windows has that
// system's own, made with CreateSymbolicLinkW where the system allows it.

#include <gtest/gtest.h>

namespace tltest {

#ifdef _WIN32
inline constexpr bool std_symlinks = false;
#else
inline constexpr bool std_symlinks = true;
#endif

}  // namespace tltest

#define REQUIRE_STD_SYMLINKS()    \
    if (!tltest::std_symlinks)    \
    GTEST_SKIP() << "std::filesystem makes no symbolic links under mingw-w64 (tests/windows has the link cases)"
