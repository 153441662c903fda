#!/bin/bash
# Installs what the tests need, builds everything with warnings as errors and
# runs every test: unit, widget (offscreen) and end to end (Xvfb and openbox),
# then the same under Wine, on Wayland desktops and on Debian 13.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
install_packages "${build_packages[@]}" "${test_packages[@]}"
cmake -S . -B build-test -G Ninja -DCLICKERINOS_WERROR=ON >/dev/null
cmake --build build-test
cd build-test
ctest --output-on-failure -j2 --timeout 300 -LE desktops
bash ../tools/test-sanitize.sh  # unit and widget tests under ASan and UBSan, then 60 s of fuzzing
bash ../tools/test-windows.sh  # state/ and the whole game built for Windows, played under Wine
bash ../tools/test-package.sh  # the Debian package: built, installed, played, removed
bash ../tools/test-desktops.sh  # the game under mutter and KWin, nested, through XWayland
bash ../tools/test-debian13.sh  # the Linux build, its tests and the package again on Debian 13
