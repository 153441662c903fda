# Installs Debian packages that are missing; sourced by play.sh and test.sh.
install_packages() {
    local missing=()
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "deps: these packages are missing, and there is no sudo to install them:" \
                "run as root: apt-get install ${missing[*]}" >&2
            return 1
        fi
        sudo=(sudo)
    fi
    # Steps that run side by side (tools/test.sh) may install at once: one apt at a time, and
    # another program's apt waited for. The lock is this folder, which any user can open, so
    # that a player's run after root's is never refused it.
    (
        flock 8
        "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install \
            -y -qq --no-install-recommends "${missing[@]}"
    ) 8<"$(dirname "${BASH_SOURCE[0]}")"
}

# Sets the variable named $1 to the processor time, in whole seconds, that this shell's finished
# children have used so far: bash's times, run in this shell (a command substitution would be a
# child with no children of its own).
childcpu() {
    local t
    t=$(mktemp)
    times >"$t"
    printf -v "$1" '%s' "$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/)
        printf "%.0f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$t")"
    rm -f "$t"
}

# qt6-base-private-dev: the key shapes go to the platform window in screen pixels;
# libxcb-shape0-dev: there, under a compositor, they shape only the presses (found through
# pkg-config, which nothing else brings on Debian 12).
build_packages=(cmake ninja-build g++ qt6-base-dev qt6-base-private-dev libxcb-shape0-dev pkgconf
    nlohmann-json3-dev)

# What the Linux tests need beyond the build: Qt's X11 plugin, GoogleTest, an X server with a
# window manager and the tools that drive and read it, strace for the slow disk, dbus-launch,
# which would start a session bus for a game on a desktop that has none, and a screen reader's
# side of AT-SPI: its bus and registry, and the client library in Python that reads the game;
# and trayer, an XEmbed tray for the game's tray icon to dock in; GLib's D-Bus in Python for the
# tests' own StatusNotifierItem tray.
test_packages=(qt6-qpa-plugins libgtest-dev xvfb openbox xdotool x11-utils x11-xserver-utils
    imagemagick strace dbus-x11 at-spi2-core python3-pyatspi trayer python3-gi)
