#!/bin/bash
# Builds Qt for 64-bit Windows (MinGW-w64, posix threads), static, with only
# what the game uses, from Debian's own source package of the Qt that the
# build machine runs (its host tools do the moc, rcc and uic work, so the two
# must be the same version), with the game's few changes to it
# (patches/qt-windows/), and prints the folder it is installed in. The source is
# checked against the checksum known for its version below, so that two
# machines build the same Qt. The build is kept in a cache outside the
# clone, one folder for each thing that shapes it, so that only the first run
# on a machine pays for it (most of a new machine's test run, beside the Linux
# tests; docs/windows.md has its figures).
#
#   bash tools/lib/qt-windows.sh            prints the Qt folder, building it if need be
#   bash tools/lib/qt-windows.sh --source   prints the Qt source folder it builds from
#   bash tools/lib/qt-windows.sh --install  only installs the Debian packages it needs
#   bash tools/lib/qt-windows.sh --describe prints all that shapes the Qt it builds (its cache key's
#                                           text, which tools/release.sh records), then the key
#
# Environment: CLICKERINOS_CACHE (default ${XDG_CACHE_HOME:-~/.cache}/clickerinos), or
# CLICKERINOS_QT_CACHE for Qt alone (tools/release.sh --verify builds Qt again in a cache of its
# own, beside the machine's Debian 13 chroot),
# CLICKERINOS_JOBS (default: as many as the machine has processors).
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
log() { echo "qt-windows: $*" >&2; }
fail() {
    log "$*"
    exit 1
}
case ${1:-} in
'' | --source | --install | --describe) ;;
*)
    echo "usage: $0 [--source | --install | --describe]" >&2
    exit 2
    ;;
esac
. "$repo/tools/lib/deps.sh"
install_packages qt6-base-dev qt6-base-dev-tools cmake ninja-build dpkg-dev apt patch \
    g++-mingw-w64-x86-64-posix >&2
for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-gcc-posix \
    x86_64-w64-mingw32-windres apt-get dpkg-source cmake ninja flock patch; do
    command -v "$tool" >/dev/null || fail "no $tool on PATH (its package did not install it)"
done
[ "${1:-}" != --install ] || exit 0

cache=${CLICKERINOS_QT_CACHE:-${CLICKERINOS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/clickerinos}}
jobs=${CLICKERINOS_JOBS:-$(nproc)}
mkdir -p "$cache" || fail "cannot make the cache folder $cache (set CLICKERINOS_CACHE)"
# One fetch of the source and one build of each Qt at a time on a machine: another run (tools/
# test.sh starts one early, beside the Linux tests) is waited for, and what it made is used.
lock() {
    exec 9>"$cache/$1.lock"
    flock -n 9 || { log "waiting for another run of tools/lib/qt-windows.sh ($2)"; flock 9; }
}
# Qt is built as it is, not through the game's compiler cache (tools/lib/ccache.sh).
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER

