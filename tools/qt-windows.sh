#!/bin/bash
# Builds Qt for 64-bit Windows (MinGW-w64, posix threads), static, with only
# what the game uses, from Debian's own source package of the Qt that the
# build machine runs (its host tools do the moc, rcc and uic work), and prints
# the folder it is installed in. The build is kept in a cache outside the
# clone, one folder per Qt version and build options, so that only
# the first run on a machine pays for it (from 15 minutes to well over an hour
# on 2 cores).
#
#   bash tools/qt-windows.sh            prints the Qt folder, building it if need be
#
# Environment: CLICKERINOS_CACHE (default ${XDG_CACHE_HOME:-~/.cache}/clickerinos),
# CLICKERINOS_JOBS (default: as many as the machine has processors).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/tools/deps.sh"
install_packages qt6-base-dev qt6-base-dev-tools cmake ninja-build dpkg-dev \
    g++-mingw-w64-x86-64-posix >&2

cache=${CLICKERINOS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/clickerinos}
jobs=${CLICKERINOS_JOBS:-$(nproc)}
mkdir -p "$cache"

# The source package of the Qt the host tools come from: the same version.
debversion=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
qtversion=${debversion%%+*}
qtversion=${qtversion#*:}

# Only the modules the game links (Core, Gui, Widgets), with the Windows
# platform plugin and PNG; the third-party libraries from Qt's own tree, so
# that the program needs no DLL beside it. The tablet header is not in
# Debian's source package, so tablet events are off. OpenGL goes with -no-opengl,
# which turns dynamic OpenGL off with it: -no-feature-opengl alone leaves that
# on, and the Windows platform plugin then fails to build. Without Direct2D,
# Qt 6.4 leaves the DirectWrite font database out of Gui while the platform
# plugin still calls it whenever DirectWrite 3 is on: that goes off too, and
# the plugin reads fonts through GDI.
configure_options=(
    -release -static -nomake examples -nomake tests
    -xplatform win32-g++ -qt-host-path /usr
    -no-opengl -no-dbus -no-icu -no-libjpeg -no-feature-vulkan
    -no-feature-direct2d -no-feature-directwrite3
    -no-feature-network -no-feature-sql -no-feature-printsupport -no-feature-testlib
    -no-feature-concurrent -no-feature-xml -no-feature-tabletevent
    -no-zstd -qt-zlib -qt-libpng -qt-pcre -qt-freetype -qt-harfbuzz -no-fontconfig
)
cmake_options=(
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=x86_64
    -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix
    -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix
    -DCMAKE_RC_COMPILER=x86_64-w64-mingw32-windres
    -DCMAKE_FIND_ROOT_PATH=/usr/x86_64-w64-mingw32
    -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
    -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake
)

# The cache key: anything that changes what is built (the source package's
# version covers Debian's patches).
key=$( {
    echo "$debversion"
    x86_64-w64-mingw32-g++-posix --version | head -n 1
    printf '%s\n' "${configure_options[@]}" "${cmake_options[@]}"
} | sha256sum | cut -c 1-16)
prefix=$cache/qt-$qtversion-mingw64-$key
log() { echo "qt-windows: $*" >&2; }

# Debian's source package, fetched with apt through a private sources list,
# lists and cache: the machine's own apt sources turned into source entries,
# and the machine's apt configuration left as it was.
srcroot=$cache/src/qt6-base-$debversion
if [ ! -f "$srcroot/.complete" ]; then
    rm -rf "$srcroot"
    apt=$cache/apt
    rm -rf "$apt"
    mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial" "$srcroot"
    eval "$(apt-config shell sourcelist Dir::Etc::sourcelist/f sourceparts Dir::Etc::sourceparts/d)"
    # One-line entries: "deb [options] uri suite components" becomes "deb-src ...".
    for list in "$sourcelist" "$sourceparts"/*.list; do
        [ -f "$list" ] || continue
        sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$list"
    done >"$apt/sources.list"
    # deb822 entries: each stanza whose types hold "deb" gets "deb-src" instead.
    for sources in "$sourceparts"/*.sources; do
        [ -f "$sources" ] || continue
        awk 'tolower($1) == "types:" {
                 $0 = ($0 ~ /[[:space:]]deb([[:space:]]|$)/) ? "Types: deb-src" : "Types: none"
             }
             { print }' "$sources" >"$apt/sources.list.d/$(basename "$sources")"
    done
    aptopts=(-o Dir::Etc::sourcelist="$apt/sources.list"
             -o Dir::Etc::sourceparts="$apt/sources.list.d"
             -o Dir::State::lists="$apt/lists" -o Dir::Cache="$apt/cache"
             -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
             -o APT::Sandbox::User=root)
    [ "$(id -u)" -eq 0 ] || aptopts[${#aptopts[@]} - 1]=APT::Sandbox::User=$(id -un)
    log "fetching the source package qt6-base $debversion"
    apt-get "${aptopts[@]}" -qq update >&2
    (cd "$srcroot" && apt-get "${aptopts[@]}" -qq source "qt6-base=$debversion" >&2)
    touch "$srcroot/.complete"
fi
src=$(find "$srcroot" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)

# The source stays beside the Qt it made: the Windows build reads the notices of the libraries
# inside Qt from it (and fetches it again above if it went).
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi
log "building Qt $qtversion for Windows into $prefix (once per machine)"
start=$(date +%s)

# A build left unfinished (stopped, or failed on a busy machine) goes on where
# it stopped: its folder is keyed like the result.
build=$cache/build-$key
if [ ! -f "$build/build.ninja" ]; then
    rm -rf "$build" "$prefix"
    mkdir -p "$build"
    log "configuring (log in $build/configure.log)"
    (cd "$build" && nice -n 10 "$src/configure" -prefix "$prefix" "${configure_options[@]}" \
        -- -G Ninja "${cmake_options[@]}") >"$build/configure.log" 2>&1 ||
        { tail -n 40 "$build/configure.log" >&2; rm -f "$build/build.ninja"; exit 1; }
fi
log "building with $jobs jobs (log in $build/build.log)"
nice -n 10 cmake --build "$build" --parallel "$jobs" >>"$build/build.log" 2>&1 ||
    { grep -A 20 -m 3 '^FAILED:' "$build/build.log" >&2 || tail -n 40 "$build/build.log" >&2; exit 1; }
cmake --install "$build" >"$build/install.log" 2>&1 ||
    { tail -n 40 "$build/install.log" >&2; exit 1; }
rm -rf "$build"
touch "$prefix/.complete"
log "Qt built in $(($(date +%s) - start)) s"
echo "$prefix"
