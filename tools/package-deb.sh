#!/bin/bash
# Installs what the package needs to build, builds the game as it ships in build-deb/ and makes
# the Debian package there: build-deb/clickerinos_VERSION-1_ARCH.deb. Prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
install_packages "${build_packages[@]}" dpkg-dev file
cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DCLICKERINOS_TESTS=OFF >/dev/null
cmake --build build-deb
rm -f build-deb/clickerinos_*.deb
(cd build-deb && cpack -G DEB >/dev/null)
ls "$PWD"/build-deb/clickerinos_*.deb
