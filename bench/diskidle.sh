#!/bin/bash
# Device writes while idle: each program idles in turn (no income, the guide
# quiet) in a folder on an ext4 of its own, on a loop device, and the device's
# own counters are read over the idle time. Prints one table row per figure.
# Needs root (losetup, mount). Arguments: the game, the interpreter, the
# peer's folder, the seconds to count (30), the rounds (2).
set -euo pipefail
game=$(readlink -f "$1") python=$2 peer=$(readlink -f "$3") seconds=${4:-30} rounds=${5:-2}
source=$(readlink -f "$(dirname "$0")/..")
work=$(mktemp -d /tmp/diskidle.XXXXXX)
loop=
cleanup() {
    [ -z "${xvfb:-}" ] || kill "$xvfb" 2>/dev/null || true
    mountpoint -q "$work/mnt" 2>/dev/null && umount "$work/mnt"
    [ -z "$loop" ] || losetup -d "$loop"
    rm -rf "$work"
}
trap cleanup EXIT
# A file system as a player's: 4 KiB blocks, the journal and inode tables made
# now (the lazy initialisation would write in the background while we count).
truncate -s 1G "$work/disk"
mkfs.ext4 -q -F -b 4096 -E lazy_itable_init=0,lazy_journal_init=0 "$work/disk"
loop=$(losetup -f --show "$work/disk")
mkdir "$work/mnt"
mount -t ext4 "$loop" "$work/mnt"
dev=$(basename "$loop")
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
quiet='{
 "playerdata": {
  "clicks": 0,
  "cpc": 0,
  "cps": 0,
  "idlec": 0,
  "time": 0
 },
 "vuruze": {
  "tutorial": 1,
  "tutorialparttwo": 2
 }
}'
# Write requests and KiB written to the device so far.
counters() { awk '{ print $5, $7 / 2 }' "/sys/block/$dev/stat"; }
# One idle run: name, internal folder, command... Prints "requests KiB".
idle() {
    local name=$1 internal=$2
    shift 2
    local folder=$work/mnt/$name
    rm -rf "$folder"
    mkdir -p "$folder"
    cp -r "$internal" "$folder/_internal"
    printf '%s\n' "$quiet" >"$folder/_internal/internalorgans.json"
    sync
    (cd "$folder" && DISPLAY=$display exec "$@" >"$work/$name.log" 2>&1) &
    local pid=$!
    sleep 5  # started, and its first saves and the file system's commit behind it
    read -r r0 k0 < <(counters)
    sleep "$seconds"
    read -r r1 k1 < <(counters)
    # A program that ended before its time measured nothing.
    if ! kill "$pid" 2>/dev/null; then
        echo "diskidle.sh: $name ended while idling:" >&2
        cat "$work/$name.log" >&2
        return 1
    fi
    wait "$pid" 2>/dev/null || true
    echo "$((r1 - r0)) $(awk -v a="$k0" -v b="$k1" 'BEGIN { printf "%.0f", b - a }')"
}
declare -a ours_k peer_k ours_r peer_r
for ((i = 0; i < rounds; i++)); do
    read -r r k < <(idle ours "$source/_internal" "$game") || exit 1
    ours_r+=("$r") ours_k+=("$k")
    read -r r k < <(idle peer "$peer/_internal" "$python" "$peer/clicker.py") || exit 1
    peer_r+=("$r") peer_k+=("$k")
done
join() { local IFS=/; echo "$*"; }
ratios() {
    local -n a=$1 b=$2
    local out=() i
    for i in "${!a[@]}"; do out+=("$(awk -v x="${a[$i]}" -v y="${b[$i]}" 'BEGIN { printf "%.2f", y ? x / y : 0 }')"); done
    join "${out[@]}"
}
echo "| figure (per ${seconds} s idle, ext4 on a loop device, $rounds runs) | ours | peer | ratio |"
echo "|---|---:|---:|---:|"
echo "| KiB written to the device (journal included) | $(join "${ours_k[@]}") | $(join "${peer_k[@]}") | $(ratios ours_k peer_k) |"
echo "| write requests to the device | $(join "${ours_r[@]}") | $(join "${peer_r[@]}") | $(ratios ours_r peer_r) |"
