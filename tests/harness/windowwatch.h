#pragma once

// What happens to the windows of a display from the moment the watch begins,
// as the X server tells it on a connection of the watch's own: a window shown
// for a moment is seen even when it has gone before a test could look for it.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class XSession;

struct WindowEvent {
    enum Kind { mapped, unmapped, resized } kind;
    std::string window;  // its id, as xdotool gives it
    std::string title;
    int w = 0, h = 0;  // its new size, when resized
};

class WindowWatch {
public:
    explicit WindowWatch(const XSession& session);
    ~WindowWatch();  // continues the process it stopped, if any
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    // Stops process (SIGSTOP) at the first event from now on for which when
    // holds, as the watch hears of it: a window the program shows for a moment
    // stays as it was for as long as the test looks at it.
    void stopat(pid_t process, const std::function<bool(const WindowEvent&)>& when);
    // Continues the process stopped.
    void resume();
    // The first event seen since the watch began for which which holds,
    // waiting up to timeout for it.
    std::optional<WindowEvent> await(const std::function<bool(const WindowEvent&)>& which,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Every event seen so far.
    std::vector<WindowEvent> events() const;
    // Whether the program that owns window has handled everything the X
    // server sent it before this call, within timeout: it answered a ping
    // (_NET_WM_PING), which it reads in order with the rest, on the thread
    // that runs its timers.
    bool caughtup(const std::string& window,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Events of the window titled title: shown, gone, or resized.
std::function<bool(const WindowEvent&)> shown(const std::string& title);
std::function<bool(const WindowEvent&)> hidden(const std::string& title);
std::function<bool(const WindowEvent&)> resized(const std::string& title);
