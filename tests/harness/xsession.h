#pragma once

// An X server of a test's own: Xvfb on a free display with openbox managing
// it (or none), or Xephyr nested in an Xvfb; its monitors laid out through
// RandR; its windows and pixels read, and input made, as a player's would be.

#include "harness/monitors.h"
#include "harness/picture.h"
#include "harness/process.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class XClient;

class XSession {
public:
    XSession(int width, int height);
    // With or without a window manager (openbox).
    XSession(int width, int height, bool windowmanager);
    // A screen of width x height shown on these monitors alone, which need
    // not cover it (see layout()).
    XSession(int width, int height, const std::vector<Monitor>& monitors);
    // A nested server, Xephyr, in a window on an Xvfb of its own that just
    // holds it, its display the session's: a screen of each size, laid side
    // by side from the left and joined into one by Xinerama, which programs
    // take as so many monitors, the first the primary. With randr false,
    // Xephyr runs without RandR, which programs would ask first (and which
    // tells of the first screen alone); with it, the first screen can change
    // size (xrandr -s) as a monitor's mode does.
    struct Nested {
        std::vector<std::pair<int, int>> screens;
        bool randr = true;
    };
    explicit XSession(const Nested& nested);
    ~XSession();

    // The harness's own connection to the display.
    const XClient& client() const { return *client_; }

    const std::string& display() const { return display_; }

    // Runs a command on this display and returns what it printed.
    std::string run(const std::string& command) const;

    // The ids of the windows shown (mapped, and their ancestors too) whose
    // titles match pattern, an extended regular expression matched whatever
    // the case, a line each, in the order xdotool's search lists them; read
    // through the session's client, which passes over a window that goes as
    // it looks.
    std::string shownwindows(const std::string& pattern) const;

    // The top-level window titled exactly name, once it is mapped.
    std::optional<std::string> findwindow(
        const std::string& name,
        std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool gone(const std::string& name, std::chrono::milliseconds timeout) const;
    // Where the X server has a window, in root coordinates.
    Rect geometry(const std::string& window) const;
    // Whether the window's top-left corner is at (x, y) within timeout.
    bool cornerat(const std::string& window, int x, int y,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // The colour on screen at (x, y).
    Rgb pixel(int x, int y) const;
    // The screen's pixels in r, which must lie on the screen.
    Picture grab(const Rect& r) const;
    // The window that would take a mouse press at (x, y).
    std::string windowat(int x, int y) const;
    std::string rootwindow() const;
    void click(int x, int y) const;
    void key(const std::string& keysym) const;
    void screenshot(const std::string& pngpath) const;

    // Xvfb has one output, which covers the whole screen and cannot be
    // sized apart from it; monitors are RandR 1.5's, laid on the screen by
    // hand. layout switches the output off, so that only the monitors given
    // remain, and the screen keeps its size. The server lists the primary
    // first and the others in the order they came (Qt's order of screens).
    // Each call checks that the server lists what was asked.
    void layout(const std::vector<Monitor>& monitors) const;
    // A monitor plugged in (or one of that name changed; a primary takes
    // that from the monitor that was), and one unplugged.
    void plug(const Monitor& monitor) const;
    void unplug(const std::string& name) const;
    // The screen made width x height, no larger than it began. The monitors
    // stay as they are, even where they now lie beyond it.
    void resize(int width, int height) const;
    // The monitors as the server lists them, and the screen's size.
    std::vector<Monitor> monitors() const;
    std::pair<int, int> size() const;

private:
    XSession(int width, int height, bool windowmanager, const std::vector<Monitor>& monitors);
    void startwm(bool windowmanager);

    std::unique_ptr<Process> xvfb_;
    std::unique_ptr<Process> nested_;  // Xephyr, on xvfb_
    std::unique_ptr<Process> wm_;
    std::string display_;
    std::unique_ptr<XClient> client_;  // gone before the servers
};

// The same, searched by xdotool on a display that the harness does not
// connect to (a Wayland desktop's XWayland, as its player): run runs a shell
// command on the display and returns what it printed. A window that goes
// while xdotool walks the tree of windows ends its search with an X error and
// nothing printed, as if nothing matched: such a search is made again.
std::string shownwindows(const std::function<std::string(const std::string&)>& run,
                         const std::string& pattern);
