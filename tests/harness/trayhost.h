#pragma once

// A tray for the game's icon on a session's screen.

#include "harness/picture.h"
#include "harness/process.h"
#include "harness/xsession.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

// An XEmbed tray, trayer, along the bottom right of session's screen, its
// panel on the screen once the object is made, ended with the object.
class TrayHost {
public:
    explicit TrayHost(const XSession& session);
    // The middle of the icon docked in the tray, once one is there within
    // timeout.
    std::optional<std::pair<int, int>> icon(std::chrono::milliseconds timeout) const;
    // Opens the icon's menu with one press of the right button: its window
    // and where it is, once it shows and the game has answered a ping with it
    // still open, within timeout; nothing otherwise.
    std::optional<std::pair<std::string, Rect>> open(int entries,
                                                     std::chrono::milliseconds timeout) const;
    // Opens the icon's menu with one press of the right button (open), and
    // clicks the middle of its entry'th of entries (from 0), which share its
    // height evenly but for narrow margins; false when the menu did not open.
    // With the pointer, not the keys: a menu on the screen takes the keys a
    // moment after it shows.
    bool pick(int entry, int entries, std::chrono::milliseconds timeout) const;

private:
    const XSession& x_;
    std::unique_ptr<Process> trayer_;
    std::string panel_;
    mutable std::string icon_;  // the icon's window, once found
};
