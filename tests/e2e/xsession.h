#pragma once

// End-to-end tests drive the real program on a real X server: Xvfb on a free
// display with openbox managing it, read back with xdotool, xwininfo and xwd.

#include "support/tempdir.h"
#include "ui/anchors.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct Rect {
    int x, y, w, h;
};

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// The colour the root window is painted, so that see-through pixels can be told.
inline constexpr Rgb rootcolour{48, 80, 160};

// The side of the shipped button image, and where the game puts its windows
// with it on the 800 x 600 screen most tests use: the button at (302, 202).
inline constexpr int buttonside = 196;
inline constexpr Anchors at800x600 = anchorsfor(800, 600, buttonside, buttonside);

// A child process, ended by its id when the object goes.
class Process {
public:
    // inchild runs in the child just before it becomes the program: only
    // calls that are safe after fork (setrlimit, signal) belong there.
    Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& cwd = {}, const std::string& output = {},
            const std::function<void()>& inchild = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status once the process has ended within timeout; nothing if
    // it is still running then.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    bool running();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Pixels read off the screen, row by row.
struct Picture {
    Rect at;
    std::vector<Rgb> pixels;
    const Rgb& operator()(int x, int y) const { return pixels[std::size_t(y * at.w + x)]; }
};

// A binary PPM (P6, 8 bits) as ImageMagick writes it; empty if it is none.
Picture ppm(const std::string& bytes);

// The key green, or a blend of it into the drawing or the desktop.
bool greenish(const Rgb& c);
// How many pixels of picture within r (which it must hold) are such.
int count(const Picture& picture, const Rect& within, const std::function<bool(const Rgb&)>& is);
// r and a margin of 24 pixels around it, cut to a screen of width x height.
Rect around(const Rect& r, int width, int height);

// A monitor as RandR 1.5 tells programs of one: a named part of the screen.
// The primary is the one a program puts its first window on.
struct Monitor {
    std::string name;
    Rect at;
    bool primary = false;
};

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

    const std::string& display() const { return display_; }

    // Runs a command on this display and returns what it printed.
    std::string run(const std::string& command) const;

    // shownwindows() on this display.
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
};

// What the screen shows of an image drawn at scale into r, on a screen of
// width x height: pixels of the key green or blends of it on and around r,
// the pixels of r that are not the root's colour, and the drawn pixels of the
// image (those not the key green) times the scale's square.
struct ScaledDrawing {
    int green, shown;
    double drawn;
};
ScaledDrawing scaleddrawing(const XSession& x, const Rect& r, const std::filesystem::path& png,
                            double scale, int width, int height);

// What a shell command printed on stdout.
std::string output(const std::string& command);

// The ids of the windows shown whose titles match pattern (an extended
// regular expression), a line each, as xdotool prints them; run runs a shell
// command on the display and returns what it printed. A window that goes
// while xdotool walks the tree of windows ends its search with an X error and
// nothing printed, as if nothing matched: such a search is made again.
std::string shownwindows(const std::function<std::string(const std::string&)>& run,
                         const std::string& pattern);

// Polls check until it holds or timeout passes; the result of the last check.
bool eventually(const std::function<bool()>& check,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

// What happens to the windows of a display from the moment the watch begins,
// as the X server tells it on a connection of the watch's own: a window shown
// for a moment is seen even when it has gone before a test could look for it.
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

// A folder to run the game in, holding a copy of the shipped _internal/.
struct GameFolder {
    GameFolder();
    std::filesystem::path save() const { return dir / "_internal" / "internalorgans.json"; }
    // The count of clicks in the save; -1 if it cannot be read as one.
    std::int64_t clicks() const;
    TempDir dir;
};

// A game a test started: on this X server (GameRun), or the Windows build
// under Wine on it (WineGame).
class RunningGame {
public:
    virtual ~RunningGame() = default;
    virtual Process& process() = 0;
    // What the game wrote to stderr.
    virtual std::string err() const = 0;
};

// The game, started in folder on session's display; its stdout and stderr go
// to files in the folder. With a wrapper, the game is the last argument of
// that command (strace, say), and the process is the wrapper's.
class GameRun : public RunningGame {
public:
    // env: variables of the game's own (NAME=value), over the test's.
    GameRun(const XSession& session, const GameFolder& folder,
            const std::function<void()>& inchild = {}, const std::vector<std::string>& wrapper = {},
            const std::vector<std::string>& env = {});
    Process& process() override { return *process_; }
    std::string out() const;
    std::string err() const override;

private:
    std::filesystem::path dir_;
    std::unique_ptr<Process> process_;
};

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

// Whether a task bar would list the window: the window manager manages it (it
// is in _NET_CLIENT_LIST), it does not ask to be left out of task bars, and
// it is of a type that task bars list.
bool ontaskbar(const XSession& x, const std::string& window);

// How the game starts at login: the program and the folder it starts in.
struct LoginStart {
    std::string program, folder;
    bool operator==(const LoginStart&) const = default;
};

// Where the cases that apply to both run the game: on this machine's X server,
// or the Windows build under Wine on it. Each test program that runs them
// (tests/e2e/onboth.cpp) defines desktop().
struct Desktop {
    std::string name;  // X11 or Wine
    const char* eol;   // the save's line ending
    // How long the game may take to show a window or answer a key or a press
    // (Wine's first start in a test is slow, and Wine on a busy machine).
    std::chrono::milliseconds patience;
    // Whether each start of the game costs seconds (Wine's server and
    // desktop start with it), so that long tables of start-ups run only
    // their cases marked for every desktop.
    bool slowstarts;
    std::function<std::unique_ptr<RunningGame>(const XSession&, const GameFolder&)> start;
    // Sets the desktop's scale, as its players set it, to dpi (96 is 100%)
    // for the games started while the result lives.
    std::function<std::shared_ptr<void>(const XSession&, int dpi)> scale;
    std::vector<int> dpis;  // the scales the scaled cases try
    // Whether the game's windows keep out of the task bar (the Windows
    // build's do).
    bool notaskbar;
    // Whether the unix status of a game that ended may be SIGKILL's in place
    // of the exit code (Wine's server, on a busy machine, has been seen to end
    // the process so once the program itself had ended).
    bool killedatexit;
    // Whether the game knows where the pointer is only while it is on one of
    // the game's windows, so that a test puts it on the button before it opens
    // the quit dialog there (Wine learns where the pointer is from the events
    // of its own windows only; Windows itself always knows).
    bool pointeronbutton;
    // How the system starts a game played in folder at login, read back
    // (nothing when it does not); and how it should, once switched on.
    std::function<std::optional<LoginStart>(const GameFolder&)> atlogin;
    std::function<LoginStart(const GameFolder&)> startsas;
};
const Desktop& desktop();
