/*
 * Starts a private X server for end-to-end tests, with or without openbox, a tray and the game
 * beside it, and asks the screen what happened. Process forks the programs, and XSession runs
 * command-line tools against its own display and parses what they print, so a failed tool shows up
 * as missing output. WindowWatch instead listens on an Xlib connection in a thread, keeping window
 * events that callers search under a mutex. TrayHost builds on both: it finds the tray icon,
 * clicks it and uses a watch to recognise the menu. Most waiting goes through eventually(), which
 * polls until a deadline.
 */
#include "e2e/xsession.h"

#include "state/jsonform.h"
#include "support/pixels.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <tuple>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// The name is compared with its "=" included: an extra "DISPLAY=:5" drops an inherited
// "DISPLAY=:0" but leaves "DISPLAYX=1". Only inherited variables are dropped, so a name given
// twice in extra stays twice.
std::vector<std::string> currentenv(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        bool replaced = false;
        for (const std::string& x : extra)
            replaced |= var.substr(0, var.find('=') + 1) == x.substr(0, x.find('=') + 1);
        if (!replaced) env.push_back(var);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so it
// closes, adds an escaped quote and opens again: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

// Returns in the parent as soon as the fork is done. Failures in the child are seen later through
// wait(): 126 when the directory could not be entered, 127 when the program could not be run.
// There is no PATH search, so argv[0] must be a path.
Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& cwd, const std::string& output,
                 const std::function<void()>& inchild) {
    std::vector<std::string> envs = currentenv(env);
    // These hold bare pointers into argv and envs, so neither may change or go before execve has
    // read them. Both lists must end in a null pointer.
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Done before the output files are opened, so a relative output path is taken from cwd.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        const std::string out = output.empty() ? "/dev/null" : output + ".out";
        const std::string err = output.empty() ? "/dev/null" : output + ".err";
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        // Only 0, 1 and 2 are replaced. Other descriptors without close-on-exec stay open in the
        // new program, which startserver() needs for its pipe.
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        // Runs in the child alone, after the redirection, so what it prints lands in the output
        // files, and before execve, so it can set what a program inherits.
        if (inchild) inchild();
        execve(args[0], args.data(), envp.data());
        // Reached only when execve failed. Unlike exit(), _exit runs no exit handlers and flushes
        // no buffers that the child copied from the test program.
        _exit(127);
    }
}

Process::~Process() {
    // With a status known the child has been reaped and its number may belong to another process,
    // so nothing is sent. Otherwise it gets 3 seconds to end by itself after SIGTERM, then
    // SIGKILL, and the second wait reaps it.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGTERM);
        if (!wait(3s)) {
            kill(pid_, SIGKILL);
            wait(3s);
        }
    }
}

// Gives the exit code, or nothing if the process still runs at the timeout. The status is kept, so
// later calls return the same value at once.
std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
    eventually(
        [this] {
            // A child can be reaped only once: a second waitpid would fail and never match pid_.
            if (status_) return true;
            int status = 0;
            // WNOHANG keeps the call from blocking, so the timeout holds. Death by a signal is
            // told as a shell does: SIGKILL, 9, gives 137.
            if (waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_.has_value();
        },
        timeout);
    return status_;
}

// A zero timeout still makes one check, which reaps the process if it has just ended.
bool Process::running() { return !wait(0ms); }

// The check comes before the clock, so it runs at least once even with a zero timeout, and once
// more after the last sleep. A slow check can overrun the timeout, as it is not interrupted.
bool eventually(const std::function<bool()>& check, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (check()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(20ms);
    }
}

// The watch's own connection runs on a thread of its own. Windows go at any
// moment, so that requests about them fail: the errors are expected.
struct WindowWatch::State {
    Display* display = nullptr;
    // A pipe whose only use is to end the thread's poll: the destructor writes one byte to
    // wake[1].
    int wake[2] = {-1, -1};
    std::thread thread;

    // Guards the members from here to "when", which the thread and the callers share.
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<WindowEvent> events;
    // The stamps of the pings answered so far; caughtup() waits for its own to appear.
    std::set<long> pongs;
    // "stopping" is the process to halt at the next matching event, "stopped" the one halted and
    // still owed a SIGCONT. -1 means none.
    pid_t stopping = -1, stopped = -1;
    std::function<bool(const WindowEvent&)> when;

    // These two need no lock: the constructor fills them before the thread starts, and after that
    // only the thread touches them.
    std::map<Window, std::pair<int, int>> sizes;  // of the windows watched
    std::map<Window, std::string> mapped;         // and their titles
    // Atoms are numbers the server gives out, so they are fetched once per connection, in the
    // constructor.
    Atom protocols, ping, netname, utf8;

