/*
 * Changes the X server's monitors and screen size through the xrandr command, then reads each
 * change back. plug, unplug and layout check a fresh monitors() listing, and resize checks size();
 * a mismatch throws, so a test does not go on with a screen it did not ask for. Nothing is cached
 * here: the server's answer is the only state the calls share.
 */
#include "harness/monitors.h"

#include "harness/shell.h"
#include "harness/xsession.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace {

// RandR takes each monitor's size in millimetres too: here at 96 pixels an
// inch, an ordinary monitor's.
std::string randrgeometry(const Rect& r) {
    // 1280 pixels come to 338.67 and so 339 mm; 1024 come to 271 mm.
    const auto mm = [](int pixels) { return std::to_string(std::lround(pixels * 25.4 / 96)); };
    return std::to_string(r.w) + "/" + mm(r.w) + "x" + std::to_string(r.h) + "/" + mm(r.h) + "+" +
           std::to_string(r.x) + "+" + std::to_string(r.y);
}

// Each entry brings its own leading space, so the callers' messages end without one.
std::string describe(const std::vector<Monitor>& monitors) {
    std::string text;
    for (const Monitor& m : monitors)
        text += (m.primary ? " *" : " ") + m.name + " " + std::to_string(m.at.w) + "x" +
                std::to_string(m.at.h) + "+" + std::to_string(m.at.x) + "+" +
                std::to_string(m.at.y);
    return text.empty() ? " none" : text;
}

// Compares what a Monitor holds; the millimetres are not kept, so they play no part.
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
    // The list is taken once, before the loop starts, so deleting monitors does not disturb the
    // walk over it.
    for (const Monitor& m : this->monitors()) unplug(m.name);
    for (const Monitor& m : monitors) plug(m);
    const std::vector<Monitor> listed = this->monitors();
    const auto listedtoo = [&](const Monitor& m) {
        return std::any_of(listed.begin(), listed.end(),
                           [&](const Monitor& l) { return same(l, m); });
    };
    // The counts must agree as well: a monitor left over from before would go unnoticed if only
    // the requested ones were looked up. The order of the listing does not matter.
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
    // The * in front of the name marks the primary, and quoting keeps the shell from expanding it.
    // The closing "none" ties the monitor to no output.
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
    if (std::any_of(listed.begin(), listed.end(), [&](const Monitor& m) { return m.name == name; }))
        throw std::runtime_error("could not unplug " + name + ": the server has" +
                                 describe(listed));
}

void XSession::resize(int width, int height) const {
    run("xrandr --fb " + std::to_string(width) + "x" + std::to_string(height));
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
    // Lines that do not match, such as the heading with the number of monitors, are skipped. The
    // listing gives the size before the offset but Rect wants the offset first, hence groups 5, 6,
    // 3, 4: 1280/339x1024/271+0+0 becomes {0, 0, 1280, 1024}.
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
    // Both stay -1 if the text has no current size, which resize() then reports as a failure for
    // any real size.
    int w = -1, h = -1;
    const auto at = out.find(" current ");
    if (at != std::string::npos) std::sscanf(out.c_str() + at, " current %d x %d", &w, &h);
    return {w, h};
}
