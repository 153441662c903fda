/*
 * Starts a compositor through a helper script inside an Xvfb, then polls until X programs can
 * connect to its XWayland. The script leaves the display's name and authority in a shared folder;
 * the constructor reads them into members that asplayer() puts in front of commands. The window
 * queries go through run(), which uses that prefix, so they work only once those members are
 * filled. Queries with a timeout repeat a single look until it succeeds or time runs out.
 */
#include "desktops/nesteddesktop.h"

#include "harness/shell.h"
#include "harness/waiting.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

// The rest of the first line that begins with name and "=": "X" in "X=414" gives "414". A missing
// name and an empty value both give an empty string.
std::string valueof(const std::string& text, const std::string& name) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (line.starts_with(name + "=")) return line.substr(name.size() + 1);
    return {};
}

}  // namespace

NestedDesktop::NestedDesktop(const std::string& compositor, int width, int height)
    : compositor_(compositor), outer_(width, height, false) {
    if (const char* user = std::getenv("CLICKERINOS_DESKTOP_USER")) user_ = user;
    if (user_.empty() && geteuid() == 0)
        throw std::runtime_error(
            "the desktops run as an ordinary user: set CLICKERINOS_DESKTOP_USER (as "
            "tools/ci/test-desktops.sh does)");
    // Before the process starts, since it may run as another user and has to write in this folder.
    handover(folder_.path());
    std::vector<std::string> argv;
    if (!user_.empty()) argv = {"/usr/sbin/runuser", "-u", user_, "--"};
    argv.insert(argv.end(),
                {"/bin/bash", CLICKERINOS_NESTED, compositor, outer_.display(),
                 std::to_string(width), std::to_string(height), folder_.path().string()});
    process_ = std::make_unique<Process>(argv, std::vector<std::string>{}, folder_.path().string(),
                                         (folder_ / "nested").string());
    // Ten times what a busy machine takes to start the slowest of them.
    const bool answers = eventually(
        [&] {
            // Read afresh at each look, as the file may not be there or complete yet. The members
            // are set here because run() below already needs them.
            const std::string where = slurp(folder_ / "xwayland");
            display_ = valueof(where, "DISPLAY");
            xauthority_ = valueof(where, "XAUTHORITY");
            return !display_.empty() &&
                   run("xdpyinfo").find("name of display") != std::string::npos;
        },
        120s);
    if (!answers)
        throw std::runtime_error(compositor + " did not start XWayland within 120 s: " +
                                 slurp(folder_ / "compositor.log") + slurp(folder_ / "nested.err"));
}

NestedDesktop::~NestedDesktop() {
    // The compositor first, while its Xvfb is still there to see it go.
    process_.reset();
}

std::vector<std::string> NestedDesktop::asplayer() const {
    std::vector<std::string> argv;
    if (!user_.empty()) argv = {"/usr/sbin/runuser", "-u", user_, "--"};
    // Without WAYLAND_DISPLAY, and with Qt told to use xcb, programs come up as X clients, not
    // Wayland ones.
    argv.insert(argv.end(),
                {"/usr/bin/env", "-u", "WAYLAND_DISPLAY", "DISPLAY=" + display_,
                 "XAUTHORITY=" + xauthority_, "XDG_RUNTIME_DIR=" + (folder_ / "run").string(),
                 "QT_QPA_PLATFORM=xcb"});
    return argv;
}

void NestedDesktop::handover(const std::filesystem::path& folder) const {
    if (user_.empty()) return;
    output("chown -R " + quote(user_) + ": " + quote(folder.string()));
}

std::string NestedDesktop::run(const std::string& command) const {
    // As the player: XWayland may let in no other user (KWin's lets in only its own).
    std::string line;
    // Quoted twice: each argument for the outer shell, and command as one word, so that its pipes
    // and redirections are handled by the inner sh, as the player.
    for (const std::string& arg : asplayer()) line += quote(arg) + " ";
    return output(line + "sh -c " + quote(command) + " 2>/dev/null");
}

std::string NestedDesktop::visible(const std::string& name) const {
    std::istringstream ids(shownwindows([this](const std::string& command) { return run(command); },
                                        "^" + name + "$"));
    std::string id;
    ids >> id;
    return id;
}

std::optional<std::string> NestedDesktop::findwindow(const std::string& name,
                                                     std::chrono::milliseconds timeout) const {
    std::string id;
    if (!eventually([&] { return !(id = visible(name)).empty(); }, timeout)) return std::nullopt;
    return id;
}

bool NestedDesktop::gone(const std::string& name, std::chrono::milliseconds timeout) const {
    // True at once for a window that has not appeared yet, so wait for it to show first.
    return eventually([&] { return visible(name).empty(); }, timeout);
}

testing::AssertionResult NestedDesktop::placed(const std::string& window, int x, int y,
                                               std::chrono::milliseconds timeout) const {
    // Outside the lambda, so that a failure reports the last position read.
    Rect r{};
    if (eventually(
            [&] {
                r = geometry(window);
                return r.x == x && r.y == y;
            },
            timeout))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "at " << r.x << "," << r.y << ", not " << x << "," << y;
}

Rect NestedDesktop::geometry(const std::string& window) const {
    const std::string out = run("xdotool getwindowgeometry --shell " + window);
    auto value = [&](const char* name) {
        const std::string v = valueof(out, name);
        // -1 marks a value xdotool did not print, as when the window has gone.
        return v.empty() ? -1 : std::atoi(v.c_str());
    };
    return {value("X"), value("Y"), value("WIDTH"), value("HEIGHT")};
}

std::string NestedDesktop::activewindow() const {
    const std::string out = run("xdotool getactivewindow");
    // With no active window reported, the output is empty and so is the result.
    return out.substr(0, out.find('\n'));
}