    // Tries _NET_WM_NAME first and falls back to WM_NAME when that is absent or empty. The length
    // of 1024 counts 32-bit units, so at most 4096 bytes are read. An empty result means no title,
    // or a window already gone.
    std::string title(Window w) {
        for (const Atom name : {netname, Atom(XA_WM_NAME)}) {
            Atom type;
            int format;
            unsigned long n, after;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, w, name, 0, 1024, False, AnyPropertyType, &type,
                                   &format, &n, &after, &data) == Success &&
                data) {
                // n counts items, which are bytes only in format 8. Any other format is no text
                // and is treated as empty.
                std::string text(reinterpret_cast<char*>(data), format == 8 ? n : 0);
                XFree(data);
                if (!text.empty()) return text;
            }
        }
        return {};
    }

    // Called with mutex held.
    void record(WindowEvent event) {
        // The event is stored before the predicate sees it. The signal goes out from the watch's
        // thread as the event is handled, and "stopped" then keeps later matches from sending
        // another until resume(). The predicate runs with the mutex held, so it must not call back
        // into the watch.
        events.push_back(std::move(event));
        if (stopping > 0 && stopped < 0 && when(events.back())) {
            kill(stopping, SIGSTOP);
            stopped = stopping;
        }
        changed.notify_all();
    }

    void watch(Window w) {
        // Selected before the attributes are read: a window mapped in between is then either seen
        // as mapped below or announced by an event. In the other order it could be missed.
        XSelectInput(display, w, StructureNotifyMask | PropertyChangeMask);
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, w, &a)) return;
        // An entry here also marks the window as watched: ConfigureNotify is ignored for windows
        // without one.
        sizes[w] = {a.width, a.height};
        // Mapped before the watch could hear of it.
        if (a.map_state != IsUnmapped && !mapped.count(w)) shownow(w);
    }

    // Goes down through all levels, since a window manager's frames hold the programs' windows
    // deeper than the root's children. Windows made later are picked up by CreateNotify instead.
    void watchtree(Window parent) {
        Window root, up, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(display, parent, &root, &up, &children, &n)) return;
        for (unsigned int i = 0; i < n; ++i) {
            watch(children[i]);
            watchtree(children[i]);
        }
        if (children) XFree(children);
    }

    void shownow(Window w) {
        // The entry is made even for an empty title, so that PropertyNotify knows the window is on
        // the screen and can report it once it is named. The title is fetched before the lock is
        // taken, as it waits for the server.
        const std::string name = mapped[w] = title(w);
        if (name.empty()) return;  // told when it has a title
        std::lock_guard lock(mutex);
        record({WindowEvent::mapped, std::to_string(w), name});
    }

    void handle(const XEvent& e) {
        switch (e.type) {
            case CreateNotify:
                // Top-level windows start as children of the root. The selection made by watch()
                // stays with the window when a window manager later moves it into a frame.
                if (e.xcreatewindow.parent == DefaultRootWindow(display))
                    watch(e.xcreatewindow.window);
                break;
            case MapNotify:
                // The root's selection brings a second copy of this event, with the root as its
                // "event" window. Only the window's own copy counts, or each top-level window
                // would be reported twice.
                if (e.xmap.event == e.xmap.window && !mapped.count(e.xmap.window))
                    shownow(e.xmap.window);
                break;
            case UnmapNotify:
                if (e.xunmap.event == e.xunmap.window && mapped.count(e.xunmap.window)) {
                    // The title remembered from the mapping is used, because the window may be
                    // gone by now and could not be asked.
                    const std::string name = mapped[e.xunmap.window];
                    mapped.erase(e.xunmap.window);
                    std::lock_guard lock(mutex);
                    record({WindowEvent::unmapped, std::to_string(e.xunmap.window), name});
                }
                break;
            case ConfigureNotify: {
                const XConfigureEvent& c = e.xconfigure;
                if (c.event != c.window || !sizes.count(c.window)) break;
                auto& size = sizes[c.window];
                // Moves and restacking send this event too. Only a new size is recorded: 300x200
                // moved elsewhere gives nothing, 300x200 grown to 320x200 gives one event.
                if (size == std::make_pair(c.width, c.height)) break;
                // Stored before the title is looked at, so a size that an untitled window took is
                // not reported afterwards.
                size = {c.width, c.height};
                const std::string name = title(c.window);
                if (name.empty()) break;
                std::lock_guard lock(mutex);
                record({WindowEvent::resized, std::to_string(c.window), name, c.width, c.height});
                break;
            }
            case PropertyNotify:
                // A title given after the window was mapped.
                if ((e.xproperty.atom == netname || e.xproperty.atom == XA_WM_NAME) &&
                    mapped.count(e.xproperty.window)) {
                    const std::string name = title(e.xproperty.window);
                    // Programs often set both title properties, which brings two events for one
                    // title; the second finds it unchanged. A real change of title is recorded as
                    // another "mapped" event, under the new title.
                    if (name.empty() || name == mapped[e.xproperty.window]) break;
                    mapped[e.xproperty.window] = name;
                    std::lock_guard lock(mutex);
                    record({WindowEvent::mapped, std::to_string(e.xproperty.window), name});
                }
                break;
            case DestroyNotify:
                // The server may give the number of a destroyed window to a new one, which must
                // start without the old size and title.
                sizes.erase(e.xdestroywindow.window);
                mapped.erase(e.xdestroywindow.window);
                break;
            case ClientMessage:
                // A program's answer to a ping, sent to the root.
                if (e.xclient.message_type == protocols &&
                    static_cast<Atom>(e.xclient.data.l[0]) == ping) {
                    std::lock_guard lock(mutex);
                    // The second word comes back as caughtup() sent it, and so tells which ping
                    // this answers.
                    pongs.insert(e.xclient.data.l[1]);
                    changed.notify_all();
                }
                break;
        }
    }

    void run() {
        const int fd = ConnectionNumber(display);
        while (true) {
            // The queue is emptied before each poll. Xlib may have read events off the socket
            // already, while waiting for a reply in title() for example, and poll would not wake
            // for those.
            while (XPending(display)) {
                XEvent e;
                XNextEvent(display, &e);
                handle(e);
            }
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
            // A signal only interrupts the poll, and the loop goes on; any other failure ends the
            // thread.
            if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents) return;
        }
    }
};

