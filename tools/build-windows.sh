#!/bin/bash
# Builds the game for 64-bit Windows: clickerinos.exe, a stripped GUI program
# that needs no DLL beside it, with its icon, version information and manifest,
# cross-built with MinGW-w64 against a static Qt (tools/lib/qt-windows.sh, built
# once per machine) in build-windows-game/, with _internal/ laid out beside it.
# The icon is drawn by drawimages (images/) built for this machine, in
# build-test/ (the tree tools/test.sh builds, configured as it does).
#
#   bash tools/build-windows.sh [--zip] [--installer] [--dist DIR [--sign COMMAND]]
#
# --zip packs the program, _internal/ with the fresh save, LICENSE.txt and
# NOTICES.txt into clickerinos-windows.zip in the repository's folder, the
# download for players who want a folder of their own; --installer makes
# clickerinos-windows-setup.exe of the same files (packaging/windows/). Either
# also makes clickerinos-source.tar.gz, the source that the GPL has offered
# beside them. Prints the name of each file it makes.
#
# Both are the same bytes from the same commit, wherever and whenever they are
# made: every file packed is dated SOURCE_DATE_EPOCH (by default the time of
# HEAD's commit, or now in a tree without its history), with modes of its own,
# in an order of its own, in UTC.
#
# --dist DIR (tools/release.sh) makes them as a release's downloads instead:
# DIR/clickerinos-VERSION-windows.zip and -windows-setup.exe, whose notices name
# clickerinos-VERSION-source.tar.gz, which the release makes; no source here.
# --sign COMMAND then signs clickerinos.exe before it is packed, the
# uninstaller and the installer: COMMAND FILE signs FILE in place.
set -euo pipefail
cd "$(dirname "$0")/.."
zip=0 installer=0 dist='' sign=''
usage() {
    echo "usage: $0 [--zip] [--installer] [--dist DIR [--sign COMMAND]]" >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case $1 in
    --zip) zip=1 ;;
    --installer) installer=1 ;;
    --dist | --sign)
        [ $# -ge 2 ] || usage
        declare "${1#--}=$2"
        shift
        ;;
    *) usage ;;
    esac
    shift
done
[ -z "$sign" ] || [ -n "$dist" ] || usage
. tools/lib/deps.sh
install_packages "${build_packages[@]}" libgtest-dev ccache g++-mingw-w64-x86-64-posix zip nsis \
    python3
for tool in x86_64-w64-mingw32-g++-posix zip makensis python3; do
    command -v "$tool" >/dev/null ||
        { echo "build-windows: no $tool on PATH (its package did not install it)" >&2; exit 1; }
done
. tools/lib/ccache.sh
qt=$(bash tools/lib/qt-windows.sh)

cmake -S . -B build-test -G Ninja -DCLICKERINOS_WERROR=ON >/dev/null
cmake --build build-test --target drawimages >/dev/null
# CMake reads the toolchain file only when it first configures a tree: one configured against
# another Qt for Windows (the key of tools/lib/qt-windows.sh changed) is made afresh.
grep -qsF "$qt/lib/cmake/Qt6/qt.toolchain.cmake" build-windows-game/CMakeFiles/*/CMakeSystem.cmake ||
    rm -rf build-windows-game
cmake -S . -B build-windows-game -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
    -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s \
    -DCLICKERINOS_HOST_DRAWIMAGES="$PWD/build-test/drawimages" \
    -DCLICKERINOS_TESTS=OFF -DCLICKERINOS_WERROR=ON >/dev/null
cmake --build build-windows-game
[ "$zip" = 1 ] || [ "$installer" = 1 ] || exit 0

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-windows-game/CMakeCache.txt)
# The Qt source that tools/lib/qt-windows.sh built from, by its source package's version: the
# notices of the libraries inside Qt are read from it.
debversion=$(dpkg-query -W -f='${source:Version}' qt6-base-dev-tools)
qtsource=$(bash tools/lib/qt-windows.sh --source)
[ -d "$qtsource/LICENSES" ] || {
    echo "build-windows: no LICENSES in the Qt source $qtsource" >&2
    exit 1
}

# The date of every file packed, and the zone the zip's dates are read in (it stores local times).
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
fi
export SOURCE_DATE_EPOCH TZ=UTC

# What a player gets: the fresh save from the repository, never the one a build folder has
# played, and the licence and notices with Windows' line ends.
stage=build-windows-game/stage
zipfile=$PWD/clickerinos-windows.zip setup=$PWD/clickerinos-windows-setup.exe
tarball=clickerinos-source.tar.gz
if [ -n "$dist" ]; then
    mkdir -p "$dist"
    dist=$(realpath "$dist")
    zipfile=$dist/clickerinos-$version-windows.zip setup=$dist/clickerinos-$version-windows-setup.exe
    tarball=clickerinos-$version-source.tar.gz
fi
rm -rf "$stage"
mkdir -p "$stage/_internal"
cp build-windows-game/clickerinos.exe "$stage/"
cp _internal/* "$stage/_internal/"
sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
python3 packaging/windows/notices.py "$version" "$qtsource" "$debversion" "$stage/NOTICES.txt" \
    "$tarball"
[ -z "$sign" ] || $sign "$stage/clickerinos.exe"
# Whoever builds it, under whatever umask, at whatever time.
chmod -R u=rwX,go=rX "$stage"
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

if [ "$zip" = 1 ]; then
    rm -f "$zipfile"
    # Each folder before what it holds, by name; no extra fields (owners, times to the second).
    # zip's temporary file in the stage, not beside the zip: the repository's folder is copied
    # meanwhile by the Debian 13 tests (tools/test.sh runs them side by side).
    (cd "$stage" && find clickerinos.exe _internal LICENSE.txt NOTICES.txt | LC_ALL=C sort |
        zip -q -X -b . -@ "$zipfile")
    echo "${zipfile#"$PWD/"}"
fi
if [ "$installer" = 1 ]; then
    rm -f "$setup"
    makensis -V2 -DRESOURCES="$PWD/build-windows-game/windows" -DSTAGE="$PWD/$stage" \
        -DOUTFILE="$setup" ${sign:+"-DSIGN=$sign"} packaging/windows/clickerinos.nsi >&2
    [ -z "$sign" ] || $sign "$setup"
    echo "${setup#"$PWD/"}"
fi
[ -z "$dist" ] || exit 0

# The source of what was built: the files git tracks, as they are in the working tree; outside a
# git checkout, the tree but for what builds make.
rm -f clickerinos-source.tar.gz
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    tree=$(git stash create)
    git archive --format=tar.gz --prefix="clickerinos-$version/" -o clickerinos-source.tar.gz \
        "${tree:-HEAD}"
else
    # Written outside the tree it reads, then moved in.
    archive=$(mktemp)
    tar -czf "$archive" --exclude-vcs --exclude='./build*' --exclude='./clickerinos-*' \
        --transform "s,^\.,clickerinos-$version," .
    mv "$archive" clickerinos-source.tar.gz
    chmod 644 clickerinos-source.tar.gz
fi
echo "clickerinos-source.tar.gz"
