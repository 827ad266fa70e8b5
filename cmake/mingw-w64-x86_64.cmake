# Cross build for 64-bit Windows with Debian's mingw-w64 compilers, the POSIX-threads flavour
# (its libstdc++ has std::thread and std::mutex). Use:
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TL_MINGW_TRIPLET}-windres)

# Libraries and headers only from the mingw tree, programs only from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
