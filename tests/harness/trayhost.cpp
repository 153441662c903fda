#include "harness/trayhost.h"

#include "harness/waiting.h"
#include "harness/windowwatch.h"

#include <algorithm>
#include <regex>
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
            std::size_t deepest = 0;
            for (std::string l; std::getline(tree, l);) {
                std::smatch m;
                if (!std::regex_match(l, m, line) || m[1].length() <= std::ptrdiff_t(deepest))
                    continue;
                const int w = std::stoi(m[3]), h = std::stoi(m[4]);
                if (w < 8 || h < 8) continue;
                deepest = std::size_t(m[1].length());
                middle = std::make_pair(std::stoi(m[5]) + w / 2, std::stoi(m[6]) + h / 2);
                // As xdotool and the window watch name it.
                icon_ = std::to_string(std::stoul(m[2], nullptr, 16));
            }
            return middle.has_value();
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
    for (auto end = std::chrono::steady_clock::now() + timeout;
         std::chrono::steady_clock::now() < end;) {
        // Under Wine, now and then a right-click on an icon docked a moment
        // before brings no menu, and on a busy machine a menu may close as it
        // opens: the click is made again.
        const auto menu = open(entries, std::min<std::chrono::milliseconds>(timeout, 10s));
        if (!menu) continue;
        const Rect& r = menu->second;
        x_.click(r.x + r.w / 2, r.y + r.h * (2 * entry + 1) / (2 * entries));
        return true;
    }
    return false;
}
