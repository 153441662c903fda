#pragma once

// End-to-end tests drive the real program on a real X server: Xvfb on a free
// display with openbox managing it, read back with xdotool, xwininfo and xwd.

#include "support/tempdir.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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

class XSession {
public:
    XSession(int width, int height);
    // With or without a window manager (openbox).
    XSession(int width, int height, bool windowmanager);

    const std::string& display() const { return display_; }

    // Runs a command on this display and returns what it printed.
    std::string run(const std::string& command) const;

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

private:
    std::unique_ptr<Process> xvfb_;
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

// Polls check until it holds or timeout passes; the result of the last check.
bool eventually(const std::function<bool()>& check,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A folder to run the game in, holding a copy of the shipped _internal/.
struct GameFolder {
    GameFolder();
    std::filesystem::path save() const { return dir / "_internal" / "internalorgans.json"; }
    TempDir dir;
};

// The game, started in folder on session's display; its stdout and stderr go
// to files in the folder. With a wrapper, the game is the last argument of
// that command (strace, say), and the process is the wrapper's.
class GameRun {
public:
    GameRun(const XSession& session, const GameFolder& folder,
            const std::function<void()>& inchild = {},
            const std::vector<std::string>& wrapper = {});
    Process& process() { return *process_; }
    std::string out() const;
    std::string err() const;

private:
    std::filesystem::path dir_;
    std::unique_ptr<Process> process_;
};
