#pragma once

// A session's screen as the benchmark watches it closely (a command per look
// would cost more than what is measured), and presses on it timed to the
// window each brings up; through the harness's X client.

#include "harness/picture.h"
#include "harness/xclient.h"

#include "figures.h"

#include <chrono>
#include <optional>
#include <vector>

class XSession;

inline constexpr int screenw = 800, screenh = 600;
inline constexpr int cx = screenw / 2, cy = screenh / 2;  // the button's centre

// What a run of presses on the button saw.
struct Presses {
    std::vector<double> latency;  // press to the next new window on screen, ms
    int sent = 0;
    int reached = 0;     // presses that the button took
    int onnumber = 0;    // presses that met a floating number over the button
    int unanswered = 0;  // presses on the button that no window followed
};

void add(Presses& into, const Presses& p);

class ScreenClient {
public:
    explicit ScreenClient(const XSession& x);

    Rgb pixel(int x, int y) const { return client_.pixel(x, y); }
    // Waits until (x, y) shows colour; the moment it did, or nothing.
    std::optional<steady::time_point> until(int x, int y, Rgb colour,
                                            std::chrono::milliseconds timeout) const;
    // The top-level window that a press at the pointer would reach now.
    XClient::Id underpointer() const { return client_.underpointer(); }
    // How many of the root's children are on the screen now.
    int viewable() const;
    // Asks a top-level window to close, as a window manager's close button does.
    void close(XClient::Id w) const { client_.close(w); }
    // The pointer moved, through XTest: as if a mouse did it.
    void pointer(int x, int y) const;

    // count presses at the pointer, one every `every`, each timed from the
    // moment it is sent to the next window the server maps among the root's
    // children (a managed window's frame, or an unmanaged window itself).
    // A press that meets another window than button is that window's, as a
    // player's would be, and expects nothing.
    Presses presses(XClient::Id button, int count, std::chrono::microseconds every);

private:
    void drain();

    XClient client_;
};
