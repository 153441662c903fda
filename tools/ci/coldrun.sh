#!/bin/bash
# Times the test command as CI meets it on a new machine: a Debian 12 made afresh by debootstrap
# with only what a new machine here comes with (the compilers, CMake, Git, Python), this
# repository's HEAD cloned into it, and `bash tools/test.sh` run there in a bare environment with
# nothing installed for it and nothing cached: every package, Qt for Windows and the Debian 13
# chroot made by the run itself. Then the same run again, warm. Prints both times; the runs' logs
# are kept in FOLDER. Needs root, the network to deb.debian.org, about 30 GB, and an hour or more
# on 2 cores: nothing else should run meanwhile, or the times say little. Ctrl-C ends it, and the
# run in the chroot with it.
#
#   bash tools/ci/coldrun.sh [--cpus LIST [--share CPUS]] [FOLDER]
#
# FOLDER: default /var/tmp/clickerinos-coldrun, made afresh. --cpus runs it on those processors
# only (taskset's list, 0,1 say: a machine with more processors than CI's), and --share gives
# them together no more than that many processors' time (1.4, say: the processors of a machine
# whose cores are slower than these), through a control group of its own; the run's processor
# time is measured as ever, and its whole time is then that of the slower machine. Two runs
# with --cpus on processors apart may run at once, each in its own FOLDER.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
say() { echo "coldrun: $*" >&2; }
if [ "$(id -u)" -ne 0 ]; then
    say "run it as root: it makes a chroot and mounts /proc, /sys and /dev in it"
    exit 1
fi
cpus='' share=''
while [ $# -gt 0 ]; do
    case $1 in
    --cpus) cpus=$2; shift 2 ;;
    --share) share=$2; shift 2 ;;
    *) break ;;
    esac
done
[ -n "$cpus" ] || [ -z "$share" ] || { say "--share needs --cpus"; exit 2; }
folder=$(realpath -m "${1:-/var/tmp/clickerinos-coldrun}")
# This script and all it starts into a control group of the processors asked for, at the share
# asked for (cgroup v2, or v1's cpu and cpuset hierarchies), removed at the end.
group=clickerinos-coldrun-$$
confine() {
    local period=10000 quota=-1 v1=/sys/fs/cgroup
    [ -z "$share" ] || quota=$(awk -v s="$share" -v p=$period 'BEGIN { printf "%d", s * p }')
    if [ -f /sys/fs/cgroup/cgroup.controllers ]; then
        echo "+cpu +cpuset" >/sys/fs/cgroup/cgroup.subtree_control
        mkdir "/sys/fs/cgroup/$group"
        echo "$cpus" >"/sys/fs/cgroup/$group/cpuset.cpus"
        [ "$quota" = -1 ] || echo "$quota $period" >"/sys/fs/cgroup/$group/cpu.max"
        echo $$ >"/sys/fs/cgroup/$group/cgroup.procs"
    else
        mkdir "$v1/cpuset/$group" "$v1/cpu/$group"
        echo "$cpus" >"$v1/cpuset/$group/cpuset.cpus"
        cat "$v1/cpuset/cpuset.mems" >"$v1/cpuset/$group/cpuset.mems"
        echo "$period" >"$v1/cpu/$group/cpu.cfs_period_us"
        echo "$quota" >"$v1/cpu/$group/cpu.cfs_quota_us"
        echo $$ >"$v1/cpuset/$group/tasks"
        echo $$ >"$v1/cpu/$group/tasks"
    fi
}
unconfine() {
    local dir
    for dir in "/sys/fs/cgroup/$group" "/sys/fs/cgroup/cpuset/$group" "/sys/fs/cgroup/cpu/$group"; do
        [ -d "$dir" ] || continue
        # This script goes to the parent group first; anything still in the group (nothing
        # should be) keeps it.
        echo $$ >"$(dirname "$dir")/$([ -f "$dir/cgroup.procs" ] && echo cgroup.procs || echo tasks)"
        rmdir "$dir" 2>/dev/null || say "left $dir, which still holds processes"
    done
}
root=$folder/root
mirror=http://deb.debian.org/debian

# Whatever is mounted at or below the chroot, deepest first.
unmountall() {
    local point
    for point in $(awk -v dir="$root" '$2 == dir || index($2, dir "/") == 1 {print $2}' \
        /proc/self/mounts | sort -r); do
        umount "$point" 2>/dev/null || umount -l "$point" 2>/dev/null || true
    done
}
trap 'unmountall; unconfine' EXIT
unmountall
if [ -n "$cpus" ]; then
    confine
    say "on processors $cpus${share:+, $share of them at most}"
fi
rm -rf --one-file-system -- "$root"
mkdir -p "$folder"

say "making a new Debian 12 in $root"
# No gdb or valgrind, which a new machine has too: debootstrap leaves gdb half configured.
debootstrap --include=g++,cmake,git,ca-certificates,python3,clang-format,curl,wget,xz-utils \
    bookworm "$root" "$mirror" >"$folder/debootstrap.log" 2>&1 || {
    tail -n 20 "$folder/debootstrap.log" >&2
    say "debootstrap failed; its log is $folder/debootstrap.log"
    exit 1
}
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --make-rslave "$root/sys"
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"
mount -t tmpfs tmpfs "$root/run"
git clone -q "file://$repo" "$root/root/clickerinos"
say "testing $(git -C "$repo" log --oneline -1)"

for run in cold warm; do
    started=$SECONDS
    status=0
    chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        bash -c 'cd /root/clickerinos && bash tools/test.sh' >"$folder/$run.log" 2>&1 || status=$?
    say "$run: $((SECONDS - started)) s, status $status (log: $folder/$run.log)"
    [ "$status" = 0 ] || exit 1
done
