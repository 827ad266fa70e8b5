# The source lists that the Linux and the Windows builds share: the platform layer (its other
# system's side left out), the back end and the GTK-free part of the shell.

# TL_OTHER_SYSTEM: the suffix of the platform files that are not this system's.
file(GLOB TL_PLATFORM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/*.cpp)
list(FILTER TL_PLATFORM_SOURCES EXCLUDE REGEX "_${TL_OTHER_SYSTEM}\\.cpp$")

# The back end: every command body, without the shell or main(). One folder per concern
# (docs/ARCHITECTURE.md); a new folder is added here.
set(TL_BACKEND_FOLDERS
  src/lib/app src/lib/archive src/lib/archive/zip
  src/launcher/download src/launcher/game src/launcher/output src/launcher/process
  src/launcher/text src/launcher/update)
set(TL_BACKEND_SOURCES)
foreach(folder ${TL_BACKEND_FOLDERS})
  file(GLOB folder_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  list(APPEND TL_BACKEND_SOURCES ${folder_sources})
endforeach()
list(REMOVE_ITEM TL_BACKEND_SOURCES ${CMAKE_SOURCE_DIR}/src/lib/app/main.cpp)

# The GTK-free part of the shell: the capability check, scope matching and the fs, http, path
# and app service groups. Built on its own so it is tested without a window; tl_shell links it
# (and leaves these sources out of its own glob).
file(GLOB TL_SHELL_SERVICES_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/shell/src/capabilities*.cpp ${CMAKE_SOURCE_DIR}/shell/src/scope*.cpp
  ${CMAKE_SOURCE_DIR}/shell/src/task_pool.cpp ${CMAKE_SOURCE_DIR}/shell/src/services/*.cpp)