namespace {
// Xlib's default handler ends the whole process on an error such as BadWindow. The return value is
// ignored by Xlib.
int ignoreerrors(Display*, XErrorEvent*) { return 0; }
}  // namespace

WindowWatch::WindowWatch(const XSession& session) : state_(std::make_unique<State>()) {
    static std::once_flag handler;
    // The handler belongs to the process, not to one connection, so setting it once serves all
    // watches and the short-lived connections of caughtup().
    std::call_once(handler, [] { XSetErrorHandler(ignoreerrors); });
    State& s = *state_;
    s.display = XOpenDisplay(session.display().c_str());
    if (!s.display || pipe(s.wake) != 0)
        throw std::runtime_error("cannot watch display " + session.display());
    s.protocols = XInternAtom(s.display, "WM_PROTOCOLS", False);
    s.ping = XInternAtom(s.display, "_NET_WM_PING", False);
    s.netname = XInternAtom(s.display, "_NET_WM_NAME", False);
    s.utf8 = XInternAtom(s.display, "UTF8_STRING", False);
    const Window root = DefaultRootWindow(s.display);
    // New windows, and the answers to pings, which programs send to the root
    // for its structure's listeners (Qt) or its substructure's.
    XSelectInput(s.display, root, SubstructureNotifyMask | StructureNotifyMask);
    // The windows there already, and those that a window manager's frames hold.
    XGrabServer(s.display);
    // While the server is grabbed, no other client can create, map or move a window, so none slips
    // between the listing and the selection. Titled windows already on the screen are recorded
    // here as "mapped".
    s.watchtree(root);
    XUngrabServer(s.display);
    // Sends the ungrab out at once, as other clients stay blocked until the server has it. False
    // keeps the events that are queued for the thread.
    XSync(s.display, False);
    // Started last: from here on the connection, sizes and mapped belong to the thread.
    s.thread = std::thread([&s] { s.run(); });
}

WindowWatch::~WindowWatch() {
    State& s = *state_;
    const char stop = 0;
    if (write(s.wake[1], &stop, 1) != 1) s.thread.detach();
    // The thread uses the connection and the pipe, so it must have ended before they are closed.
    if (s.thread.joinable()) s.thread.join();
    // A process halted by stopat() would otherwise stay halted after the watch is gone. With the
    // thread ended, no new stop can follow.
    resume();
    XCloseDisplay(s.display);
    close(s.wake[0]);
    close(s.wake[1]);
}

// Arms one stop, for events still to come; those already recorded are not looked at. While an
// earlier process is still halted nothing more is stopped until resume().
void WindowWatch::stopat(pid_t process, const std::function<bool(const WindowEvent&)>& when) {
    std::lock_guard lock(state_->mutex);
    state_->stopping = process;
    state_->when = when;
}

// Also disarms a stopat() that has not fired yet.
void WindowWatch::resume() {
    std::lock_guard lock(state_->mutex);
    if (state_->stopped > 0) kill(state_->stopped, SIGCONT);
    state_->stopped = state_->stopping = -1;
}

// Searches all events since the watch began, so one that came before the call counts too, and the
// earliest match is returned, again on each call. "which" runs with the mutex held and may run
// many times for one event; it must not call the watch's own methods.
std::optional<WindowEvent> WindowWatch::await(const std::function<bool(const WindowEvent&)>& which,
                                              std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    std::optional<WindowEvent> found;
    state_->changed.wait_for(lock, timeout, [&] {
        for (const WindowEvent& e : state_->events)
            if (which(e)) {
                found = e;
                return true;
            }
        return false;
    });
    return found;
}

std::vector<WindowEvent> WindowWatch::events() const {
    std::lock_guard lock(state_->mutex);
    return state_->events;
}

// Pings the program behind a window and waits for its answer. A program that takes its events in
// order has then handled whatever came before the ping, and the watch has recorded the window
// changes it made before answering. False when the window is gone or the program does not answer
// in time.
bool WindowWatch::caughtup(const std::string& window, std::chrono::milliseconds timeout) {
    // Sent on a connection of its own: the watch's belongs to its thread.
    static std::atomic<long> serial{1};
    // Unique over all watches and calls, so a late answer to an earlier ping is not mistaken for
    // this one.
    const long stamp = serial++;
    Display* d = XOpenDisplay(DisplayString(state_->display));
    if (!d) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = std::stoul(window);
    e.xclient.message_type = state_->protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(state_->ping);
    e.xclient.data.l[1] = stamp;
    e.xclient.data.l[2] = static_cast<long>(e.xclient.window);
    // With no event mask the server delivers the message to the client that created the window,
    // whatever that client has selected.
    XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
    XSync(d, False);
    XCloseDisplay(d);
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->pongs.count(stamp) > 0; });
}

