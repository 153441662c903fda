#pragma once

// The harness's one way of asking an X server things and of telling it
// things that no player does: a connection of its own, through Xlib. The
// screen's pixels, where a window is, its title and properties, the tree of
// windows, a ping or a close request sent to a window. (Input goes through
// xdotool, as a player's; the benchmark presses through XTest on this
// connection.) Windows go at any moment, so that a request about
// one may fail: such errors are expected, and the answer is then empty.
//
// Xlib's types stay in xclient.cpp (its macros, None and Bool among them,
// would clash with the tests'): windows and atoms are their X ids.

#include "harness/picture.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

class XClient {
public:
    using Id = unsigned long;  // a window's or an atom's

    // Connects to display, waiting up to timeout for the server to answer;
    // throws if it does not.
    explicit XClient(const std::string& display,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    // The connection itself, for the code that reads its events.
    _XDisplay* handle() const { return display_; }
    const std::string& name() const { return name_; }

    Id root() const;
    Id atom(const std::string& name) const;
    std::string atomname(Id atom) const;

    // The colour on screen at (x, y); (-1, -1, -1) off the screen.
    Rgb pixel(int x, int y) const;
    // The screen's pixels in r; empty where r does not lie on the screen.
    Picture grab(const Rect& r) const;

    // Where the window is, in root coordinates, its border outside (as
    // xwininfo tells it); all -1 once the window has gone.
    Rect geometry(Id window) const;
    // The window's title: _NET_WM_NAME, or WM_NAME without it.
    std::string title(Id window) const;
    // Whether the window is mapped and all its ancestors are.
    bool viewable(Id window) const;
    // The window's children, lowest in the stacking order first.
    std::vector<Id> children(Id window) const;
    // A property of 32-bit items (windows, atoms, cardinals); empty when the
    // window has none.
    std::vector<Id> property(Id window, const std::string& name) const;

    // The root's painted background, where no window covers it.
    void paintroot(const Rgb& colour) const;

    // The root's child (a top-level window, or a window manager's frame)
    // that a press at the pointer would reach now: the server's own answer,
    // shapes and stacking included. 0 for none.
    Id underpointer() const;

    // _NET_WM_PING sent to window, with stamp for the answer to carry.
    void ping(Id window, long stamp) const;
    // WM_DELETE_WINDOW sent to window, as a window manager's close button does.
    void close(Id window) const;

    // What the server has done with every request so far (XSync).
    void sync() const;

private:
    _XDisplay* display_ = nullptr;
    std::string name_;
    Id netname_ = 0;  // _NET_WM_NAME
};
