#!/bin/bash
# Installs what the game needs, builds it in build/ and starts it there.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib/deps.sh
install_packages "${build_packages[@]}" qt6-qpa-plugins
cmake -S . -B build -G Ninja -DCLICKERINOS_TESTS=OFF >/dev/null
cmake --build build
cd build
exec ./clickerinos