// The title must match exactly. It is copied into the predicate, which stopat() may keep long
// after the caller's string is gone.
std::function<bool(const WindowEvent&)> shown(const std::string& title) {
    return
        [title](const WindowEvent& e) { return e.kind == WindowEvent::mapped && e.title == title; };
}
std::function<bool(const WindowEvent&)> hidden(const std::string& title) {
    return [title](const WindowEvent& e) {
        return e.kind == WindowEvent::unmapped && e.title == title;
    };
}
std::function<bool(const WindowEvent&)> resized(const std::string& title) {
    return [title](const WindowEvent& e) {
        return e.kind == WindowEvent::resized && e.title == title;
    };
}

XSession::XSession(int width, int height) : XSession(width, height, true) {}

// An empty list of monitors means that the server's own single monitor is left alone.
XSession::XSession(int width, int height, bool windowmanager)
    : XSession(width, height, windowmanager, {}) {}

XSession::XSession(int width, int height, const std::vector<Monitor>& monitors)
    : XSession(width, height, true, monitors) {}

namespace {

// An X server started with -displayfd, and its display once it answers.
std::pair<std::unique_ptr<Process>, std::string> startserver(std::vector<std::string> argv,
                                                             const std::vector<std::string>& env) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // The server picks a free display number and writes it to this descriptor once it is ready, so
    // sessions side by side do not clash.
    argv.insert(argv.begin() + 1, {"-displayfd", std::to_string(fds[1])});
    auto server = std::make_unique<Process>(argv, env);
    // The server must hold the only write end: if it dies without answering, the read below then
    // meets the end of the pipe instead of blocking for good.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    // Throwing here also destroys the Process, which ends a server that is still running. An
    // answer of "99" and a newline would become ":99".
    if (number.empty()) throw std::runtime_error(argv[0] + " did not start");
    return {std::move(server), ":" + number};
}

}  // namespace

XSession::XSession(int width, int height, bool windowmanager,
                   const std::vector<Monitor>& monitors) {
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // Without -noreset the server would start afresh whenever its last client left, losing the
    // root's colour and properties between two tool runs.
    std::tie(xvfb_, display_) =
        startserver({"/usr/bin/Xvfb", "-screen", "0", screen, "-noreset", "-nolisten", "tcp"}, {});
    // Laid out before the window manager starts, which reads them once.
    if (!monitors.empty()) layout(monitors);
    startwm(windowmanager);
}

// Here the display under test is Xephyr, itself a client of an Xvfb that serves only as its
// screen. xvfb_ holds the outer server, nested_ the inner one, and display_ names the inner one.
XSession::XSession(const Nested& nested) {
    int width = 0, height = 0;
    std::vector<std::string> argv{"/usr/bin/Xephyr", "+xinerama", "-noreset",
                                  "-nolisten",       "tcp",       "-no-host-grab"};
    if (!nested.randr) argv.insert(argv.end(), {"-extension", "RANDR"});
    for (const auto& [w, h] : nested.screens) {
        // The screens are given room side by side: 800x600 and 1024x768 need an outer screen of
        // 1824x768.
        width += w;
        height = std::max(height, h);
        argv.insert(argv.end(), {"-screen", std::to_string(w) + "x" + std::to_string(h)});
    }
    std::string host;
    std::tie(xvfb_, host) =
        startserver({"/usr/bin/Xvfb", "-screen", "0",
                     std::to_string(width) + "x" + std::to_string(height) + "x24", "-noreset",
                     "-nolisten", "tcp"},
                    {});
    // Needs the outer server to be answering already, which startserver() has waited for.
    std::tie(nested_, display_) = startserver(argv, {"DISPLAY=" + host});
    startwm(true);
}

void XSession::startwm(bool windowmanager) {
    if (!windowmanager) {
        // run() hides errors, so any output at all proves that the server answered.
        if (!eventually([this] { return !run("xwininfo -root").empty(); }))
            throw std::runtime_error("the X server does not answer");
        run("xsetroot -solid '#3050a0'");
        return;
    }
    wm_ = std::make_unique<Process>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"},
                                    std::vector<std::string>{"DISPLAY=" + display_});
    // A window manager sets this property on the root once it has taken charge. Until then xprop
    // prints a message without "window id".
    if (!eventually([this] {
            return run("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") !=
                   std::string::npos;
        }))
        throw std::runtime_error("openbox did not start");
    run("xsetroot -solid '#3050a0'");
}

namespace {

// RandR takes each monitor's size in millimetres too: here at 96 pixels an
// inch, an ordinary monitor's.
std::string randrgeometry(const Rect& r) {
    // Rounded to the nearest: 1280 pixels give 338.67, so 339, and 1024 give 270.93, so 271. The
    // whole is then "1280/339x1024/271+0+0" for a monitor at the origin.
    const auto mm = [](int pixels) { return std::to_string(std::lround(pixels * 25.4 / 96)); };
    return std::to_string(r.w) + "/" + mm(r.w) + "x" + std::to_string(r.h) + "/" + mm(r.h) + "+" +
           std::to_string(r.x) + "+" + std::to_string(r.y);
}

std::string describe(const std::vector<Monitor>& monitors) {
    std::string text;
    for (const Monitor& m : monitors)
        text += (m.primary ? " *" : " ") + m.name + " " + std::to_string(m.at.w) + "x" +
                std::to_string(m.at.h) + "+" + std::to_string(m.at.x) + "+" +
                std::to_string(m.at.y);
    return text.empty() ? " none" : text;
}

// The millimetres are left out, as monitors() does not keep them.
bool same(const Monitor& a, const Monitor& b) {
    return a.name == b.name && a.primary == b.primary && a.at.x == b.at.x && a.at.y == b.at.y &&
           a.at.w == b.at.w && a.at.h == b.at.h;
}

}  // namespace

