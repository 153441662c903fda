# state/ and its unit tests alone, without Qt: the Windows cross build
# (cmake/mingw-w64.cmake, run by tools/ci/test-windows.sh) of the rules and the save file.

include(${CMAKE_CURRENT_LIST_DIR}/json.cmake)

add_subdirectory(state)

if(CLICKERINOS_TESTS)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    # The first start of Wine in a new prefix takes several seconds: do it once,
    # before the tests are listed at build time and run in parallel.
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/wineboot.stamp
      COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
      COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/wineboot.stamp
      COMMENT "Preparing the Wine prefix")
    add_custom_target(wineprefix DEPENDS ${CMAKE_BINARY_DIR}/wineboot.stamp)

    # A program that finds no Wine server running starts one, with Wine's own
    # services, for seconds; a server and services kept up across the tests
    # make each start take milliseconds. They must not hold ctest's output
    # pipes, or ctest waits for them. Only a speed-up: never a failure.
    if(CLICKERINOS_WINESERVER)
      add_test(NAME wineserver.up
               COMMAND ${CLICKERINOS_WINE_ENV} sh -c
                       "exec >/dev/null 2>&1 </dev/null; \"$0\" -p; \"$1\" wineboot; exit 0"
                       ${CLICKERINOS_WINESERVER} ${CLICKERINOS_WINE})
      add_test(NAME wineserver.down
               COMMAND ${CLICKERINOS_WINE_ENV} sh -c "\"$0\" -k; exit 0" ${CLICKERINOS_WINESERVER})
      set_tests_properties(wineserver.up PROPERTIES FIXTURES_SETUP wine)
      set_tests_properties(wineserver.down PROPERTIES FIXTURES_CLEANUP wine)
    endif()
  endif()
  enable_testing()
  add_subdirectory(tests)
endif()
