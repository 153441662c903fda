#!/bin/bash
# nested.sh COMPOSITOR OUTER WIDTH HEIGHT FOLDER
#
# Runs a Wayland compositor (mutter, kwin or sway) in a window of the X server
# OUTER, WIDTH x HEIGHT, with XWayland, until it is sent SIGTERM. Once
# XWayland answers, FOLDER/xwayland holds the lines DISPLAY=... and
# XAUTHORITY=... that reach it. FOLDER, the run's own, must be the caller's.
set -uo pipefail
compositor=$1 outer=$2 width=$3 height=$4 folder=$5

export XDG_RUNTIME_DIR=$folder/run
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
export DISPLAY=$outer
unset WAYLAND_DISPLAY
cd "$folder"

# The session's first program: tells where XWayland is, then lives as long as
# the compositor that started it (KWin ends with it), unless told "once".
cat >session.sh <<EOF
printf 'DISPLAY=%s\\nXAUTHORITY=%s\\n' "\$DISPLAY" "\${XAUTHORITY:-}" >"$folder/xwayland.new"
mv "$folder/xwayland.new" "$folder/xwayland"
[ "\${1:-}" = once ] || exec tail --pid="\$PPID" -f /dev/null
EOF

case $compositor in
    mutter)
        # Its X display is told only in its log; the cookie is in the runtime folder.
        MUTTER_DEBUG_DUMMY_MODE_SPECS="${width}x${height}" \
            dbus-run-session -- bash -c 'echo $$ >compositor.pid; exec mutter --nested --wayland' \
            >compositor.log 2>&1 &
        ;;
    kwin)
        # A copy: the installed binary carries a file capability, which a
        # container's bounding set may refuse to grant (exec fails with EPERM).
        mkdir -p kwin && cp /usr/bin/kwin_wayland kwin/kwin_wayland
        dbus-run-session -- bash -c 'echo $$ >compositor.pid; exec "$@"' kwin \
            kwin/kwin_wayland --x11-display "$outer" --socket wayland-kwin \
            --width "$width" --height "$height" --xwayland \
            --exit-with-session "bash $folder/session.sh" >compositor.log 2>&1 &
        ;;
    sway)
        cat >sway.conf <<EOF
output * resolution ${width}x${height} bg #3050a0 solid_color
xwayland enable
exec bash $folder/session.sh once
EOF
        WLR_BACKENDS=x11 WLR_RENDERER=pixman WLR_X11_OUTPUTS=1 WLR_LIBINPUT_NO_DEVICES=1 \
            sway -c sway.conf >compositor.log 2>&1 &
        echo $! >compositor.pid
        ;;
    *)
        echo "nested.sh: no such compositor: $compositor" >&2
        exit 2
        ;;
esac
pid=$!
# The compositor itself, not dbus-run-session: the bus goes once it has ended.
trap 'kill "$(cat compositor.pid)" 2>/dev/null' TERM INT

if [ "$compositor" = mutter ]; then
    for _ in $(seq 600); do
        display=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' compositor.log)
        cookie=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* 2>/dev/null | head -n1)
        if [ -n "$display" ] && [ -n "$cookie" ]; then
            printf 'DISPLAY=%s\nXAUTHORITY=%s\n' "$display" "$cookie" >xwayland
            break
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
fi
wait "$pid"
wait "$pid"  # when a signal cut the first wait short
