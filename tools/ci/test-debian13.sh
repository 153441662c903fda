#!/bin/bash
# The Linux build and its tests once more on Debian 13 (trixie: Qt 6.8, g++ 14), in a chroot that
# debootstrap makes from deb.debian.org. The chroot, with what the build and the tests need, is
# kept between runs outside the clone, in $CLICKERINOS_CACHE (~/.cache/clickerinos)/debian13-KEY:
# KEY changes with what goes into it, and a chroot is kept only once it is whole. The working
# tree is copied to /src in it, with its own build trees beside it there, so that a later run
# builds only what changed. There: everything built with warnings as errors and every ctest test
# run, the end-to-end ones on the chroot's own Xvfb and openbox; then the Debian package made from
# that tree, checked by lintian, installed, played and removed (tools/ci/test-package.sh). Runs as
# root.
#
# With --windows, the Windows tests once more, under Debian 13's Wine (10) where
# tools/ci/test-windows.sh ran them under Debian 12's (8): the same Windows build and the same tests,
# built once on this machine (build-windows/, build-windows-game/, the installer, and build-test/,
# where test-windows.sh built the Wine tests), run in the chroot against its own Wine, X servers
# and libraries. The tree is seen there at its own path, so every path built into the tests holds;
# only the Wine prefixes there are the chroot's own, since one Wine's prefix is another's to
# upgrade. The tests that read the program's file and run no Wine (WindowsProgram.*) are not run
# twice.
#
#   bash tools/ci/test-debian13.sh             makes the chroot if need be, then builds and tests
#   bash tools/ci/test-debian13.sh --prepare   only makes the chroot (tools/test.sh starts that
#                                              early, in the background: it mostly waits on the
#                                              archive and the disk)
#   bash tools/ci/test-debian13.sh --package TARBALL DIR
#                                              makes the Debian package from the source TARBALL
#                                              there instead, as DIR/clickerinos.deb, with what
#                                              made it in DIR/BUILDINFO (tools/release.sh)
#   bash tools/ci/test-debian13.sh --windows   the Windows tests under the chroot's Wine, after
#                                              tools/ci/test-windows.sh (options after it, such as
#                                              -R Fullscreen, go to ctest of the Wine game's)
set -euo pipefail
cd "$(dirname "$0")/../.."
say() { echo "test-debian13: $*"; }
mode=${1:-}
[ "$mode" != --windows ] || shift
case $mode in
'' | --prepare | --windows) ;;
--package)
    [ $# = 3 ] || { echo "usage: $0 --package TARBALL DIR" >&2; exit 2; }
    tarball=$(realpath "$2") packagedir=$3
    ;;
*)
    echo "usage: $0 [--prepare | --package TARBALL DIR | --windows [ctest options for the Wine tests]]" >&2
    exit 2
    ;;
esac
if [ "$(id -u)" -ne 0 ]; then
    echo "test-debian13: run it as root: it makes a chroot and mounts /proc, /dev and /tmp in it" >&2
    exit 1
fi
. tools/lib/deps.sh
install_packages debootstrap

suite=trixie
mirror=http://deb.debian.org/debian
# What tools/test.sh and tools/ci/test-package.sh install, all at once, so that the runs in the
# chroot find everything there and never ask the archive.
packages=("${build_packages[@]}" "${test_packages[@]}" dpkg-dev file desktop-file-utils appstream
    lintian wine64 xserver-xephyr)
cache=${CLICKERINOS_CACHE:-$HOME/.cache/clickerinos}
# Keyed by what the chroot is made from; packages the list gains later are added to it in place.
key=$(echo "$suite $mirror 1" | sha256sum | cut -c1-12)
root=$cache/debian13-$key
mkdir -p "$cache"

# One run at a time uses the chroots.
exec 9>"$cache/debian13.lock"
flock -n 9 || { say "waiting for another run (tools/test.sh makes the chroot beside the Linux tests)"; flock 9; }

