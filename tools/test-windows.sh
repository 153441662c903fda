#!/bin/bash
# The Windows tests, all under Wine:
# 1. state/ and its unit tests cross-built for 64-bit Windows with MinGW-w64,
#    warnings as errors, in build-windows/, run through ctest;
# 2. the whole game built for Windows (tools/build-windows.sh, with Qt for
#    Windows built once per machine) and packed as clickerinos-windows.zip;
# 3. the end-to-end tests that apply to Windows, played against that .exe on
#    Xvfb with openbox: built for this machine in build-wine/ (ctest -L wine).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
install_packages "${build_packages[@]}" googletest libgtest-dev \
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 zip unzip icoutils \
    libxml2-utils xvfb openbox xdotool x11-utils x11-xserver-utils imagemagick
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCLICKERINOS_STATE_ONLY=ON -DCLICKERINOS_WERROR=ON >/dev/null
cmake --build build-windows
(cd build-windows && ctest --output-on-failure -j2 --timeout 300)

bash tools/build-windows.sh --zip
# What a player unzips: the program and _internal/ with the fresh save, no more.
diff <(unzip -Z1 clickerinos-windows.zip | sort) \
    <({ echo clickerinos.exe; echo _internal/; find _internal -type f; } | sort) ||
    { echo "clickerinos-windows.zip: unexpected contents" >&2; exit 1; }
unzip -p clickerinos-windows.zip _internal/internalorgans.json | cmp - _internal/internalorgans.json ||
    { echo "clickerinos-windows.zip: the save is not the fresh one" >&2; exit 1; }

cmake -S . -B build-wine -G Ninja -DCLICKERINOS_WERROR=ON \
    -DCLICKERINOS_WINDOWS_GAME="$PWD/build-windows-game/clickerinos.exe" >/dev/null
cmake --build build-wine --target test_wine_game
cd build-wine
ctest --output-on-failure -L wine --timeout 600
