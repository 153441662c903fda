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
#   bash tools/coldrun.sh [FOLDER]   (default /var/tmp/clickerinos-coldrun; made afresh)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
say() { echo "coldrun: $*" >&2; }
if [ "$(id -u)" -ne 0 ]; then
    say "run it as root: it makes a chroot and mounts /proc, /sys and /dev in it"
    exit 1
fi
folder=$(realpath -m "${1:-/var/tmp/clickerinos-coldrun}")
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
trap unmountall EXIT
unmountall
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
