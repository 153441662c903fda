#!/bin/bash
# The Windows tests, all under Wine:
# 1. state/ and its unit tests cross-built for 64-bit Windows with MinGW-w64,
#    warnings as errors, in build-windows/, run through ctest;
# 2. the whole game built for Windows (tools/build-windows.sh, with Qt for
#    Windows built once per machine), packed as clickerinos-windows.zip and as
#    the installer clickerinos-windows-setup.exe, with their licences and
#    notices;
# 3. the end-to-end tests that apply to Windows, played against that .exe on
#    Xvfb with openbox (on two monitors, Xephyr nested in Xvfb), and the
#    installer's (install, play, update, remove): built for this machine in
#    build-test/, the tree of the Linux tests, which these add to (ctest -L
#    wine; tools/test.sh leaves them out of its own run).
set -euo pipefail
cd "$(dirname "$0")/../.."
. tools/lib/deps.sh
install_packages "${build_packages[@]}" googletest libgtest-dev \
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 zip unzip icoutils \
    libxml2-utils xvfb xserver-xephyr openbox xdotool x11-utils x11-xserver-utils imagemagick ccache \
    trayer
for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-objdump unzip wrestool icotool \
    xmllint Xvfb Xephyr openbox xdotool trayer; do
    command -v "$tool" >/dev/null ||
        { echo "test-windows: no $tool on PATH (its package did not install it)" >&2; exit 1; }
done
# Debian's wine64 package puts Wine outside PATH.
command -v wine64 >/dev/null || command -v wine >/dev/null || [ -x /usr/lib/wine/wine64 ] ||
    { echo "test-windows: no Wine (wine64 or wine) on PATH or in /usr/lib/wine" >&2; exit 1; }
. tools/lib/ccache.sh
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCLICKERINOS_STATE_ONLY=ON -DCLICKERINOS_WERROR=ON >/dev/null
cmake --build build-windows
(cd build-windows && ctest --output-on-failure -j2 --timeout 300)

bash tools/build-windows.sh --zip --installer
# What a player unzips: the program, _internal/ with the fresh save, the licence and the notices,
# no more.
diff <(unzip -Z1 clickerinos-windows.zip | sort) \
    <({ printf '%s\n' clickerinos.exe _internal/ LICENSE.txt NOTICES.txt; find _internal -type f; } |
        sort) ||
    { echo "clickerinos-windows.zip: unexpected contents" >&2; exit 1; }
unzip -p clickerinos-windows.zip _internal/internalorgans.json | cmp - _internal/internalorgans.json ||
    { echo "clickerinos-windows.zip: the save is not the fresh one" >&2; exit 1; }
unzip -p clickerinos-windows.zip LICENSE.txt | tr -d '\r' | cmp - LICENSE ||
    { echo "clickerinos-windows.zip: LICENSE.txt is not LICENSE" >&2; exit 1; }
# The notices name every part linked into the program, with the licence Qt is used under, and
# where the source of the very Qt that was built is.
notices=$(unzip -p clickerinos-windows.zip NOTICES.txt | tr -d '\r')
for part in "GNU General Public License as published by the Free Software" \
    "apt-get source qt6-base=$(dpkg-query -W -f='${source:Version}' qt6-base-dev-tools)" \
    "clickerinos-source.tar.gz" "Data Compression Library (zlib)" "LibPNG" "PCRE2" \
    "HarfBuzz" "nlohmann/json" "The MinGW-w64 runtime" "winpthreads" \
    "GCC RUNTIME LIBRARY EXCEPTION" "GNU LESSER GENERAL PUBLIC LICENSE"; do
    grep -qF "$part" <<<"$notices" || { echo "NOTICES.txt: nothing of: $part" >&2; exit 1; }
done
# And none that is not: this Qt is built without FreeType (only its rasterizer, which Gui holds).
! grep -qF "Freetype 2" <<<"$notices" ||
    { echo "NOTICES.txt: names FreeType, which is not linked" >&2; exit 1; }
# The source beside them is this source, whole enough to build from.
source=$(tar -tzf clickerinos-source.tar.gz)
grep -qx 'clickerinos-[0-9.]*/tools/build-windows.sh' <<<"$source" ||
    { echo "clickerinos-source.tar.gz: no tools/build-windows.sh" >&2; exit 1; }
# The changes to Qt, which the LGPL asks to be told and shipped: named in the notices, in the source.
for patch in patches/qt-windows/*.patch; do
    grep -qF "$patch:" <<<"$notices" || { echo "NOTICES.txt: does not name $patch" >&2; exit 1; }
    grep -qx "clickerinos-[0-9.]*/$patch" <<<"$source" ||
        { echo "clickerinos-source.tar.gz: no $patch" >&2; exit 1; }
done

cmake -S . -B build-test -G Ninja -DCLICKERINOS_WERROR=ON \
    -DCLICKERINOS_WINDOWS_GAME="$PWD/build-windows-game/clickerinos.exe" \
    -DCLICKERINOS_WINDOWS_INSTALLER="$PWD/clickerinos-windows-setup.exe" >/dev/null
cmake --build build-test --target test_wine_game test_wine_monitors test_wine_installer \
    test_wine_screenreader
cd build-test
ctest --output-on-failure -L wine --timeout 600