# Whatever is mounted at or below a folder, deepest first.
mountsunder() {
    awk -v dir="$(realpath -m "$1")" '$2 == dir || index($2, dir "/") == 1 {print $2}' \
        /proc/self/mounts | sort -r
}
unmountall() {
    local point
    for point in $(mountsunder "$1"); do
        umount "$point" 2>/dev/null || umount -l "$point" 2>/dev/null || true
    done
}
# Removes a chroot, never what may still be mounted in it: the host's /dev or /tmp.
removechroot() {
    unmountall "$1"
    [ -z "$(mountsunder "$1")" ] || {
        say "cannot unmount what is mounted in $1" >&2
        exit 1
    }
    rm -rf --one-file-system -- "$1"
}
# Runs a command in the chroot, with a clean environment.
inchroot() {
    chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

# The chroots of other keys, and one left half made, go.
for old in "$cache"/debian13-*; do
    if [ -d "$old" ] && [ "$old" != "$root" ]; then
        say "removing $old"
        removechroot "$old"
    elif [ -f "$old" ] && [ "$old" != "$root.log" ]; then
        rm -f -- "$old"
    fi
done

trap 'unmountall "$root"; unmountall "$root.new"' EXIT
if [ ! -d "$root" ]; then
    started=$SECONDS
    new=$root.new
    mkdir -p "$new"
    say "making a Debian 13 chroot in $root"
    debootstrap --variant=minbase "$suite" "$new" "$mirror" >"$root.log" 2>&1 || {
        tail -n 30 "$root.log" >&2
        say "debootstrap failed; its log is $root.log" >&2
        exit 1
    }
    cp /etc/resolv.conf "$new/etc/resolv.conf"
    # No services start in a chroot, and dpkg syncs no file: a chroot half made is made again.
    printf '#!/bin/sh\nexit 101\n' >"$new/usr/sbin/policy-rc.d"
    chmod 755 "$new/usr/sbin/policy-rc.d"
    echo force-unsafe-io >"$new/etc/dpkg/dpkg.cfg.d/unsafe-io"
    chroot "$new" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
        sh -c 'apt-get update -qq && apt-get install -y -qq --no-install-recommends "$@"' \
        sh "${packages[@]}" >>"$root.log" 2>&1 || {
        tail -n 30 "$root.log" >&2
        say "installing the packages failed; the log is $root.log" >&2
        exit 1
    }
    chroot "$new" apt-get clean
    mv "$new" "$root"
    rm -f "$root.log"
    childcpu cpu
    say "chroot made in $((SECONDS - started)) s, $cpu s of processor time"
fi

# Packages added to the list since the chroot was made.
missing=()
for pkg in "${packages[@]}"; do
    inchroot dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
    say "adding to the chroot: ${missing[*]}"
    inchroot env DEBIAN_FRONTEND=noninteractive sh -c \
        'apt-get update -qq && apt-get install -y -qq --no-install-recommends "$@" && apt-get clean' \
        sh "${missing[@]}" >"$root.log" 2>&1 || {
        tail -n 30 "$root.log" >&2
        say "adding the packages failed; the log is $root.log" >&2
        exit 1
    }
    rm -f "$root.log"
fi
[ "$mode" != --prepare ] || exit 0
if [ "$mode" = --windows ]; then
    for built in build-windows/CTestTestfile.cmake build-test/tests/wine/test_wine_game \
        build-test/tests/wine/test_wine_installer; do
        [ -e "$built" ] || { say "no $built: run tools/ci/test-windows.sh first" >&2; exit 1; }
    done
fi

# The chroot a mount of its own, so that the tests that mount may make it private to them; in it
# the host's /proc, /dev and /tmp (Xvfb's sockets and locks, shared with the host's X servers so
# that display numbers never clash).
unmountall "$root"
mount --bind "$root" "$root"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"
mount --bind /tmp "$root/tmp"

if [ "$mode" = --package ]; then
    say "making the Debian package from $(basename "$tarball")"
    rm -rf "$root/release"
    mkdir -p "$root/release"
    tar -xzf "$tarball" -C "$root/release" --strip-components=1
    inchroot env SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-0}" sh -c 'cd /release &&
        bash tools/package-deb.sh >/dev/null && cp build-deb/clickerinos_*.deb clickerinos.deb &&
        bash tools/release.sh --debian-tools >BUILDINFO'
    mkdir -p "$packagedir"
    cp "$root/release/clickerinos.deb" "$root/release/BUILDINFO" "$packagedir/"
    rm -rf "$root/release"
    exit 0
fi
if [ "$mode" = --windows ]; then
    # The tree at its own path; over each of its Wine prefixes, one of the chroot's, made as the
    # build makes them (cmake/stateonly.cmake, tests/wine/CMakeLists.txt) the first time.
    mkdir -p "$root$PWD"
    mount --bind "$PWD" "$root$PWD"
    for prefix in build-windows/wineprefix build-test/tests/wine/wineprefix; do
        own=/root/wine/${prefix%%/*}
        if [ ! -f "$root$own.made" ]; then
            rm -rf -- "$root$own"
            mkdir -p "$root$own"
            inchroot env LC_ALL=C.UTF-8 WINEPREFIX="$own" WINEDEBUG=-all \
                "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d" \
                sh -c '/usr/lib/wine/wine64 wineboot --init && /usr/lib/wine/wineserver -w' \
                >/dev/null 2>&1 || { say "cannot make a Wine prefix in $own" >&2; exit 1; }
            touch "$root$own.made"
        fi
        mkdir -p "$prefix"
        mount --bind "$root$own" "$root$PWD/$prefix"
    done
    say "the Windows tests under $(inchroot /usr/lib/wine/wine64 --version) on" \
        "$(inchroot sh -c '. /etc/os-release && echo "$PRETTY_NAME"')"
    started=$SECONDS
    inchroot sh -c 'cd "$1" && ctest --test-dir build-windows --output-on-failure -j2 --timeout 300 &&
        shift && ctest --test-dir build-test --output-on-failure -L wine -E "^WindowsProgram\." \
        --timeout 600 "$@"' sh "$PWD" "$@"
    say "the Windows tests passed in $((SECONDS - started)) s"
    exit 0
fi

# The working tree as it is, but for builds and what they make, over what a run left in /src;
# files unchanged keep their times, so the build trees there build only what changed.
say "copying the working tree to /src"
mkdir -p "$root/src"
find "$root/src" -mindepth 1 -maxdepth 1 ! -name 'build*' -exec rm -rf -- {} +
tar -cf - --exclude-vcs --exclude='./build*' --exclude='./clickerinos-*' --exclude=./.cache . |
    tar -xf - -C "$root/src"

say "building and testing on $(inchroot sh -c '. /etc/os-release && echo "$PRETTY_NAME"'), Qt" \
    "$(inchroot dpkg-query -W -f='${Version}' qt6-base-dev), g++" \
    "$(inchroot dpkg-query -W -f='${Version}' g++)"
started=$SECONDS
inchroot sh -c 'cd /src && bash tools/package-deb.sh --configure build-test -DCLICKERINOS_WERROR=ON &&
    cmake --build build-test && cd build-test && ctest --output-on-failure -j2 --timeout 300'
say "built and tested in $((SECONDS - started)) s"
started=$SECONDS
inchroot bash /src/tools/ci/test-package.sh build-test
say "package made, checked and played in $((SECONDS - started)) s"
say "passed"
