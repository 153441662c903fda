// The windows and pixels of a session's screen, and input on it.
#include "harness/shell.h"
#include "harness/waiting.h"
#include "harness/xsession.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

std::string shownwindows(const std::function<std::string(const std::string&)>& run,
                         const std::string& pattern) {
    // xdotool's errors go with its output, where they tell a failed search
    // from one that found nothing.
    const std::string command =
        "sh -c " + quote("xdotool search --onlyvisible --name " + quote(pattern) + " 2>&1");
    std::string out;
    for (int tries = 0; tries < 20; ++tries) {
        out = run(command);
        if (out.find("X Error") == std::string::npos) return out;
    }
    throw std::runtime_error("xdotool failed to search the windows 20 times: " + out);
}

std::string XSession::shownwindows(const std::string& pattern) const {
    return ::shownwindows([this](const std::string& command) { return run(command); }, pattern);
}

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

Rect XSession::geometry(const std::string& window) const {
    std::istringstream info(run("xwininfo -id " + window));
    Rect r{-1, -1, -1, -1};
    std::string line;
    while (std::getline(info, line)) {
        auto value = [&](const char* label, int& into) {
            const auto at = line.find(label);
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
    const auto at = out.find("\n0,0: (");
    if (at != std::string::npos)
        std::sscanf(out.c_str() + at, "\n0,0: (%d,%d,%d", &c.r, &c.g, &c.b);
    return c;
}

Picture XSession::grab(const Rect& r) const {
    Picture picture = ppm(run("/usr/bin/import -window root -depth 8 -crop " + std::to_string(r.w) +
                              "x" + std::to_string(r.h) + "+" + std::to_string(r.x) + "+" +
                              std::to_string(r.y) + " ppm:-"));
    if (picture.at.w != r.w || picture.at.h != r.h)
        throw std::runtime_error("could not read the screen at " + std::to_string(r.x) + "," +
                                 std::to_string(r.y));
    picture.at = r;
    return picture;
}

std::string XSession::windowat(int x, int y) const {
    const std::string out = run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                                " getmouselocation --shell");
    const auto at = out.find("WINDOW=");
    return at == std::string::npos ? "" : out.substr(at + 7, out.find('\n', at) - at - 7);
}

std::string XSession::rootwindow() const {
    const std::string out = run("xwininfo -root");
    const auto at = out.find("Window id: ");
    return at == std::string::npos ? ""
                                   : std::to_string(std::stoul(out.substr(at + 11), nullptr, 16));
}

void XSession::click(int x, int y) const {
    run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

void XSession::key(const std::string& keysym) const { run("xdotool key " + keysym); }

void XSession::screenshot(const std::string& pngpath) const {
    run("/usr/bin/import -window root " + quote(pngpath));
}
