# nlohmann json, for a native build and for the Windows cross build alike.
if(CMAKE_CROSSCOMPILING)
  # json is header-only, so the build machine's copy serves. Its package would
  # put all of /usr/include on the path, hiding the target's C library behind
  # the build machine's: give the compiler a folder holding only nlohmann/.
  set(CLICKERINOS_JSON_HEADERS /usr/include/nlohmann CACHE PATH
      "The nlohmann json headers (the folder holding json.hpp)")
  if(NOT EXISTS ${CLICKERINOS_JSON_HEADERS}/json.hpp)
    message(FATAL_ERROR "No json.hpp in ${CLICKERINOS_JSON_HEADERS}: install nlohmann-json3-dev")
  endif()
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/jsonheaders)
  file(CREATE_LINK ${CLICKERINOS_JSON_HEADERS} ${CMAKE_BINARY_DIR}/jsonheaders/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE
                             ${CMAKE_BINARY_DIR}/jsonheaders)
else()
  find_package(nlohmann_json 3.10 REQUIRED)
endif()