# The Qt source packages known, by source version, with the SHA-256 of their .dsc, which holds
# the checksums of the tarballs: dpkg-source checks those as it unpacks. The version is the one
# the host tools come from, which Debian's security and point releases move: docs/windows.md
# ("Moving Qt for Windows to another version") says how to add a line here.
known_sources=(
    "6.4.2+dfsg-10 1b4b5c8610a553d4211fa81e268b1a3b0a6339ae5444fdb7e60d7616da651970" # Debian 12
    # Debian 13, as its archive has it; the Windows build against Qt 6.8 is not tried yet.
    "6.8.2+dfsg-9+deb13u2 fd3d4e1ad5bb96dbdaf212f9edabf4dfc08b4f39b321e9325e9b5ab83826f1f8"
)
# The source version, not the binary's: a rebuild of the same source (a binNMU, +bN) has a
# version of its own that no source package has.
debversion=$(dpkg-query -W -f='${source:Version}' qt6-base-dev-tools)
dsc_sha256=
for known in "${known_sources[@]}"; do
    [ "${known%% *}" = "$debversion" ] && dsc_sha256=${known#* }
done
qtversion=${debversion%%+*}
qtversion=${qtversion#*:}

# Debian's source package, fetched with apt through a private sources list, lists and cache:
# source entries for the Debian archives among the machine's own apt sources (one-line and
# deb822 alike, as apt reads them, by the Origin their Release file gives; other repositories
# are left out, as one that cannot be reached would stop the fetch), and the machine's apt
# configuration left as it was.
debian_sources() {
    apt=$cache/apt
    rm -rf "$apt"
    mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
    : >"$apt/sources.list"
    local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    apt-get indextargets --format '$(ORIGIN)|$(REPO_URI)|$(RELEASE)|$(COMPONENT)' 'Target-Of: deb' |
        awk -F '|' -v keyring="$keyring" '
            ($1 == "Debian" || $1 == "Debian Backports") && !seen[$2 "|" $3 "|" $4]++ {
                printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n", $2, $3, $4
                if (system("test -f " keyring) == 0) printf "Signed-By: %s\n", keyring
                print ""
            }' >"$apt/sources.list.d/debian.sources"
    [ -s "$apt/sources.list.d/debian.sources" ] ||
        fail "none of apt's sources is a Debian archive whose index apt has read: Qt's source" \
            "comes from Debian's archive (add it, or run apt-get update)"
    aptopts=(-o Dir::Etc::sourcelist="$apt/sources.list"
             -o Dir::Etc::sourceparts="$apt/sources.list.d"
             -o Dir::State::lists="$apt/lists" -o Dir::Cache="$apt/cache"
             -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
             -o APT::Sandbox::User=root)
    [ "$(id -u)" -eq 0 ] || aptopts[${#aptopts[@]} - 1]=APT::Sandbox::User=$(id -un)
    apt-get "${aptopts[@]}" -qq update >&2 ||
        fail "apt-get update failed on Debian's source entries ($apt/sources.list.d)"
}

lock source "fetching Qt's source"
# A version not in the table: what Debian's archive lists for it (apt checks that list's
# signature), for whoever adds it.
if [ -z "$dsc_sha256" ]; then
    debian_sources
    listed=$(apt-get "${aptopts[@]}" -qq source --print-uris "qt6-base=$debversion" 2>/dev/null |
        sed -n "s/^'[^']*\.dsc' .* SHA256:\([0-9a-f]*\)$/\1/p")
    found="Debian's archive lists no qt6-base $debversion"
    [ -z "$listed" ] || found="Debian's archive lists its .dsc with SHA-256 $listed"
    fail "no checksum known for qt6-base $debversion, the source of this machine's Qt tools;" \
        "$found: if that is the Qt to build, add \"$debversion ${listed:-SHA-256}\" to" \
        "known_sources in tools/lib/qt-windows.sh"
fi
srcroot=$cache/src/qt6-base-$debversion
dsc=$srcroot/qt6-base_${debversion#*:}.dsc
if ! [ -f "$srcroot/.complete" ] || ! sha256sum -c --status <<<"$dsc_sha256  $dsc" 2>/dev/null; then
    rm -rf "$srcroot"
    mkdir -p "$srcroot"
    log "fetching the source package qt6-base $debversion"
    debian_sources
    (cd "$srcroot" && apt-get "${aptopts[@]}" -qq source --download-only "qt6-base=$debversion" >&2) ||
        fail "Debian's archive has no qt6-base $debversion (any more): upgrade this machine's Qt" \
            "(apt-get install --only-upgrade qt6-base-dev-tools) and add its version (docs/windows.md says how)"
    sha256sum -c --status <<<"$dsc_sha256  $dsc" ||
        fail "$dsc is not the one known for qt6-base $debversion (its SHA-256 differs)"
    (cd "$srcroot" && dpkg-source -x "$(basename "$dsc")") >"$srcroot/unpack.log" 2>&1 ||
        { tail -n 5 "$srcroot/unpack.log" >&2
          fail "qt6-base $debversion did not unpack (do its tarballs match its .dsc?)"; }
    touch "$srcroot/.complete"
fi
exec 9>&-
src=$(find "$srcroot" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
if [ "${1:-}" = --source ]; then
    echo "$src"
    exit 0
fi

# Only the modules the game links (Core, Gui, Widgets), with the Windows platform plugin and
# PNG; the third-party libraries from Qt's own tree, so that the program needs no DLL beside it.
# The tablet header is not in Debian's source package, so tablet events are off. OpenGL goes
# with -no-opengl, which turns dynamic OpenGL off with it: -no-feature-opengl alone leaves that
# on, and the Windows platform plugin then fails to build. Without Direct2D, Qt 6.4 leaves the
# DirectWrite font database out of Gui while the platform plugin still calls it whenever
# DirectWrite 3 is on: that goes off too, and the plugin reads fonts through GDI.
#
# The platform plugin draws text with GDI (and, at a scale above 100%, with DirectWrite):
# FreeType is only the engine a player may ask it for by hand (-platform
# windows:fontengine=freetype), and the offscreen platform plugin, which the game never loads,
# is built only with it. Both go. HarfBuzz stays: it shapes the text those engines draw, and
# without it the quit dialog's question and the message box's text come out wider (kerning),
# under Wine at 100% as at 150%.
#
# Optimised for size: Qt builds faster so (a fifth less time in a cold run of the test command)
# and the program is 30% smaller; the game draws a few small images and some text, which never
# asks Qt for more speed.
configure_options=(
    -release -optimize-size -static -nomake examples -nomake tests
    -xplatform win32-g++ -qt-host-path /usr
    -no-opengl -no-dbus -no-icu -no-libjpeg -no-feature-vulkan
    -no-feature-direct2d -no-feature-directwrite3
    -no-feature-network -no-feature-sql -no-feature-printsupport -no-feature-testlib
    -no-feature-concurrent -no-feature-xml -no-feature-tabletevent
    -no-zstd -qt-zlib -qt-libpng -qt-pcre -no-freetype -qt-harfbuzz -no-fontconfig
    # What of Core that neither the game nor the rest of this Qt uses: processes, shared memory
    # and system semaphores, the command-line parser, the proxy models but their base class, the
    # MIME database with the XML reader it is read with, and the file system watcher with Gui's
    # file system model, which alone watches (for the file dialog, which is off).
    -no-feature-process -no-feature-sharedmemory -no-feature-systemsemaphore
    -no-feature-commandlineparser -no-feature-sortfilterproxymodel
    -no-feature-identityproxymodel -no-feature-transposeproxymodel
    -no-feature-concatenatetablesproxymodel -no-feature-mimetype -no-feature-xmlstream
    -no-feature-filesystemmodel -no-feature-filesystemwatcher
    # The game's windows are plain widgets with labels, push buttons and layouts, and one
    # message box, all in plain text, with images read from PNG: the widgets, dialogs, text
    # formats and image formats it never shows go (and what needs them with them). QMainWindow
    # stays: Qt 6.4's Widgets always builds QToolBar's compatibility functions, and QToolBar
    # needs it. The Windows Vista style, which the game's push buttons and message box are drawn
    # in, uses the item views (list, table and tree), the text edit, the input dialog and the tab
    # widget whatever the features: those stay.
    -no-feature-style-stylesheet -no-feature-graphicsview
    -no-feature-datawidgetmapper -no-feature-completer
    -no-feature-dockwidget -no-feature-mdiarea
    -no-feature-calendarwidget -no-feature-datetimeedit -no-feature-filedialog
    -no-feature-fontdialog -no-feature-colordialog
    -no-feature-progressdialog -no-feature-errormessage -no-feature-wizard
    -no-feature-splashscreen -no-feature-lcdnumber -no-feature-dial -no-feature-toolbox
    -no-feature-splitter -no-feature-keysequenceedit
    -no-feature-systemtrayicon
    -no-feature-pdf -no-feature-textodfwriter -no-feature-textmarkdownreader
    -no-feature-textmarkdownwriter -no-feature-movie -no-feature-gif -no-feature-ico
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

# The targets that file lists compiled as unity builds, with the sources it lists compiled apart:
# it is copied into the build folder, so that a build left unfinished goes on from there whatever
# clone it was started from.
unity=$repo/cmake/qt-windows-unity.cmake
# The game's few changes to Qt, applied in their order to a copy of the source that the build
# folder holds (the source fetched stays as Debian has it, for the notices and for a Qt of
# another key): patches/qt-windows/README.md says what each is for.
patches=()
for patch in "$repo"/patches/qt-windows/*.patch; do
    [ ! -f "$patch" ] || patches+=("$patch")
done

# The cache key: everything that shapes what is built. The source (its version and checksum,
# which cover Debian's patches), the host tools, the cross compilers with the Windows headers and
# runtime they build against, CMake, the options and the unity builds, and the steps below (raise
# the recipe number when they change what is installed).
recipe=2
describe() {
    echo "recipe $recipe"
    echo "qt6-base $debversion $dsc_sha256"
    dpkg-query -W -f='${Package} ${Version}\n' qt6-base-dev-tools qt6-base-dev \
        g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
        mingw-w64-x86-64-dev cmake
    x86_64-w64-mingw32-g++-posix --version | head -n 1
    printf '%s\n' "${configure_options[@]}" "${cmake_options[@]}"
    cat "$unity"
    for patch in "${patches[@]}"; do
        echo "patch $(basename "$patch")"
        cat "$patch"
    done
}
key=$(describe | sha256sum | cut -c 1-16)
if [ "${1:-}" = --describe ]; then
    describe
    echo "key $key"
    exit 0
fi
prefix=$cache/qt-$qtversion-mingw64-$key

# The Qt folders of other keys (an older source, compiler or option), whole or half built, that
# earlier runs left: about 90 MB each, more for a build. Each goes unless a run is building it now.
clean_other_keys() {
    local old oldkey
    for old in "$cache"/qt-*-mingw64-* "$cache"/build-*; do
        [ -d "$old" ] || continue
        oldkey=${old##*-}
        [ "$oldkey" != "$key" ] || continue
        (flock -n 8 && rm -rf "$old" && log "removed $old, made for another Qt") \
            8>>"$cache/build-$oldkey.lock" || true
    done
}

# The source stays beside the Qt it made: the Windows build reads the notices of the libraries
# inside Qt from it (and fetches it again above if it went).
[ -f "$prefix/.complete" ] || lock "build-$key" "building this Qt"
if [ -f "$prefix/.complete" ]; then
    clean_other_keys
    echo "$prefix"
    exit 0
fi
log "building Qt $qtversion for Windows into $prefix (once per machine)"
start=$(date +%s)

# A build left unfinished (stopped, or failed on a busy machine) goes on where
# it stopped: its folder is keyed like the result.
build=$cache/build-$key
qtsrc=$build/qt6-base
if [ ! -f "$build/build.ninja" ]; then
    rm -rf "$build" "$prefix"
    mkdir -p "$build"
    cp "$unity" "$build/unity.cmake"
    cp -a "$src" "$qtsrc"
    for patch in "${patches[@]}"; do
        patch -d "$qtsrc" -p1 -s --no-backup-if-mismatch <"$patch" >"$build/patch.log" 2>&1 ||
            { cat "$build/patch.log" >&2; fail "$(basename "$patch") does not apply to qt6-base $debversion"; }
    done
    log "configuring (log in $build/configure.log)"
    # The same Qt in whatever folder it is built (tools/release.sh --verify builds it in another):
    # the source and build folders mapped out of what is compiled, and the prefix that the
    # libraries hold (QLibraryInfo's) one of no machine's, while it is installed in $prefix
    # (-extprefix). Paths of this machine, so not in the key.
    mapped="-ffile-prefix-map=$build=/qt-build -ffile-prefix-map=$qtsrc=/qt6-base"
    (cd "$build" && "$qtsrc/configure" -prefix /clickerinos-qt -extprefix "$prefix" \
        "${configure_options[@]}" -- -G Ninja "${cmake_options[@]}" \
        -DCMAKE_C_FLAGS="$mapped" -DCMAKE_CXX_FLAGS="$mapped" \
        -DCMAKE_PROJECT_INCLUDE="$build/unity.cmake") \
        >"$build/configure.log" 2>&1 ||
        { tail -n 40 "$build/configure.log" >&2; rm -f "$build/build.ninja"; fail "configure failed"; }
fi
log "building with $jobs jobs (log in $build/build.log)"
# rcc dates the files of Qt's own resources by this, not by when the source was unpacked: the
# date of the source package's last change.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$src/debian/changelog" -STimestamp)
export SOURCE_DATE_EPOCH
cmake --build "$build" --parallel "$jobs" >>"$build/build.log" 2>&1 ||
    { grep -A 20 -m 3 '^FAILED:' "$build/build.log" >&2 || tail -n 40 "$build/build.log" >&2
      fail "the build failed (log in $build/build.log)"; }
cmake --install "$build" >"$build/install.log" 2>&1 ||
    { tail -n 40 "$build/install.log" >&2; fail "the install failed (log in $build/install.log)"; }
rm -rf "$build"
touch "$prefix/.complete"
# With the fetch, if it was needed: the processor time of this script's children.
childcpu cpu
log "Qt built in $(($(date +%s) - start)) s, $cpu s of processor time"
clean_other_keys
echo "$prefix"
