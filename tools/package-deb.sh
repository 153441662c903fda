#!/bin/bash
# Installs what the package needs to build, builds the game as it ships in build-deb/ and makes
# the Debian package there: build-deb/clickerinos_VERSION-1_ARCH.deb. Prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
install_packages "${build_packages[@]}" dpkg-dev file
# Debian's own build flags, hardening included, as Debian's packages are built with.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" -DCLICKERINOS_TESTS=OFF >/dev/null
cmake --build build-deb
rm -f build-deb/clickerinos_*.deb
(cd build-deb && cpack -G DEB >/dev/null)
ls "$PWD"/build-deb/clickerinos_*.deb
