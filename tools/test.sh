#!/bin/bash
# Installs what the tests need, builds everything with warnings as errors and
# runs every test: unit, widget (offscreen) and end to end (Xvfb and openbox),
# then on Wayland desktops, on Debian 13 and, last, under Wine.
# On a machine without Qt for Windows yet, that is built beside the Linux
# tests, at a lower priority, and the Windows tests wait for it.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
install_packages "${build_packages[@]}" "${test_packages[@]}" ccache
. tools/ccache.sh

# Qt for Windows: what it needs installed and its source fetched first (apt takes one at a time),
# then its build in the background, in a process group of its own, ended if this run ends first
# (the build goes on where it stopped next time). tools/qt-windows.sh returns at once when it is
# built already.
bash tools/qt-windows.sh --source >/dev/null
mkdir -p build-test
setsid bash tools/qt-windows.sh >/dev/null 2>build-test/qt-windows.log &
qtbuild=$!
trap 'kill -- -$qtbuild 2>/dev/null || true' EXIT

cmake -S . -B build-test -G Ninja -DCLICKERINOS_WERROR=ON >/dev/null
cmake --build build-test
# The Windows game's tests, which tools/test-windows.sh adds to this tree, run there, and the
# desktops' in tools/test-desktops.sh.
(cd build-test && ctest --output-on-failure -j2 --timeout 300 -LE 'wine|desktops')
bash tools/test-sanitize.sh  # unit and widget tests under ASan and UBSan, then 60 s of fuzzing
bash tools/test-package.sh  # the Debian package: built, installed, played, removed
bash tools/test-desktops.sh  # the game under mutter and KWin, nested, through XWayland
bash tools/test-debian13.sh  # the Linux build, its tests and the package again on Debian 13
# The background build's log: what it said, and why it stopped if it did (tools/qt-windows.sh,
# run again by the Windows build, goes on from there, or says why it cannot).
wait "$qtbuild" || true
trap - EXIT
cat build-test/qt-windows.log >&2
bash tools/test-windows.sh  # state/ and the whole game built for Windows, played under Wine