void XSession::layout(const std::vector<Monitor>& monitors) const {
    // Xvfb's one output, "screen", and the monitor it makes of itself go.
    // The screen would take the size of the outputs still on (none: an
    // error), so it is given its own size again.
    const auto [w, h] = size();
    run("xrandr --output screen --off --fb " + std::to_string(w) + "x" + std::to_string(h));
    for (const Monitor& m : this->monitors()) unplug(m.name);
    for (const Monitor& m : monitors) plug(m);
    // run() discards xrandr's errors, so the result is read back. Equal counts and each wanted
    // monitor found mean that the lists agree, in whatever order the server gives them.
    const std::vector<Monitor> listed = this->monitors();
    const auto listedtoo = [&](const Monitor& m) {
        return std::any_of(listed.begin(), listed.end(),
                           [&](const Monitor& l) { return same(l, m); });
    };
    if (listed.size() != monitors.size() ||
        !std::all_of(monitors.begin(), monitors.end(), listedtoo))
        throw std::runtime_error("asked for monitors" + describe(monitors) + ", the server has" +
                                 describe(listed));
}

void XSession::plug(const Monitor& monitor) const {
    // The server changes no monitor in place (BadValue): it goes first.
    const auto before = monitors();
    if (std::any_of(before.begin(), before.end(),
                    [&](const Monitor& m) { return m.name == monitor.name; }))
        unplug(monitor.name);
    // Quoted because the "*" that marks the primary monitor would otherwise be open to the shell's
    // expansion. "none" means that no output belongs to the monitor.
    run("xrandr --setmonitor " + quote((monitor.primary ? "*" : "") + monitor.name) + " " +
        randrgeometry(monitor.at) + " none");
    const auto listed = monitors();
    if (std::none_of(listed.begin(), listed.end(),
                     [&](const Monitor& m) { return same(m, monitor); }))
        throw std::runtime_error("could not plug in" + describe({monitor}) + ": the server has" +
                                 describe(listed));
}

void XSession::unplug(const std::string& name) const {
    run("xrandr --delmonitor " + quote(name));
    const auto listed = monitors();
    // Only the new list tells whether the deletion worked, for xrandr's exit status and errors are
    // not seen here.
    if (std::any_of(listed.begin(), listed.end(), [&](const Monitor& m) { return m.name == name; }))
        throw std::runtime_error("could not unplug " + name + ": the server has" +
                                 describe(listed));
}

void XSession::resize(int width, int height) const {
    run("xrandr --fb " + std::to_string(width) + "x" + std::to_string(height));
    // size() gives -1 by -1 when it cannot be read, which ends up here as a failure too.
    if (size() != std::make_pair(width, height))
        throw std::runtime_error("could not make the screen " + std::to_string(width) + "x" +
                                 std::to_string(height));
}

std::vector<Monitor> XSession::monitors() const {
    // " 0: *A 1280/339x1024/271+0+0  outputs", a + before the name of the
    // monitor an output makes of itself.
    static const std::regex line(R"(^ *\d+: \+?(\*?)(\S+) (\d+)/\d+x(\d+)/\d+\+(-?\d+)\+(-?\d+))");
    std::vector<Monitor> monitors;
    std::istringstream listing(run("xrandr --listmonitors"));
    std::smatch m;
    // The heading with the number of monitors does not match and is skipped. The line shown above
    // gives "*", "A", 1280, 1024, 0 and 0; the corner goes first into the rectangle, then the
    // size.
    for (std::string text; std::getline(listing, text);)
        if (std::regex_search(text, m, line))
            monitors.push_back(
                {m[2],
                 {std::stoi(m[5]), std::stoi(m[6]), std::stoi(m[3]), std::stoi(m[4])},
                 m[1] == "*"});
    return monitors;
}

std::pair<int, int> XSession::size() const {
    const std::string out = run("xrandr --current");
    int w = -1, h = -1;
    const auto at = out.find(" current ");
    if (at != std::string::npos) std::sscanf(out.c_str() + at, " current %d x %d", &w, &h);
    return {w, h};
}

std::string XSession::run(const std::string& command) const {
    // The assignment in front reaches only the first simple command, so a command with a pipe or a
    // list needs its own "sh -c". Errors are dropped and the exit status is not reported: callers
    // must judge by the output.
    return output("DISPLAY=" + display_ + " " + command + " 2>/dev/null");
}

// Blocks until the command closes its output. Bytes are appended by count, so binary data such as
// a picture comes through whole. A command that could not be started gives an empty string, like
// one that printed nothing.
std::string output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The inner shell joins the errors to the output before the "2>/dev/null" of run() can drop them.
// The pattern is quoted twice, once for each shell.
std::string shownwindows(const std::function<std::string(const std::string&)>& run,
                         const std::string& pattern) {
    // xdotool's errors go with its output, where they tell a failed search
    // from one that found nothing.
    const std::string command =
        "sh -c " + quote("xdotool search --onlyvisible --name " + quote(pattern) + " 2>&1");
    std::string out;
    // A window that goes during the search makes xdotool fail with an X error, so the search is
    // simply repeated. An empty answer without such an error is a true "none".
    for (int tries = 0; tries < 20; ++tries) {
        out = run(command);
        if (out.find("X Error") == std::string::npos) return out;
    }
    throw std::runtime_error("xdotool failed to search the windows 20 times: " + out);
}

