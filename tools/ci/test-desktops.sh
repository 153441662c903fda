#!/bin/bash
# The game on Wayland desktops through XWayland: GNOME's mutter and KDE's KWin,
# each nested in an Xvfb of its own, played and read there at 100% and 200%
# (tests/desktops). Run from anywhere; builds in build-test/.
#
# The compositors and the game run as an ordinary user, as players run them:
# $CLICKERINOS_DESKTOP_USER, or else "clickerinos-desktop", made here when it
# is missing. Screenshots of each desktop go to $CLICKERINOS_DESKTOP_SHOTS
# when that is set.
set -euo pipefail
cd "$(dirname "$0")/../.."
. tools/lib/deps.sh
install_packages "${build_packages[@]}" qt6-qpa-plugins libgtest-dev \
    xvfb x11-utils x11-xserver-utils xdotool imagemagick dbus-daemon \
    xwayland mutter kwin-wayland

user=${CLICKERINOS_DESKTOP_USER:-clickerinos-desktop}
if [ "$(id -u)" -eq 0 ]; then
    id "$user" >/dev/null 2>&1 ||
        useradd --system --create-home --shell /usr/sbin/nologin "$user"
    export CLICKERINOS_DESKTOP_USER=$user
    # The player runs the game from this tree: each folder above it lets that user through
    # (a clone in /root, say, would not).
    dir=$PWD
    while [ "$dir" != / ]; do
        if ! runuser -u "$user" -- test -x "$dir"; then
            command -v setfacl >/dev/null || install_packages acl
            setfacl -m "u:$user:x" "$dir"
        fi
        dir=$(dirname "$dir")
    done
else
    # Not root: the desktops run as whoever runs this.
    unset CLICKERINOS_DESKTOP_USER
fi
if [ -n "${CLICKERINOS_DESKTOP_SHOTS:-}" ]; then
    mkdir -p "$CLICKERINOS_DESKTOP_SHOTS"
    chmod a+rwx "$CLICKERINOS_DESKTOP_SHOTS"
fi

cmake -S . -B build-test -G Ninja -DCLICKERINOS_WERROR=ON -DCLICKERINOS_DESKTOPS=ON >/dev/null
cmake --build build-test --target test_desktops
cd build-test
# One desktop at a time: each is a compositor, XWayland and an Xvfb.
ctest --output-on-failure -L desktops --timeout 900
