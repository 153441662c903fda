#!/bin/bash
# Builds the game as it ships and the benchmarks in build-bench/, then runs the
# game beside the peer (the same game in Python with Tk, in ../shared/peer or
# wherever PEER points) on Xvfb with openbox and prints one table of ratios,
# on an ordinary disk and on one where every flush takes 20 ms more; then, as
# root, the device writes of each idling on an ext4 of its own (diskidle.sh).
# Never part of the tests. The argument is the number of start-up rounds (5 by
# default).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib/deps.sh
install_packages "${build_packages[@]}" qt6-qpa-plugins libx11-dev libxtst-dev \
    xvfb openbox x11-utils x11-xserver-utils imagemagick python3 python3-tk strace
# strace makes the slow disk: it holds every fsync and fdatasync of both programs.
command -v strace >/dev/null || { echo "run.sh: strace is missing (apt-get install strace)" >&2; exit 1; }
peer=$(readlink -f "${PEER:-../shared/peer}")
[ -f "$peer/clicker.py" ] || { echo "run.sh: no peer in $peer (set PEER)" >&2; exit 1; }
# The interpreter by its real path: a version manager's shim would add a shell
# in front of it and slow its start-up. Debian's own when the other has no Tk.
python=$(python3 -c 'import os, sys; print(os.path.realpath(sys.executable))')
"$python" -c 'import tkinter' 2>/dev/null || python=$(readlink -f /usr/bin/python3)
# Wine before the build, which looks for it.
[ -z "${CLICKERINOS_WINDOWS_GAME:-}" ] || install_packages wine64
cmake -S . -B build-bench -G Ninja -DCLICKERINOS_BENCH=ON -DCLICKERINOS_TESTS=OFF >/dev/null
cmake --build build-bench
if [ -n "${CLICKERINOS_WINDOWS_GAME:-}" ]; then
    export CLICKERINOS_WINDOWS_GAME=$(readlink -f "$CLICKERINOS_WINDOWS_GAME")
    # A prefix of the benchmark's own, made once; no debug chatter, and no
    # offer to install Mono or Gecko.
    export WINEPREFIX=$PWD/build-bench/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
    # Wine where it is installed: on PATH, or where Debian's wine64 package puts it.
    wine=$(PATH=$PATH:/usr/lib/wine command -v wine64 || PATH=$PATH:/usr/lib/wine command -v wine) ||
        { echo "run.sh: no wine64 or wine found (install wine64)" >&2; exit 1; }
    wineserver=$(PATH=$PATH:/usr/lib/wine command -v wineserver) ||
        { echo "run.sh: no wineserver found (install wine64)" >&2; exit 1; }
    [ -d "$WINEPREFIX" ] || env -u DISPLAY "$wine" wineboot --init
    "$wineserver" -w
fi
build-bench/bench/benchrun "${1:-5}" "$python" "$peer"
# Device writes while idle: an ext4 of its own on a loop device (root only).
if [ "$(id -u)" = 0 ]; then
    bash bench/diskidle.sh build-bench/clickerinos "$python" "$peer" 30 2
else
    echo "Device writes while idle: not measured (a loop device needs root)."
fi