std::string XSession::shownwindows(const std::string& pattern) const {
    // The leading "::" picks the free function; the member of the same name would hide it.
    return ::shownwindows([this](const std::string& command) { return run(command); }, pattern);
}

// The name becomes an anchored regular expression, so it must match the whole title and its
// special characters keep their meaning. Of several matching windows the first listed is taken.
std::optional<std::string> XSession::findwindow(const std::string& name,
                                                std::chrono::milliseconds timeout) const {
    std::string id;
    eventually(
        [&] {
            std::istringstream ids(shownwindows("^" + name + "$"));
            return static_cast<bool>(ids >> id);
        },
        timeout);
    if (id.empty()) return std::nullopt;
    return id;
}

// True as well for a window that was never shown, so a test should have seen it before.
bool XSession::gone(const std::string& name, std::chrono::milliseconds timeout) const {
    return eventually([&] { return shownwindows("^" + name + "$").empty(); }, timeout);
}

bool XSession::cornerat(const std::string& window, int x, int y,
                        std::chrono::milliseconds timeout) const {
    return eventually(
        [&] {
            const Rect r = geometry(window);
            return r.x == x && r.y == y;
        },
        timeout);
}

// The corner is that of the window itself, without the frame a window manager puts around it. All
// four values stay -1 when the window cannot be found.
Rect XSession::geometry(const std::string& window) const {
    std::istringstream info(run("xwininfo -id " + window));
    Rect r{-1, -1, -1, -1};
    std::string line;
    while (std::getline(info, line)) {
        auto value = [&](const char* label, int& into) {
            const auto at = line.find(label);
            // atoi skips the spaces after the label. The search minds capitals, so "Border width:"
            // is not taken for "Width:".
            if (at != std::string::npos) into = std::atoi(line.c_str() + at + std::strlen(label));
        };
        value("Absolute upper-left X:", r.x);
        value("Absolute upper-left Y:", r.y);
        value("Width:", r.w);
        value("Height:", r.h);
    }
    return r;
}

Rgb XSession::pixel(int x, int y) const {
    // Not xwd: it builds its picture window by window when a window has a
    // colormap of its own, as Qt's do, and then ignores their shapes.
    const std::string out = run("/usr/bin/import -window root -depth 8 -crop 1x1+" +
                                std::to_string(x) + "+" + std::to_string(y) + " txt:-");
    Rgb c{-1, -1, -1};
    // The newline skips the header line that ImageMagick writes first. A pixel of #3050a0 follows
    // as "0,0: (48,80,160)"; without a match the colour stays -1 in each channel.
    const auto at = out.find("\n0,0: (");
    if (at != std::string::npos)
        std::sscanf(out.c_str() + at, "\n0,0: (%d,%d,%d", &c.r, &c.g, &c.b);
    return c;
}

Picture XSession::grab(const Rect& r) const {
    Picture picture = ppm(run("/usr/bin/import -window root -depth 8 -crop " + std::to_string(r.w) +
                              "x" + std::to_string(r.h) + "+" + std::to_string(r.x) + "+" +
                              std::to_string(r.y) + " ppm:-"));
    // Catches both a failed import, for which ppm() gives an empty picture, and an area reaching
    // past the screen's edge, which comes back cut.
    if (picture.at.w != r.w || picture.at.h != r.h)
        throw std::runtime_error("could not read the screen at " + std::to_string(r.x) + "," +
                                 std::to_string(r.y));
    // ppm() places the picture at 0,0. Moving it to r lets count() take areas in screen
    // coordinates.
    picture.at = r;
    return picture;
}

Picture ppm(const std::string& out) {
    // P6, width, height, 255, then the bytes.
    std::istringstream header(out);
    std::string magic;
    int w = 0, h = 0, max = 0;
    header >> magic >> w >> h >> max;
    // Exactly one byte of white space parts the header from the pixels, which may themselves look
    // like white space. For "P6", "2 1" and "255" on three lines the header is 11 bytes long, and
    // 6 bytes of pixels must follow.
    const std::size_t start = std::size_t(header.tellg()) + 1;
    if (magic != "P6" || max != 255 || out.size() < start + std::size_t(3 * w * h)) return {};
    Picture picture{{0, 0, w, h}, {}};
    picture.pixels.reserve(std::size_t(w * h));
    // Three bytes to a pixel, row by row from the top. Without the casts a byte of 200 would turn
    // into -56 where char is signed.
    for (std::size_t i = start; i < start + std::size_t(3 * w * h); i += 3)
        picture.pixels.push_back({static_cast<unsigned char>(out[i]),
                                  static_cast<unsigned char>(out[i + 1]),
                                  static_cast<unsigned char>(out[i + 2])});
    return picture;
}

bool greenish(const Rgb& c) { return greenishcolour(c.r, c.g, c.b); }

