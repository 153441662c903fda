#!/bin/sh
# The menu's launcher, built to start stubgame.sh instead of the game: where it lays out the
# player's folder, what it refreshes there, what it never touches, and how it starts the game.
# usage: test_launcher.sh LAUNCHER INSTALLED_INTERNAL
set -eu
launcher=$(cd -- "$(dirname -- "$1")" && pwd)/${1##*/}
installed=$(cd -- "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
failures=0

fail() {
    echo "FAIL [$case]: $*" >&2
    failures=$((failures + 1))
}
check() {
    "$@" || fail "$*"
}
same() {
    cmp -s -- "$1" "$2" || fail "$1 differs from $2"
}
recorded() {
    sed -n "s/^$1=//p" "$record"
}

# A fresh home for each case; $folder is where the game should run.
begin() {
    case=$1
    home=$work/$case
    mkdir -p -- "$home"
    record=$home/record
    folder=$home/.local/share/clickerinos
}

# Runs the launcher in the background with only the given environment, from another folder,
# and waits for it.
launch() {
    status=0
    (cd / && exec env -i PATH=/usr/bin:/bin STUBRECORD="$record" "$@" "$launcher" --arg) &
    pid=$!
    wait "$pid" || status=$?
}

# The game ran by exec (with the launcher's pid, so ending that pid ends the game), in the
# player's folder, without arguments, under a private umask, and the folder holds the
# installed images and no temporary files.
ranin() {
    check [ "$status" -eq 0 ]
    check [ -f "$record" ]
    [ -f "$record" ] || return 0
    check [ "$(recorded pid)" = "$pid" ]
    check [ "$(recorded cwd)" = "$(cd -- "$1" && pwd -P)" ]
    check [ "$(recorded args)" = 0 ]
    check [ "$(recorded umask)" = 0077 ]
    for image in button.png reset.png; do
        check [ -f "$1/_internal/$image" ] && check [ ! -L "$1/_internal/$image" ]
        same "$installed/$image" "$1/_internal/$image"
    done
    check [ -z "$(cd -- "$1/_internal" && ls -A | grep -v -x -e button.png -e reset.png \
        -e internalorgans.json)" ]
}

begin first-start
launch HOME="$home"
ranin "$folder"
same "$installed/internalorgans.json" "$folder/_internal/internalorgans.json"
check [ "$(stat -c %a -- "$folder")" = 700 ]
check [ "$(stat -c %a -- "$folder/_internal")" = 700 ]

begin later-start
mkdir -p -- "$folder/_internal"
printf '{"playerdata": {"clicks": 4242}}' >"$folder/_internal/internalorgans.json"
cp -- "$folder/_internal/internalorgans.json" "$home/progress"
inode=$(stat -c %i -- "$folder/_internal/internalorgans.json")
echo "an image of an older version" >"$folder/_internal/button.png"  # reset.png is missing
launch HOME="$home"
ranin "$folder"
same "$home/progress" "$folder/_internal/internalorgans.json"
check [ "$(stat -c %i -- "$folder/_internal/internalorgans.json")" = "$inode" ]

begin xdg-data-home
launch HOME="$home" XDG_DATA_HOME="$home/my data"
ranin "$home/my data/clickerinos"
check [ ! -e "$home/.local" ]

# Not an absolute path, so no base folder: the default one is used.
for value in '' 'data' './data'; do
    begin "xdg-data-home-ignored-'$value'"
    launch HOME="$home" XDG_DATA_HOME="$value"
    ranin "$folder"
    check [ ! -e "$home/data" ]
done

begin save-linked-elsewhere
mkdir -p -- "$folder/_internal"
printf '{"playerdata": {"clicks": 7}}' >"$home/kept.json"
cp -- "$home/kept.json" "$home/progress"
ln -s -- "$home/kept.json" "$folder/_internal/internalorgans.json"
launch HOME="$home"
ranin "$folder"
check [ "$(readlink -- "$folder/_internal/internalorgans.json")" = "$home/kept.json" ]
same "$home/progress" "$home/kept.json"

begin save-dangling-link
mkdir -p -- "$folder/_internal"
ln -s -- "$home/gone.json" "$folder/_internal/internalorgans.json"
launch HOME="$home"
ranin "$folder"
check [ "$(readlink -- "$folder/_internal/internalorgans.json")" = "$home/gone.json" ]
check [ ! -e "$home/gone.json" ]

# An image linked to a file elsewhere is replaced by a copy; the file elsewhere is not written.
begin image-linked-elsewhere
mkdir -p -- "$folder/_internal"
echo "someone else's picture" >"$home/picture.png"
cp -- "$home/picture.png" "$home/original"
ln -s -- "$home/picture.png" "$folder/_internal/button.png"
launch HOME="$home"
ranin "$folder"
same "$home/original" "$home/picture.png"

begin no-home
launch
check [ "$status" -ne 0 ]
check [ ! -e "$record" ]

if [ "$failures" -ne 0 ]; then
    echo "$failures failed checks" >&2
    exit 1
fi
echo "launcher: all cases passed"
