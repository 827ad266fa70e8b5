# The one build setting shared by the front end and the capability list: the update base URL.
# Both read config/build_settings.json, so they can never differ.
file(READ ${CMAKE_SOURCE_DIR}/config/build_settings.json TL_BUILD_SETTINGS)
string(JSON TL_UPDATE_BASE GET "${TL_BUILD_SETTINGS}" updateBase)
string(JSON TL_LEGACY_HOST GET "${TL_BUILD_SETTINGS}" legacyHost)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/config/build_settings.json)

# The compiled-in capability list. Its HTTP scope admits the host (with port) of the update base.
string(REGEX MATCH "^[A-Za-z][A-Za-z0-9+.-]*://([^/?#]+)" TL_UPDATE_URL_HEAD "${TL_UPDATE_BASE}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "config/build_settings.json: updateBase has no host: ${TL_UPDATE_BASE}")
endif()
set(TL_UPDATE_HOST "${CMAKE_MATCH_1}")
add_library(tl_capability_list STATIC ${CMAKE_SOURCE_DIR}/config/capabilities.cpp)
target_include_directories(tl_capability_list PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_definitions(tl_capability_list PRIVATE TL_UPDATE_HOST="${TL_UPDATE_HOST}")
target_link_libraries(tl_capability_list PUBLIC tl_shell_api)
