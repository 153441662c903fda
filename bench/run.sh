#!/bin/bash
# Builds the game as it ships and the benchmarks in build-bench/, runs them on
# Xvfb with openbox and prints one table. Never part of the tests. The argument
# is the number of start-up rounds (5 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
install_packages "${build_packages[@]}" qt6-qpa-plugins libx11-dev libxtst-dev \
    xvfb openbox x11-utils x11-xserver-utils imagemagick
cmake -S . -B build-bench -G Ninja -DCLICKERINOS_BENCH=ON -DCLICKERINOS_TESTS=OFF >/dev/null
cmake --build build-bench
build-bench/bench/benchrun "${1:-5}"
