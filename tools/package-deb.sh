#!/bin/bash
# Installs what the package needs to build, builds the game as it ships, with Debian's own build
# flags, and makes the Debian package from it: BUILD/clickerinos_VERSION-1_ARCH.deb. Prints its
# path.
#
#   bash tools/package-deb.sh                    in build-deb/, the game alone
#   bash tools/package-deb.sh BUILD [ARGS]       in the tree BUILD, configured as below (so the
#                                                tests in it too): the test command packs the
#                                                very tree it built and tested
#   bash tools/package-deb.sh --configure BUILD [ARGS]
#                                                only configures BUILD so, with CMake's ARGS
set -euo pipefail
cd "$(dirname "$0")/.."
configure_only=0
if [ "${1:-}" = --configure ]; then
    configure_only=1
    shift
    [ $# -gt 0 ] || { echo "usage: $0 --configure BUILD [CMAKE-ARGS]" >&2; exit 2; }
fi
build=${1:-build-deb}
args=("${@:2}")
[ $# -gt 0 ] || args=(-DCLICKERINOS_TESTS=OFF)
. tools/lib/deps.sh
install_packages "${build_packages[@]}" dpkg-dev file
# The same package from the same commit, whoever makes it: its folders and files with the modes
# that Debian's own builds give them (dpkg-buildpackage sets this umask too), whatever the
# builder's umask, and every member dated SOURCE_DATE_EPOCH, which CPack reads (by default the
# time of HEAD's commit; in a tree without its history, such as the one the Debian 13 test copies,
# now: a date of 1970 is refused by lintian). Debian's build flags map the clone's folder out of
# what is compiled.
umask 022
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
fi
export SOURCE_DATE_EPOCH
# Debian's own build flags, hardening included, as Debian's packages are built with. The tests
# in the tree are built unoptimised, without the fortified C library functions (tests/).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" "${args[@]}" >/dev/null
[ "$configure_only" = 0 ] || exit 0
cmake --build "$build"
rm -f "$build"/clickerinos_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$(realpath "$build")"/clickerinos_*.deb
