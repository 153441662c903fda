#!/bin/bash
# Installs what the tests need, builds everything with warnings as errors and
# runs every test: unit, widget (offscreen) and end to end (Xvfb and openbox);
# then, side by side, the sanitizers, Debian 13 and the release made twice, and
# the package, the Wayland desktops and Windows under Wine. On a machine without Qt for Windows
# or the Debian 13 chroot yet, those are made beside the Linux tests, and the
# steps that need them wait for them.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each step says how long it took, the processor time it used (its own processes', through
# /usr/bin/time: the shell's count would take in the background builds whenever they end) and
# how long the run has taken, so that a slow step shows in CI's log.
began=$SECONDS
cputimes=$(mktemp)
# What runs in process groups of its own: the background builds, the step in hand and the lanes
# (below). Each group is ended if this run ends first, by a signal too (Ctrl-C, CI's time limit).
qtbuild='' chroot='' steppid='' pids=()
endall() {
    kill -- ${qtbuild:+-$qtbuild} ${chroot:+-$chroot} ${steppid:+-$steppid} "${pids[@]/#/-}" \
        2>/dev/null || true
    rm -f "$cputimes"
}
trap endall EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
step() {
    local start=$SECONDS what=$1 cpu= status=0 took=took
    [ "$1" = install_packages ] || what="${*:1:3}"
    if [ "$(type -t "$1")" = file ] && [ -x /usr/bin/time ]; then
        if [ -z "${inlane:-}" ]; then
            # Outside a lane, in a process group of its own (a lane's steps are in the lane's).
            setsid /usr/bin/time -o "$cputimes" -f '%U %S' "$@" &
            steppid=$!
            wait "$steppid" || status=$?
            steppid=
        else
            /usr/bin/time -o "$cputimes" -f '%U %S' "$@" || status=$?
        fi
        cpu=$(tail -n 1 "$cputimes" | awk '{printf ", %.0f s of processor time", $1 + $2}')
    else
        "$@" || status=$?
    fi
    [ "$status" = 0 ] || took="FAILED (status $status) after"
    local line="test: $what $took $((SECONDS - start)) s$cpu ($((SECONDS - began)) s in all)"
    echo "$line" >&2
    # In a lane (below), also to the run's own output (3) as it happens.
    [ -z "${inlane:-}" ] || echo "$line" >&3
    return "$status"
}
. tools/lib/deps.sh
step install_packages "${build_packages[@]}" "${test_packages[@]}" ccache debootstrap time
. tools/lib/ccache.sh

# Qt for Windows: what it needs installed first (the machine's apt takes one at a time), then
# its source fetched and its build in the background, below the steps in priority: the
# end-to-end tests that run meanwhile wait on the X server and the clock, and two compiles at
# their priority held them back long enough to fail them on a loaded machine. Windows, the last
# step, may wait a few minutes for it on a new machine (docs/testing.md). The Debian 13 chroot
# likewise: it waits mostly on the archive and the disk. Each runs in a process group
# of its own, ended if this run ends first (the Qt build goes on where it stopped next time; a
# chroot half made is made again). Both return at once when what they make is there already.
step bash tools/lib/qt-windows.sh --install
mkdir -p build-test
setsid nice -n 10 bash tools/lib/qt-windows.sh >/dev/null 2>build-test/qt-windows.log &
qtbuild=$!
setsid nice -n 10 bash tools/ci/test-debian13.sh --prepare >build-test/debian13-prepare.log 2>&1 &
chroot=$!

# The game built as it ships, with Debian's build flags, so that the package is made from this
# very tree once its tests have passed.
bash tools/package-deb.sh --configure build-test -DCLICKERINOS_WERROR=ON
step cmake --build build-test
# The Windows game's tests, which tools/ci/test-windows.sh adds to this tree, run there, and the
# desktops' in tools/ci/test-desktops.sh.
step ctest --test-dir build-test --output-on-failure -j2 --timeout 300 -LE 'wine|desktops'
# Then two lanes side by side, each its steps one after another with its output in a log of its
# own, printed when both have ended; the steps' times are printed as they end. The sanitizers,
# then Debian 13, whose chroot tools/ci/test-debian13.sh waits for if it is still being made, then the
# release; and the Debian package, the desktops, then Windows, whose Qt tools/lib/qt-windows.sh
# waits for likewise, under Debian 12's Wine and then, in that chroot, under Debian 13's.
# Only the second lane uses build-test/. Each lane is a process group, ended if this run ends
# first.
sanitizers_debian13() {
    step bash tools/ci/test-sanitize.sh  # unit and widget tests under ASan and UBSan, then 60 s of fuzzing
    step bash tools/ci/test-debian13.sh  # the Linux build, its tests and the package again on Debian 13
    # The release made twice, by builders as unlike as can be, byte for byte the same, and signed:
    # against Qt for Windows, which it waits for, beside the Windows tests, below them in priority.
    step bash tests/release/test-release.sh
}
package_desktops_windows() {
    step bash tools/ci/test-package.sh build-test  # the Debian package: made, installed, played, removed
    step bash tools/ci/test-desktops.sh  # the game under mutter and KWin, nested, through XWayland
    step bash tools/ci/test-windows.sh  # state/ and the whole game built for Windows, played under Wine
    step bash tools/ci/test-debian13.sh --windows  # the same build and tests under Debian 13's Wine 10
}
export -f step sanitizers_debian13 package_desktops_windows
lanes=()
for lane in sanitizers_debian13 package_desktops_windows; do
    # The lane's clock (SECONDS) goes on from this run's.
    setsid bash -c 'set -euo pipefail; SECONDS=$1 began=0 inlane=1 cputimes=$(mktemp)
        trap "rm -f $cputimes" EXIT; "$0"' "$lane" $((SECONDS - began)) \
        3>&2 >"build-test/$lane.log" 2>&1 &
    lanes+=("$lane") pids+=($!)
done
failed=()
for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || failed+=("${lanes[$i]}")
done
pids=()
# What the background builds said, then the lanes' logs.
cat build-test/debian13-prepare.log build-test/qt-windows.log >&2
for lane in "${lanes[@]}"; do
    echo "test: --- $lane ---" >&2
    cat "build-test/$lane.log" >&2
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "test: FAILED in ${failed[*]} (its log is above, and in build-test/)" >&2
    exit 1
fi
echo "test: all passed in $((SECONDS - began)) s" >&2
