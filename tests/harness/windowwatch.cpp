/*
 * Keeps a log of the windows shown, hidden and resized on an X display. The constructor selects
 * the events and walks the windows already there, then starts a thread that alone reads the
 * connection from then on. The thread appends to events and pongs under mutex and notifies
 * changed, on which await and caughtup sleep. stopat arms a condition at which the thread stops a
 * process with SIGSTOP, and resume, which the destructor also calls, lets it go on.
 */
#include "harness/windowwatch.h"

#include "harness/xclient.h"
#include "harness/xsession.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

// The watch's own connection runs on a thread of its own. Windows go at any
// moment, so that requests about them fail: the errors are expected.
struct WindowWatch::State {
    std::unique_ptr<XClient> client;
    Display* display = nullptr;
    // run polls the read end beside the connection; the destructor writes a byte to the other end
    // to finish the thread.
    int wake[2] = {-1, -1};
    std::thread thread;

    // Guards the members from here to when. Those after it need no lock: the constructor fills
    // them before the thread starts, and then only the thread uses them.
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<WindowEvent> events;
    std::set<long> pongs;
    pid_t stopping = -1, stopped = -1;
    std::function<bool(const WindowEvent&)> when;

    std::map<Window, std::pair<int, int>> sizes;  // of the windows watched
    std::map<Window, std::string> mapped;         // and their titles
    Atom protocols, ping, netname;

    std::string title(Window w) { return client->title(w); }

    // Called with mutex held.
    void record(WindowEvent event) {
        events.push_back(std::move(event));
        // stopped stays set after a match, so the process is stopped once until resume clears it.
        // when runs with mutex held, so it must not call the watch's own methods that lock it,
        // such as events.
        if (stopping > 0 && stopped < 0 && when(events.back())) {
            kill(stopping, SIGSTOP);
            stopped = stopping;
        }
        changed.notify_all();
    }

    void watch(Window w) {
        // Selected before the attributes are read: a window mapped in between is then found by one
        // or both ways, and its entry in mapped keeps it from being recorded twice.
        XSelectInput(display, w, StructureNotifyMask | PropertyChangeMask);
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, w, &a)) return;
        sizes[w] = {a.width, a.height};
        // Mapped before the watch could hear of it.
        if (a.map_state != IsUnmapped && !mapped.count(w)) shownow(w);
    }

    void watchtree(Window parent) {
        for (const XClient::Id child : client->children(parent)) {
            watch(child);
            watchtree(child);
        }
    }

    void shownow(Window w) {
        // Entered even when the title is empty: PropertyNotify reports a late title only for
        // windows in mapped.
        const std::string name = mapped[w] = title(w);
        if (name.empty()) return;  // told when it has a title
        std::lock_guard lock(mutex);
        record({WindowEvent::mapped, std::to_string(w), name});
    }

    void handle(const XEvent& e) {
        switch (e.type) {
            case CreateNotify:
                if (e.xcreatewindow.parent == DefaultRootWindow(display))
                    watch(e.xcreatewindow.window);
                break;
            case MapNotify:
                // A top-level window's mapping is heard twice, through the root's substructure and
                // through the window's own structure. Only the window's own copy has event equal
                // to window.
                if (e.xmap.event == e.xmap.window && !mapped.count(e.xmap.window))
                    shownow(e.xmap.window);
                break;
            case UnmapNotify:
                if (e.xunmap.event == e.xunmap.window && mapped.count(e.xunmap.window)) {
                    // The title last known, since the window may already be gone and unable to
                    // tell it.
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
                // Moves and restacking send ConfigureNotify as well; only a new size is recorded.
                if (size == std::make_pair(c.width, c.height)) break;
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
                    // Programs often set both title properties; the second change then brings the
                    // same name and is dropped. A really new title is recorded as mapped again, so
                    // one window can have several such events.
                    if (name.empty() || name == mapped[e.xproperty.window]) break;
                    mapped[e.xproperty.window] = name;
                    std::lock_guard lock(mutex);
                    record({WindowEvent::mapped, std::to_string(e.xproperty.window), name});
                }
                break;
            case DestroyNotify:
                // The server may give the id to a later window, which must not inherit this one's
                // size or title.
                sizes.erase(e.xdestroywindow.window);
                mapped.erase(e.xdestroywindow.window);
                break;
            case ClientMessage:
                // A program's answer to a ping, sent to the root.
                if (e.xclient.message_type == protocols &&
                    static_cast<Atom>(e.xclient.data.l[0]) == ping) {
                    std::lock_guard lock(mutex);
                    // A ping's answer carries its stamp back in l[1], by which caughtup knows its
                    // own.
                    pongs.insert(e.xclient.data.l[1]);
                    changed.notify_all();
                }
                break;
        }
    }

    void run() {
        const int fd = ConnectionNumber(display);
        while (true) {
            // Emptied before poll: waiting for a reply, as a title request does, can already have
            // read events from the socket into Xlib's queue, where poll would not see them.
            while (XPending(display)) {
                XEvent e;
                XNextEvent(display, &e);
                handle(e);
            }
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents) return;
        }
    }
};

