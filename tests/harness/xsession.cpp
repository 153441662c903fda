/*
 * Starts the servers a session needs, each on a display number the server picks itself, then
 * connects a client and, if asked, runs openbox. The public constructors for a plain screen all
 * lead to the private one; the nested one starts an Xvfb first and Xephyr inside it. Both end in
 * startwm(), which needs display_ set and returns once the window manager has announced itself. A
 * step that fails throws, so a constructed session is ready for use.
 */
#include "harness/xsession.h"

#include "harness/shell.h"
#include "harness/waiting.h"
#include "harness/xclient.h"

#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <tuple>

XSession::XSession(int width, int height) : XSession(width, height, true) {}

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
    // The server inherits the pipe's write end and writes its display number and a newline there
    // once it is ready.
    argv.insert(argv.begin() + 1, {"-displayfd", std::to_string(fds[1])});
    auto server = std::make_unique<Process>(argv, env);
    // With this copy left open, the read below would wait forever on a server that died without
    // writing.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) throw std::runtime_error(argv[0] + " did not start");
    return {std::move(server), ":" + number};
}

}  // namespace

XSession::XSession(int width, int height, bool windowmanager,
                   const std::vector<Monitor>& monitors) {
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // client_ is still null while layout() runs, since startwm() makes it afterwards.
    std::tie(xvfb_, display_) =
        startserver({"/usr/bin/Xvfb", "-screen", "0", screen, "-noreset", "-nolisten", "tcp"}, {});
    // Laid out before the window manager starts, which reads them once.
    if (!monitors.empty()) layout(monitors);
    startwm(windowmanager);
}

XSession::XSession(const Nested& nested) {
    int width = 0, height = 0;
    std::vector<std::string> argv{"/usr/bin/Xephyr", "+xinerama", "-noreset",
                                  "-nolisten",       "tcp",       "-no-host-grab"};
    if (!nested.randr) argv.insert(argv.end(), {"-extension", "RANDR"});
    // The outer Xvfb must hold the screens side by side: 800x600 and 640x480 need 1440x600.
    for (const auto& [w, h] : nested.screens) {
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
    std::tie(nested_, display_) = startserver(argv, {"DISPLAY=" + host});
    startwm(true);
}

// Defined here, where XClient is a complete type, as unique_ptr needs in order to delete it.
XSession::~XSession() = default;

void XSession::startwm(bool windowmanager) {
    client_ = std::make_unique<XClient>(display_);
    if (windowmanager) {
        wm_ =
            std::make_unique<Process>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"},
                                      std::vector<std::string>{"DISPLAY=" + display_});
        // A window manager sets this root property as it takes over; a test's window shown earlier
        // could find itself unmanaged.
        if (!eventually([this] {
                return !client_->property(client_->root(), "_NET_SUPPORTING_WM_CHECK").empty();
            }))
            throw std::runtime_error("openbox did not start");
    }
    client_->paintroot(rootcolour);
}

std::string XSession::run(const std::string& command) const {
    // In a pipeline or list, the shell gives DISPLAY to the first command alone and silences the
    // errors of the last alone.
    return output("DISPLAY=" + display_ + " " + command + " 2>/dev/null");
}
