#!/bin/bash
# Builds the game for 64-bit Windows: clickerinos.exe, a stripped GUI program
# that needs no DLL beside it, with its icon, version information and manifest,
# cross-built with MinGW-w64 against a static Qt (tools/qt-windows.sh, built once
# per machine) in build-windows-game/, with _internal/ laid out beside it. The
# icon is drawn by packaging/drawicons.cpp built for this machine, in
# build-windows-host/. With --zip, also packs the two into
# clickerinos-windows.zip in the repository's folder, the download for players.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
install_packages "${build_packages[@]}" g++-mingw-w64-x86-64-posix zip
qt=$(bash tools/qt-windows.sh)
cmake -S . -B build-windows-host -G Ninja -DCMAKE_BUILD_TYPE=Release -DCLICKERINOS_TESTS=OFF \
    >/dev/null
cmake --build build-windows-host --target drawicons >/dev/null
cmake -S . -B build-windows-game -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
    -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s \
    -DCLICKERINOS_HOST_DRAWICONS="$PWD/build-windows-host/drawicons" \
    -DCLICKERINOS_TESTS=OFF -DCLICKERINOS_WERROR=ON >/dev/null
cmake --build build-windows-game
if [ "${1:-}" = --zip ]; then
    # The fresh save from the repository, never the one a build folder has played.
    stage=build-windows-game/zip
    rm -rf "$stage" clickerinos-windows.zip
    mkdir -p "$stage"
    cp build-windows-game/clickerinos.exe "$stage/"
    cp -r _internal "$stage/"
    (cd "$stage" && zip -q -r -X ../../clickerinos-windows.zip clickerinos.exe _internal)
    echo "clickerinos-windows.zip"
fi
