#!/bin/bash
# Cross-builds state/ and its unit tests for 64-bit Windows with MinGW-w64,
# warnings as errors, in build-windows/, and runs the tests under Wine through
# ctest. Qt for Windows is not packaged here: the widgets are not built.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
install_packages cmake ninja-build nlohmann-json3-dev googletest \
    g++-mingw-w64-x86-64-posix wine64
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCLICKERINOS_STATE_ONLY=ON -DCLICKERINOS_WERROR=ON >/dev/null
cmake --build build-windows
cd build-windows
ctest --output-on-failure -j2 --timeout 300
