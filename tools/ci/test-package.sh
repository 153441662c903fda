#!/bin/bash
# Builds the Debian package, installs it into this machine with apt-get and plays it as a player
# would: the menu entry's command, started from another folder with a fresh home, on its own X
# server with openbox. Checks that the button shows, that a click lands in the player's save,
# that a second start keeps that save, and that removing the package leaves it alone. Needs root
# or sudo; a clickerinos package that was installed before is installed again, from this build,
# at the end.
#
#   bash tools/ci/test-package.sh          the package built in build-deb/ (tools/package-deb.sh)
#   bash tools/ci/test-package.sh BUILD    the package made from the tree BUILD, built with it
set -euo pipefail
cd "$(dirname "$0")/../.."
. tools/lib/deps.sh
install_packages desktop-file-utils appstream lintian xvfb openbox xdotool x11-utils \
    x11-xserver-utils imagemagick
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
aptget() {
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 -y -qq "$@" >/dev/null
}
say() { echo "test-package: $*"; }
die() {
    echo "test-package: FAILED: $*" >&2
    exit 1
}
expect() { "$@" || die "$*"; }
installed() {
    dpkg-query -W -f='${Status}' clickerinos 2>/dev/null | grep -q "install ok installed"
}
# Runs the command until it succeeds, for up to a minute: the machine may be slow and busy.
eventually() {
    local until=$((SECONDS + 60))
    until "$@"; do
        [ "$SECONDS" -lt "$until" ] || return 1
        sleep 0.1
    done
}

installed && was_installed=1 || was_installed=0
tmp=$(mktemp -d)
xvfb= openbox= game= ours=0
cleanup() {
    for pid in $game $openbox $xvfb; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    done
    if [ "$ours" = 1 ] && [ "$was_installed" = 0 ] && installed; then aptget remove clickerinos; fi
    rm -rf -- "$tmp"
}
trap cleanup EXIT

say "building the package"
deb=$(bash tools/package-deb.sh "$@" | tail -n 1)
field() { dpkg-deb -f "$deb" "$1"; }
expect [ "$(field Package)" = clickerinos ]
expect [ "$(field Section)" = games ]
[[ "$(field Version)" =~ ^[0-9]+(\.[0-9]+)+-1$ ]] || die "version $(field Version)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || die "maintainer $(field Maintainer)"
expect [ -n "$(field Description | sed -n 2p)" ]  # a synopsis and a long description
# Debian's own checks: no error and no warning but what the package overrides, with its reason
# (packaging/lintian-overrides). The copyright file is checked against the machine-readable form.
lintian --fail-on error,warning -I -E --pedantic "$deb" >"$tmp/lintian" 2>&1 ||
    die "lintian: $(cat "$tmp/lintian")"
# dpkg-shlibdeps found the libraries, by the packages that hold them here (libqt6core6 on Debian
# 12, libqt6core6t64 on 13); the platform plugins are there by name.
holder() { dpkg-query -S "*/$1" | head -n 1 | cut -d: -f1; }
depends=$(field Depends | tr ',' '\n' | awk '{print $1}')
for dependency in libc6 libstdc++6 qt6-qpa-plugins "$(holder libQt6Core.so.6)" \
    "$(holder libQt6Gui.so.6)" "$(holder libQt6Widgets.so.6)"; do
    grep -qxF "$dependency" <<<"$depends" || die "no $dependency in $(field Depends)"
done
# Qt's private API: the very version of Qt the game was built with, as Qt's own Gui asks for it.
qtversion=$(dpkg-query -W -f='${Version}' "$(holder libQt6Gui.so.6)" | sed 's/[+~-].*//')
field Depends | tr ',' '\n' | grep -qE "^ *qt6-base[-a-z]*-abi \(= ${qtversion//./\\.}\)$" ||
    die "no qt6-base-private-abi (= $qtversion) or the like in $(field Depends)"
say "installing $deb"
ours=1
aptget install "$deb"
expect installed

# The files in their places, and the menu entry and metainfo valid.
files=$(dpkg -L clickerinos)
for path in /usr/games/clickerinos /usr/libexec/clickerinos/clickerinos \
    /usr/share/games/clickerinos/_internal/{button.png,reset.png,internalorgans.json} \
    /usr/share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/clickerinos.png \
    /usr/share/man/man6/clickerinos.6.gz /usr/share/doc/clickerinos/{changelog.Debian.gz,copyright}
do
    expect grep -qx -- "$path" <<<"$files"
    expect [ -f "$path" ]
