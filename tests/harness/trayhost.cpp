#include "harness/trayhost.h"

#include "harness/waiting.h"
#include "harness/windowwatch.h"
#include "harness/xclient.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <stdexcept>

namespace {
using namespace std::chrono_literals;
}  // namespace

TrayHost::TrayHost(const XSession& session) : x_(session) {
    // Its panel shows once trayer holds the tray's selection: a program
    // started before then finds no tray. It takes a second or two on a busy
    // machine; now and then there (Debian 13's, with two compiles beside it)
    // trayer never shows it, waiting for good: that one is ended, and another
    // started.
    for (int tries = 0; tries < 4 && panel_.empty(); ++tries) {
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

namespace {

// The first window of at least 8 x 8 at each level below parent, deeper
// than depth, the top of each level's stack first: its id and where it is.
void innermost(const XClient& client, XClient::Id parent, int depth, int& deepest,
               std::optional<std::pair<XClient::Id, Rect>>& found) {
    const std::vector<XClient::Id> children = client.children(parent);
    for (auto w = children.rbegin(); w != children.rend(); ++w) {
        const Rect r = client.geometry(*w);
        if (depth > deepest && r.w >= 8 && r.h >= 8) {
            deepest = depth;
            found = std::make_pair(*w, r);
        }
        innermost(client, *w, depth + 1, deepest, found);
    }
}

}  // namespace

std::optional<std::pair<int, int>> TrayHost::icon(std::chrono::milliseconds timeout) const {
    // The icon is the innermost window in the panel.
    std::optional<std::pair<int, int>> middle;
    eventually(
        [&] {
            int deepest = 0;
            std::optional<std::pair<XClient::Id, Rect>> found;
            innermost(x_.client(), std::stoul(panel_), 1, deepest, found);
            if (!found) return false;
            const Rect& r = found->second;
            middle = std::make_pair(r.x + r.w / 2, r.y + r.h / 2);
            // As xdotool and the window watch name it.
            icon_ = std::to_string(found->first);
            return true;
        },
        timeout);
    return middle;
}

std::optional<std::pair<std::string, Rect>> TrayHost::open(
    int entries, std::chrono::milliseconds timeout) const {
    const auto at = icon(timeout);
    if (!at) return std::nullopt;
    // The watch tells of the windows on the screen as it begins, too: the
    // menu is the one that was not.
    std::set<std::string> before;
    std::istringstream shown(x_.shownwindows(""));
    for (std::string id; shown >> id;) before.insert(id);
    WindowWatch watch(x_);
    // A tool tip may show as well: the menu is the one as tall as its entries.
    Rect r{};
    const auto ismenu = [&](const WindowEvent& e) {
        if (e.kind != WindowEvent::mapped || before.contains(e.window) || e.window == panel_ ||
            e.window == icon_)
            return false;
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
    if (!watch.caughtup(menu->window, timeout) || closed()) return std::nullopt;
    return std::make_pair(menu->window, r);
}

bool TrayHost::pick(int entry, int entries, std::chrono::milliseconds timeout) const {
    const auto menu = open(entries, timeout);
    if (!menu) return false;
    const Rect& r = menu->second;
    x_.click(r.x + r.w / 2, r.y + r.h * (2 * entry + 1) / (2 * entries));
    return true;
}
