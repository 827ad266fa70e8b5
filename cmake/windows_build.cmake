# The Windows build, included by the top-level CMakeLists.txt under the mingw-w64 toolchain: the
# platform layer, the whole back end and the shell's window-free library, with their tests, run
# under Wine. The third-party libraries are those scripts/windows_deps.sh builds.

# Windows 10 and later: the versions that the WebView2 runtime supports.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
# One self-contained executable each: no libstdc++, libgcc or winpthread DLL to carry along.
add_link_options(-static)

set(TL_WINDOWS_DEPS ${CMAKE_SOURCE_DIR}/build-windows-deps/windows_deps.cmake CACHE FILEPATH
  "What scripts/windows_deps.sh wrote: the Windows builds of the back end's libraries")
if(NOT EXISTS ${TL_WINDOWS_DEPS})
  message(FATAL_ERROR "${TL_WINDOWS_DEPS} is missing: run scripts/windows_deps.sh first")
endif()
include(${TL_WINDOWS_DEPS})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TL_WINDOWS_DEPS})

# tl_win_library(NAME PREFIX LIBRARIES... [SYSTEM libs...]): a static library of that prefix.
function(tl_win_library name prefix)
  cmake_parse_arguments(arg "" "" "SYSTEM;DEFINES" ${ARGN})
  add_library(${name} INTERFACE)
  target_include_directories(${name} SYSTEM INTERFACE ${prefix}/include)
  set(files)
  foreach(lib ${arg_UNPARSED_ARGUMENTS})
    if(NOT EXISTS ${prefix}/lib/lib${lib}.a)
      message(FATAL_ERROR "${prefix}/lib/lib${lib}.a is missing: run scripts/windows_deps.sh")
    endif()
    list(APPEND files ${prefix}/lib/lib${lib}.a)
  endforeach()
  target_link_libraries(${name} INTERFACE ${files} ${arg_SYSTEM})
  target_compile_definitions(${name} INTERFACE ${arg_DEFINES})
endfunction()
tl_win_library(tl_win_zlib ${TL_WIN_ZLIB_PREFIX} z)
tl_win_library(tl_win_zstd ${TL_WIN_ZSTD_PREFIX} zstd)
tl_win_library(tl_win_bzip2 ${TL_WIN_BZIP2_PREFIX} bz2)
tl_win_library(tl_win_brotli ${TL_WIN_BROTLI_PREFIX} brotlienc brotlidec brotlicommon)
tl_win_library(tl_win_isal ${TL_WIN_ISAL_PREFIX} isal)
tl_win_library(tl_win_icu ${TL_WIN_ICU_PREFIX} icuuc icudata DEFINES U_STATIC_IMPLEMENTATION)
tl_win_library(tl_win_curl ${TL_WIN_CURL_PREFIX} curl DEFINES CURL_STATICLIB
  SYSTEM tl_win_brotli tl_win_zstd tl_win_zlib ws2_32 crypt32 bcrypt secur32 advapi32 iphlpapi)

# nlohmann-json is headers only: Debian's, seen through a folder of its own so that nothing
# else of the Linux include tree is.
set(TL_JSON_INCLUDE ${CMAKE_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${TL_JSON_INCLUDE})
file(CREATE_LINK /usr/include/nlohmann ${TL_JSON_INCLUDE}/nlohmann SYMBOLIC)
add_library(tl_win_json INTERFACE)
target_include_directories(tl_win_json SYSTEM INTERFACE ${TL_JSON_INCLUDE})

add_library(tl_shell_api INTERFACE)
target_include_directories(tl_shell_api INTERFACE ${CMAKE_SOURCE_DIR}/shell/include)
target_link_libraries(tl_shell_api INTERFACE tl_win_json)

set(TL_OTHER_SYSTEM posix)
include(${CMAKE_SOURCE_DIR}/cmake/sources.cmake)

add_library(tl_platform STATIC ${TL_PLATFORM_SOURCES})
target_include_directories(tl_platform PUBLIC ${CMAKE_SOURCE_DIR})
# iphlpapi: who listens on a TCP port (port_owner_windows.cpp); crypt32: base64; bcrypt: random
# bytes (secret_windows.cpp); ntdll: entries opened relative to their folder (file_tree_windows.cpp).
target_link_libraries(tl_platform PUBLIC tl_shell_api iphlpapi PRIVATE crypt32 bcrypt ntdll)

add_library(tl_backend STATIC ${TL_BACKEND_SOURCES})
target_include_directories(tl_backend PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
target_link_libraries(tl_backend PUBLIC tl_platform tl_shell_api tl_win_curl tl_win_zlib tl_win_bzip2
  tl_win_zstd tl_win_isal tl_win_icu)

include(${CMAKE_SOURCE_DIR}/cmake/capability_list.cmake)

add_library(tl_shell_services STATIC ${TL_SHELL_SERVICES_SOURCES})
target_include_directories(tl_shell_services PUBLIC ${CMAKE_SOURCE_DIR}/shell/src)
target_link_libraries(tl_shell_services PUBLIC tl_shell_api tl_platform PRIVATE tl_win_curl)

# GoogleTest from Debian's sources (package googletest), built with this compiler.
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

enable_testing()
add_subdirectory(tests/windows)