done
desktop=$(grep -x '/usr/share/applications/.*\.desktop' <<<"$files")
metainfo=$(grep -x '/usr/share/metainfo/.*\.metainfo\.xml' <<<"$files")
complaints=$(desktop-file-validate "$desktop" 2>&1) || die "desktop-file-validate: $complaints"
expect [ -z "$complaints" ]
appstreamcli validate --no-net "$metainfo" >"$tmp/appstream" || die "$(cat "$tmp/appstream")"
# The entry's icon is the one installed.
expect [ -f "/usr/share/icons/hicolor/48x48/apps/$(sed -n 's/^Icon=//p' "$desktop").png" ]

# The menu entry's command, as a desktop starts it: the Exec line without its field codes.
read -r -a command <<<"$(sed -n 's/^Exec=//p' "$desktop" | sed 's/ %[a-zA-Z]//g')"
installedinternal=/usr/share/games/clickerinos/_internal
home=$tmp/home
elsewhere=$tmp/elsewhere
mkdir -p "$home" "$elsewhere"
internal=$home/.local/share/clickerinos/_internal
save=$internal/internalorgans.json

say "starting an X server and openbox"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$tmp/display" \
    >"$tmp/xvfb.log" 2>&1 &
xvfb=$!
eventually grep -q . "$tmp/display" || die "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$tmp/display")
openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
openbox=$!
wmready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
eventually wmready || die "openbox did not start"
xsetroot -solid '#3050a0'

# The colour of one pixel, as "r,g,b", on the screen or in an image.
rgb() { sed -n 's/^0,0: (\([0-9]*,[0-9]*,[0-9]*\).*/\1/p'; }
screenpixel() { import -window root -depth 8 -crop "1x1+$1+$2" txt:- | rgb; }
imagepixel() { convert "$1" -depth 8 -crop "1x1+$2+$3" txt:- | rgb; }
buttonwindow() { xdotool search --onlyvisible --name '^button$' 2>/dev/null | head -n 1; }
hasbutton() { [ -n "$(buttonwindow)" ]; }
runninggame() { [ "$(readlink "/proc/$game/exe")" = /usr/libexec/clickerinos/clickerinos ]; }
buttonshown() { [ "$(screenpixel "$cx" "$cy")" = "$want" ]; }
clicks() { grep -q "\"clicks\": $1," "$save"; }

# Starts the game from the menu entry's command and waits for the button to be drawn at the
# middle of its window; cx, cy are that point on the screen.
play() {
    (cd "$elsewhere" && exec env -i HOME="$home" DISPLAY="$DISPLAY" LANG=C.UTF-8 \
        PATH=/usr/local/bin:/usr/bin:/bin:/usr/games "${command[@]}") >"$tmp/game.log" 2>&1 &
    game=$!
    eventually runninggame || die "the launcher did not exec the game: $(cat "$tmp/game.log")"
    eventually hasbutton || die "no button window: $(cat "$tmp/game.log")"
    local window x y w h
    window=$(buttonwindow)
    read -r x y w h < <(xwininfo -id "$window" | awk '/Absolute upper-left X/ {x = $NF}
        /Absolute upper-left Y/ {y = $NF} /Width:/ {w = $NF} /Height:/ {h = $NF}
        END {print x, y, w, h}')
    cx=$((x + w / 2)) cy=$((y + h / 2))
    want=$(imagepixel "$installedinternal/button.png" $((w / 2)) $((h / 2)))
    [[ "$want" =~ ^[0-9]+,[0-9]+,[0-9]+$ ]] || die "no colour read from button.png: $want"
    eventually buttonshown || die "the button is not drawn: $(screenpixel "$cx" "$cy") for $want"
}
quit() {
    kill "$game"
    wait "$game" || true
    game=
}

say "first start, with a fresh home"
play
clicks 0 || die "no fresh save laid out"
xdotool mousemove "$cx" "$cy" click 1
eventually clicks 1 || die "the click is not in $save"
quit
expect [ -z "$(ls -A "$elsewhere")" ]  # nothing where it was started from

say "second start: the save is kept, the images refreshed"
sed -i 's/"clicks": 1,/"clicks": 4242,/' "$save"
cp "$installedinternal/reset.png" "$internal/button.png"  # as from an older version
play
expect cmp -s "$installedinternal/button.png" "$internal/button.png"
xdotool mousemove "$cx" "$cy" click 1
eventually clicks 4243 || die "the click is not added to the kept save $save"
quit

say "removing the package"
aptget remove clickerinos
expect [ ! -e /usr/games/clickerinos ]
expect [ ! -e /usr/share/games/clickerinos ]
expect clicks 4243
expect [ -f "$internal/button.png" ]
expect [ -f "$internal/reset.png" ]
if [ "$was_installed" = 1 ]; then
    say "installing it again, as it was before this test"
    aptget install "$deb"
fi
say "passed"
