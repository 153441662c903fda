// The windows and pixels of a session's screen, read through its client, and input on it
// through xdotool, as a player's.
#include "harness/shell.h"
#include "harness/waiting.h"
#include "harness/xclient.h"
#include "harness/xsession.h"

#include <regex.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

// The search goes through the caller's run. The pattern is quoted twice: the inner quotes keep it
// one word for the shell that sh -c starts, the outer ones keep that whole command line one
// argument of sh. An output with "X Error" in it is thrown away and the search made again; any
// other output is returned as it is, empty when nothing matched.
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

namespace {

// The windows below parent that are shown and whose titles match re, as
// xdotool's search lists them: a window's children first, then theirs, child
// by child.
void matching(const XClient& client, XClient::Id parent, const regex_t& re, std::string& ids) {
    const std::vector<XClient::Id> children = client.children(parent);
    for (const XClient::Id w : children)
        if (client.viewable(w) && regexec(&re, client.title(w).c_str(), 0, nullptr, 0) == 0)
            ids += std::to_string(w) + "\n";
    // Goes down into windows that are hidden or do not match, too, since a match may lie below
    // them.
    for (const XClient::Id w : children) matching(client, w, re, ids);
}

}  // namespace

std::string XSession::shownwindows(const std::string& pattern) const {
    // As xdotool's search matches titles: whatever their case.
    regex_t re;
    // The expression may match anywhere in a title, so callers that mean a whole title put ^ and $
    // around it, as findwindow and gone do.
    if (regcomp(&re, pattern.c_str(), REG_EXTENDED | REG_ICASE | REG_NOSUB) != 0)
        throw std::runtime_error("no extended regular expression: " + pattern);
    std::string ids;
    matching(*client_, client_->root(), re, ids);
    regfree(&re);
    return ids;
}

// name becomes part of a regular expression, so characters such as . or ( in it have their special
// meaning. With several matches the first listed is taken. A timeout of 0 still looks once.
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

// Holds at the first look that finds no such window, so also when none has been shown yet: a
// caller that means "came and went" must have seen it come.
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
    // Base 0 reads decimal ids, as shownwindows lists them, and hexadecimal ones with 0x.
    return client_->geometry(std::stoul(window, nullptr, 0));
}

Rgb XSession::pixel(int x, int y) const { return client_->pixel(x, y); }

Picture XSession::grab(const Rect& r) const {
    Picture picture = client_->grab(r);
    // A picture of the wrong size ends here, so that callers can count on w * h pixels: 64 x 32
    // must give 2048.
    if (picture.pixels.size() != std::size_t(r.w * r.h))
        throw std::runtime_error("could not read the screen at " + std::to_string(r.x) + "," +
                                 std::to_string(r.y));
    return picture;
}

// Moves the pointer to the point and leaves it there. The id is what stands between "WINDOW=" (7
// characters) and the end of its line: with at = 17 and the newline at 27, it is the 27 - 17 - 7 =
// 3 characters from 24. Empty when xdotool named no window.
std::string XSession::windowat(int x, int y) const {
    const std::string out = run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                                " getmouselocation --shell");
    const auto at = out.find("WINDOW=");
    return at == std::string::npos ? "" : out.substr(at + 7, out.find('\n', at) - at - 7);
}

std::string XSession::rootwindow() const { return std::to_string(client_->root()); }

void XSession::click(int x, int y) const {
    run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

void XSession::key(const std::string& keysym) const { run("xdotool key " + keysym); }

void XSession::screenshot(const std::string& pngpath) const {
    run("/usr/bin/import -window root " + quote(pngpath));
}
