# The Windows build, included by the top-level CMakeLists.txt under the mingw-w64 toolchain:
# the platform layer, the back-end pieces that need no third-party library, and their tests,
# run under Wine.

# Windows 10 and later: the versions that the WebView2 runtime supports.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
# One self-contained executable each: no libstdc++, libgcc or winpthread DLL to carry along.
add_link_options(-static)

add_library(tl_shell_api INTERFACE)
target_include_directories(tl_shell_api INTERFACE ${CMAKE_SOURCE_DIR}/shell/include)

file(GLOB TL_PLATFORM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/*.cpp)
list(FILTER TL_PLATFORM_SOURCES EXCLUDE REGEX "_posix\\.cpp$")
add_library(tl_platform STATIC ${TL_PLATFORM_SOURCES})
target_include_directories(tl_platform PUBLIC ${CMAKE_SOURCE_DIR})
# iphlpapi: who listens on a TCP port (port_owner_windows.cpp).
target_link_libraries(tl_platform PUBLIC tl_shell_api iphlpapi)

# The rest of the back end needs libcurl, libzstd, libbz2, ICU, ISA-L or nlohmann-json, of which
# Debian ships no mingw build.
add_library(tl_backend_pure STATIC
  ${CMAKE_SOURCE_DIR}/src/launcher/output/write_behind.cpp
  ${CMAKE_SOURCE_DIR}/src/launcher/process/process_state.cpp
  ${CMAKE_SOURCE_DIR}/src/launcher/process/state_paths.cpp
  ${CMAKE_SOURCE_DIR}/src/launcher/text/encoding_labels.cpp
  ${CMAKE_SOURCE_DIR}/src/launcher/text/json_cursor.cpp
  ${CMAKE_SOURCE_DIR}/src/launcher/text/utf8.cpp
  ${CMAKE_SOURCE_DIR}/src/launcher/update/update_list_parse.cpp
  ${CMAKE_SOURCE_DIR}/src/lib/archive/entry_path.cpp
  ${CMAKE_SOURCE_DIR}/src/lib/archive/zip/buffered_reader.cpp
  ${CMAKE_SOURCE_DIR}/src/lib/archive/zip/cp437.cpp)
target_include_directories(tl_backend_pure PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
target_link_libraries(tl_backend_pure PUBLIC tl_platform)

# GoogleTest from Debian's sources (package googletest), built with this compiler.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

enable_testing()
add_subdirectory(tests/windows)
