#!/bin/bash
# Installs what the tests need, builds everything with warnings as errors and
# runs every test: unit, widget (offscreen) and end to end (Xvfb and openbox).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
install_packages "${build_packages[@]}" qt6-qpa-plugins libgtest-dev \
    xvfb openbox xdotool x11-utils x11-xserver-utils imagemagick strace
cmake -S . -B build-test -G Ninja -DCLICKERINOS_WERROR=ON >/dev/null
cmake --build build-test
cd build-test
ctest --output-on-failure -j2 --timeout 300
bash ../tools/test-sanitize.sh  # unit and widget tests under ASan and UBSan, then 60 s of fuzzing
bash ../tools/test-windows.sh  # state/ and the whole game built for Windows, played under Wine
bash ../tools/test-package.sh  # the Debian package: built, installed, played, removed