int count(const Picture& picture, const Rect& within, const std::function<bool(const Rgb&)>& is) {
    // "within" uses the same coordinates as picture.at and must lie inside it: in a picture at
    // 100,50 the pixel 104,50 is read as 4,0.
    int n = 0;
    for (int y = within.y; y < within.y + within.h; ++y)
        for (int x = within.x; x < within.x + within.w; ++x)
            n += is(picture(x - picture.at.x, y - picture.at.y));
    return n;
}

Rect around(const Rect& r, int width, int height) {
    // The margin is cut at the screen's edges, because grab() refuses a partial picture. On
    // 800x600, a rectangle of 50x20 at 10,100 becomes 84x68 at 0,76.
    const int margin = 24;
    const int x = std::max(0, r.x - margin), y = std::max(0, r.y - margin);
    return {x, y, std::min(width, r.x + r.w + margin) - x,
            std::min(height, r.y + r.h + margin) - y};
}

ScaledDrawing scaleddrawing(const XSession& x, const Rect& r, const std::filesystem::path& png,
                            double scale, int width, int height) {
    const Picture screen = x.grab(around(r, width, height));
    const Picture image = ppm(x.run("convert '" + png.string() + "' ppm:-"));
    // The first count takes in the margin, to find green that shows around the drawing as well.
    // The last leaves out the image's pure green and scales areas, so by the square: 100 pixels at
    // 1.5 make 225.
    return {count(screen, screen.at, greenish),
            count(screen, r, [](const Rgb& c) { return c != rootcolour; }),
            scale * scale * count(image, image.at, [](const Rgb& c) {
                return c != Rgb{0, 255, 0};
            })};
}

std::string XSession::windowat(int x, int y) const {
    // This really moves the pointer, so windows under it may react.
    const std::string out = run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                                " getmouselocation --shell");
    const auto at = out.find("WINDOW=");
    return at == std::string::npos ? "" : out.substr(at + 7, out.find('\n', at) - at - 7);
}

std::string XSession::rootwindow() const {
    const std::string out = run("xwininfo -root");
    // xwininfo prints hexadecimal, while the other functions here use decimal numbers: 0x50a
    // becomes "1290". The conversion stops at the space after the number.
    const auto at = out.find("Window id: ");
    return at == std::string::npos ? ""
                                   : std::to_string(std::stoul(out.substr(at + 11), nullptr, 16));
}

