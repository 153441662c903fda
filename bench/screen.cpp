/*
 * Drives one X connection to look at a screen, move its pointer and time presses. A run of presses
 * clicks on a fixed schedule and, between clicks, reads map events from the same connection,
 * pairing each new window with the oldest press still waiting. Presses land wherever the pointer
 * stands, so it must be placed first.
 */
#include "screen.h"

#include "harness/xsession.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <thread>

using namespace std::chrono_literals;

void add(Presses& into, const Presses& p) {
    into.latency.insert(into.latency.end(), p.latency.begin(), p.latency.end());
    into.sent += p.sent;
    into.reached += p.reached;
    into.onnumber += p.onnumber;
    into.unanswered += p.unanswered;
}

ScreenClient::ScreenClient(const XSession& x) : client_(x.display()) {}

// The moment is taken after the look that matched, so it can lag the change by a look and a sleep.
// A timeout of zero returns nothing without looking once.
std::optional<steady::time_point> ScreenClient::until(int x, int y, Rgb colour,
                                                      std::chrono::milliseconds timeout) const {
    const auto end = steady::now() + timeout;
    while (steady::now() < end) {
        if (pixel(x, y) == colour) return steady::now();
        std::this_thread::sleep_for(200us);
    }
    return std::nullopt;
}

void ScreenClient::pointer(int x, int y) const {
    XTestFakeMotionEvent(client_.handle(), -1, x, y, CurrentTime);
    XSync(client_.handle(), False);
}

int ScreenClient::viewable() const {
    const std::vector<XClient::Id> children = client_.children(client_.root());
    return static_cast<int>(std::count_if(children.begin(), children.end(),
                                          [&](XClient::Id w) { return client_.viewable(w); }));
}

Presses ScreenClient::presses(XClient::Id button, int count, std::chrono::microseconds every) {
    Display* d = client_.handle();
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
    drain();
    Presses out;
    std::deque<steady::time_point> pending;
    auto handle = [&] {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != MapNotify || e.xmap.window == button || pending.empty()) continue;
            out.latency.push_back(ms(steady::now() - pending.front()));
            pending.pop_front();
        }
    };
    // Until the moment given, or until no press waits for its window.
    auto waituntil = [&](steady::time_point end, bool untilanswered) {
        for (;;) {
            handle();
            if (untilanswered && pending.empty()) return;
            const auto now = steady::now();
            if (now >= end) return;
            pollfd fd{ConnectionNumber(d), POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - now);
            // The seconds field stays 0, so one wait is capped just below a second: with 2 s left,
            // 2,000,000 us would make 2,000,000,000 ns, too many for the nanoseconds field. The
            // loop then waits again.
            const timespec ts{
                0, static_cast<long>(std::min<std::int64_t>(left.count() * 1000, 999'999'999))};
            ppoll(&fd, 1, &ts, nullptr);
        }
    };
    const auto start = steady::now();
    for (int i = 0; i < count; ++i) {
        // Due times count from the start, so one late press does not shift the rest: at 50 ms, i =
        // 39 is due at 1950 ms.
        waituntil(start + i * every, false);
        const bool onbutton = underpointer() == button;
        // Windows mapped by now belong to earlier presses; read before this press is queued, they
        // cannot pass for its answer.
        handle();
        const auto sent = steady::now();
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XFlush(d);
        ++out.sent;
        if (onbutton) {
            ++out.reached;
            pending.push_back(sent);
        } else {
            ++out.onnumber;
        }
    }
    waituntil(steady::now() + 2s, true);
    // Every press that reached the button is now counted once: reached equals latency.size() plus
    // unanswered.
    out.unanswered = static_cast<int>(pending.size());
    XSelectInput(d, DefaultRootWindow(d), NoEventMask);
    XSync(d, False);
    drain();
    return out;
}

void ScreenClient::drain() {
    while (XPending(client_.handle())) {
        XEvent e;
        XNextEvent(client_.handle(), &e);
    }
}
