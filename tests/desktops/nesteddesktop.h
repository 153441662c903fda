#pragma once

// A Wayland desktop (mutter, kwin or sway) running in a window of an Xvfb of
// its own, with XWayland: programs are X clients of XWayland, and everything
// a player would do and see goes through the compositor, driven and read on
// the outer Xvfb (xdotool, import), where the desktop's output lies at (0, 0).

#include "harness/process.h"
#include "harness/xsession.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class NestedDesktop {
public:
    NestedDesktop(const std::string& compositor, int width, int height);
    ~NestedDesktop();
    NestedDesktop(const NestedDesktop&) = delete;
    NestedDesktop& operator=(const NestedDesktop&) = delete;

    const std::string& compositor() const { return compositor_; }
    // The screen and the input devices, as the outer Xvfb has them.
    const XSession& outer() const { return outer_; }

    // The command that runs what follows it on XWayland, as the desktop's
    // user: the compositors and the game run as an ordinary user (sway
    // refuses root), CLICKERINOS_DESKTOP_USER when that is set.
    std::vector<std::string> asplayer() const;
    // Gives the desktop's user a folder (and all in it) to work in.
    void handover(const std::filesystem::path& folder) const;

    // A command run on XWayland's display; what it printed.
    std::string run(const std::string& command) const;
    // The top-level window titled exactly name, once XWayland has it mapped.
    std::optional<std::string> findwindow(
        const std::string& name,
        std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    bool gone(const std::string& name, std::chrono::milliseconds timeout) const;
    // Where XWayland has a window, in its root's coordinates.
    Rect geometry(const std::string& window) const;
    // Whether the window's top-left corner comes to (x, y) within timeout.
    testing::AssertionResult placed(const std::string& window, int x, int y,
                                    std::chrono::milliseconds timeout) const;
    // The window the desktop says is active, as xdotool names windows.
    std::string activewindow() const;

private:
    // The first mapped window titled exactly name, if any.
    std::string visible(const std::string& name) const;

    std::string compositor_;
    XSession outer_;
    TempDir folder_;
    std::string user_;
    std::unique_ptr<Process> process_;
    std::string display_, xauthority_;
};