void XSession::click(int x, int y) const {
    // One xdotool call does both, moving first. It returns when the click is sent, not when the
    // program has handled it.
    run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

// With no window named, the key goes to whichever window has the focus.
void XSession::key(const std::string& keysym) const { run("xdotool key " + keysym); }

void XSession::screenshot(const std::string& pngpath) const {
    run("/usr/bin/import -window root " + quote(pngpath));
}

TrayHost::TrayHost(const XSession& session) : x_(session) {
    // Its panel shows once trayer holds the tray's selection: a program
    // started before then finds no tray. It takes a second or two on a busy
    // machine; now and then there (Debian 13's, with two compiles beside it)
    // trayer never shows it, waiting for good: that one is ended, and another
    // started.
    for (int tries = 0; tries < 4 && panel_.empty(); ++tries) {
        // The old trayer must end first. The assignment below would start the new one while the
        // old still ran and could hold the tray's selection.
        trayer_.reset();
        trayer_ = std::make_unique<Process>(
            std::vector<std::string>{"/usr/bin/trayer", "--edge", "bottom", "--align", "right",
                                     "--widthtype", "pixel", "--width", "64", "--heighttype",
                                     "pixel", "--height", "32"},
            std::vector<std::string>{"DISPLAY=" + session.display()}, std::string(), std::string());
        if (const auto panel = x_.findwindow("panel", std::chrono::seconds(15))) panel_ = *panel;
    }
    if (panel_.empty()) throw std::runtime_error("trayer showed no panel, started 4 times");
}

std::optional<std::pair<int, int>> TrayHost::icon(std::chrono::milliseconds timeout) const {
    // The icon is the innermost window in the panel: xwininfo indents each
    // level of the tree further, and gives each window's corner on the
    // screen last ("WxH+x+y  +X+Y").
    static const std::regex line(
        R"(^( *)(0x[0-9a-f]+) .* (\d+)x(\d+)\+-?\d+\+-?\d+ +\+(-?\d+)\+(-?\d+)$)");
    std::optional<std::pair<int, int>> middle;
    eventually(
        [&] {
            std::istringstream tree(x_.run("xwininfo -tree -id " + panel_));
            // Only a deeper indentation replaces the window found so far, so the first of several
            // at the same depth wins.
            std::size_t deepest = 0;
            for (std::string l; std::getline(tree, l);) {
                std::smatch m;
                if (!std::regex_match(l, m, line) || m[1].length() <= std::ptrdiff_t(deepest))
                    continue;
                const int w = std::stoi(m[3]), h = std::stoi(m[4]);
                // Windows this small are not taken for an icon, however deep they lie.
                if (w < 8 || h < 8) continue;
                deepest = std::size_t(m[1].length());
                // The last pair on the line is the corner on the screen, so a 24x24 icon at
                // 1372,996 gives the point 1384,1008.
                middle = std::make_pair(std::stoi(m[5]) + w / 2, std::stoi(m[6]) + h / 2);
                // As xdotool and the window watch name it.
                icon_ = std::to_string(std::stoul(m[2], nullptr, 16));
            }
            return middle.has_value();
        },
        timeout);
    return middle;
}

// Right-clicks the icon and returns the menu's window and place. Gives nothing if there is no
// icon, no menu in time, or a menu that closed again at once. The timeout applies to each of the
// three waits, not to their sum.
std::optional<std::pair<std::string, Rect>> TrayHost::open(
    int entries, std::chrono::milliseconds timeout) const {
    const auto at = icon(timeout);
    if (!at) return std::nullopt;
    // The watch tells of the windows on the screen as it begins, too: the
    // menu is the one that was not.
    std::set<std::string> before;
    std::istringstream shown(x_.shownwindows(""));
    for (std::string id; shown >> id;) before.insert(id);
    // Must be listening before the click, or a quick menu could come and go unseen.
    WindowWatch watch(x_);
    // A tool tip may show as well: the menu is the one as tall as its entries.
    Rect r{};
    const auto ismenu = [&](const WindowEvent& e) {
        if (e.kind != WindowEvent::mapped || before.contains(e.window) || e.window == panel_ ||
            e.window == icon_)
            return false;
        // Kept outside the predicate: await() stops at the first match, so r then holds the menu's
        // rectangle. With 5 entries the window must be at least 80 pixels high.
        r = x_.geometry(e.window);
        return r.h >= 16 * entries;
    };
    x_.run("xdotool mousemove " + std::to_string(at->first) + " " + std::to_string(at->second) +
           " click 3");
    const auto menu = watch.await(ismenu, timeout);
    if (!menu) return std::nullopt;
    // A menu that closes as it opens has done so once the game has handled
    // what came before an answer to a ping.
    const auto closed = [&] {
        const auto events = watch.events();
        return std::any_of(events.begin(), events.end(), [&](const WindowEvent& e) {
            return e.kind == WindowEvent::unmapped && e.window == menu->window;
        });
    };
    // The ping comes first: only after its answer is the list of events sure to hold a closing
    // that the program did before answering.
    if (!watch.caughtup(menu->window, timeout) || closed()) return std::nullopt;
    return std::make_pair(menu->window, r);
}

bool TrayHost::pick(int entry, int entries, std::chrono::milliseconds timeout) const {
    const auto menu = open(entries, timeout);
    if (!menu) return false;
    const Rect& r = menu->second;
    // Entries count from 0 and are taken to be equally high; the click goes to the middle of one.
    // In a menu 120 high with 5 entries, entry 2 is hit 60 pixels down. Dividing last keeps the
    // rounding small.
    x_.click(r.x + r.w / 2, r.y + r.h * (2 * entry + 1) / (2 * entries));
    return true;
}

GameFolder::GameFolder() {
    // Each folder gets its own copy, so what a game changes there stays out of the source tree and
    // of other tests.
    std::filesystem::copy(CLICKERINOS_SOURCE_DIR "/_internal", dir / "_internal",
                          std::filesystem::copy_options::recursive);
}

GameRun::GameRun(const XSession& session, const GameFolder& folder,
                 const std::function<void()>& inchild, const std::vector<std::string>& wrapper,
                 const std::vector<std::string>& env)
    : dir_(folder.dir.path()) {
    // A wrapper comes first and is what gets executed, with the game's binary as its last
    // argument. With no wrapper the binary is run directly.
    std::vector<std::string> argv = wrapper;
    argv.push_back(CLICKERINOS_BINARY);
    std::vector<std::string> vars{"DISPLAY=" + session.display(), "QT_QPA_PLATFORM=xcb"};
    vars.insert(vars.end(), env.begin(), env.end());
    // The game runs inside its folder, and its output goes to "game.out" and "game.err" there,
    // where out() and err() read it.
    process_ =
        std::make_unique<Process>(argv, vars, dir_.string(), (dir_ / "game").string(), inchild);
}

bool ontaskbar(const XSession& x, const std::string& window) {
    const std::string clients = x.run("xprop -root _NET_CLIENT_LIST");
    std::ostringstream hex;
    // xprop lists windows in hexadecimal, so the decimal number is converted. The word boundary at
    // the end keeps 0x120000 from matching 0x1200007.
    hex << "0x" << std::hex << std::stoul(window);
    if (!std::regex_search(clients, std::regex(hex.str() + "\\b"))) return false;
    const std::string props = x.run("xprop -id " + window + " _NET_WM_STATE _NET_WM_WINDOW_TYPE");
    if (props.find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos) return false;
    // A window that sets no type counts as an ordinary one: xprop prints "(ATOM)" after the name
    // only when the property exists. Any other type, such as a utility window, is refused.
    return props.find("_NET_WM_WINDOW_TYPE_NORMAL") != std::string::npos ||
           props.find("_NET_WM_WINDOW_TYPE_DIALOG") != std::string::npos ||
           props.find("_NET_WM_WINDOW_TYPE(ATOM)") == std::string::npos;
}

std::int64_t GameFolder::clicks() const {
    // A save that cannot be read (one a test spoilt, or none yet): no count.
    try {
        return readjson(slurp(save()))["playerdata"]["clicks"].get<std::int64_t>();
    } catch (const std::exception&) {
        return -1;
    }
}

// Read from the disk at each call, so while the game runs this is only what it has written so far.
std::string GameRun::out() const { return slurp(dir_ / "game.out"); }
std::string GameRun::err() const { return slurp(dir_ / "game.err"); }