WindowWatch::WindowWatch(const XSession& session) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.client = std::make_unique<XClient>(session.display());
    s.display = s.client->handle();
    if (pipe(s.wake) != 0) throw std::runtime_error("cannot watch display " + session.display());
    s.protocols = s.client->atom("WM_PROTOCOLS");
    s.ping = s.client->atom("_NET_WM_PING");
    s.netname = s.client->atom("_NET_WM_NAME");
    const Window root = DefaultRootWindow(s.display);
    // New windows, and the answers to pings, which programs send to the root
    // for its structure's listeners (Qt) or its substructure's.
    XSelectInput(s.display, root, SubstructureNotifyMask | StructureNotifyMask);
    // The windows there already, and those that a window manager's frames hold.
    XGrabServer(s.display);
    // With the server grabbed, no other client can make or map a window between the listing of the
    // tree and the selecting of its events.
    s.watchtree(root);
    XUngrabServer(s.display);
    // The ungrab may sit in Xlib's buffer until something flushes it, with the other clients held
    // up; XSync sends it and waits for the server.
    XSync(s.display, False);
    s.thread = std::thread([&s] { s.run(); });
}

WindowWatch::~WindowWatch() {
    State& s = *state_;
    const char stop = 0;
    if (write(s.wake[1], &stop, 1) != 1) s.thread.detach();
    if (s.thread.joinable()) s.thread.join();
    // After the join, so that the thread cannot stop the process again once it has been let go.
    resume();
    close(s.wake[0]);
    close(s.wake[1]);
}

void WindowWatch::stopat(pid_t process, const std::function<bool(const WindowEvent&)>& when) {
    std::lock_guard lock(state_->mutex);
    state_->stopping = process;
    state_->when = when;
}

void WindowWatch::resume() {
    std::lock_guard lock(state_->mutex);
    if (state_->stopped > 0) kill(state_->stopped, SIGCONT);
    state_->stopped = state_->stopping = -1;
}

std::optional<WindowEvent> WindowWatch::await(const std::function<bool(const WindowEvent&)>& which,
                                              std::chrono::milliseconds timeout) {
    // Searches the log from its start, so an event recorded before the call counts and returns at
    // once. which runs with mutex held and must not call the watch's locking methods.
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

bool WindowWatch::caughtup(const std::string& window, std::chrono::milliseconds timeout) {
    // Sent on a connection of its own: the watch's belongs to its thread.
    static std::atomic<long> serial{1};
    // The counter is shared by all watches in the program: answers go to the root, where each
    // watch on the display hears them, and a stamp of its own keeps one from taking another's
    // answer.
    const long stamp = serial++;
    try {
        XClient(state_->client->name(), std::chrono::seconds(0)).ping(std::stoul(window), stamp);
    } catch (const std::runtime_error&) {
        return false;
    }
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->pongs.count(stamp) > 0; });
}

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
