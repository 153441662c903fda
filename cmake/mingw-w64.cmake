# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the posix thread
# model, which std::thread needs), and runs what it builds under Wine, so that
# ctest and gtest_discover_tests work as on a native build. Used by
# tools/ci/test-windows.sh with -DCLICKERINOS_STATE_ONLY=ON: no Qt for Windows here.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Libraries and headers come from the MinGW tree only, never from the build
# machine's /usr; programs (wine, the compilers) do come from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread linked in: each .exe runs without its DLLs
# beside it, under Wine as on a bare Windows.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Debian's wine64 package puts Wine outside PATH.
find_program(CLICKERINOS_WINE NAMES wine64 wine PATHS /usr/lib/wine)
find_program(CLICKERINOS_WINESERVER NAMES wineserver PATHS /usr/lib/wine)
if(CLICKERINOS_WINE)
  # A prefix of the build's own; no window, no debug chatter, and no offer to
  # install Mono or Gecko, which console programs never need. File names are
  # kept in UTF-8 whatever this machine's locale: in the C locale Wine can make
  # no file whose name is beyond ASCII.
  set(CLICKERINOS_WINE_ENV
      env -u DISPLAY -u WAYLAND_DISPLAY LC_ALL=C.UTF-8
      WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all
      WINEDLLOVERRIDES=mscoree,mshtml=)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CLICKERINOS_WINE_ENV} ${CLICKERINOS_WINE})
endif()
