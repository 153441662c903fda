#pragma once

#include "e2e/xsession.h"

#include "state/jsonform.h"
#include "state/savefile.h"
#include "support/testsave.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// A save the fault tests start from: income every tick, so that the ticks
// alone raise the count and save it.
inline std::string savewithincome(std::int64_t clicks, std::int64_t cps) {
    return writejson(testsave({.clicks = clicks, .cps = cps}), texteol);
}

// The save as the game would load it: whole, with all seven members. Its click
// count, or -1 after a failed expectation.
inline std::int64_t wholesave(const std::filesystem::path& path) {
    nlohmann::ordered_json doc;
    try {
        doc = readsave(path);
    } catch (const SaveError& e) {
        ADD_FAILURE() << e.what();
        return -1;
    }
    for (const char* member : {"clicks", "cpc", "cps", "idlec", "time"})
        EXPECT_TRUE(doc["playerdata"].contains(member)) << member;
    for (const char* member : {"tutorial", "tutorialparttwo"})
        EXPECT_TRUE(doc["vuruze"].contains(member)) << member;
    return doc["playerdata"]["clicks"].is_number_integer()
               ? doc["playerdata"]["clicks"].get<std::int64_t>()
               : -1;
}

// How often text occurs in s.
inline int occurrences(const std::string& s, const std::string& text) {
    int n = 0;
    for (auto at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) ++n;
    return n;
}

// strace before the game, with options: it follows the game's threads, and
// lets go of any program the game starts (none should be: a session bus
// would be one), so that it ends when the game does.
inline std::vector<std::string> straced(const std::vector<std::string>& options) {
    std::vector<std::string> argv{"/usr/bin/strace", "-f", "--seccomp-bpf", "-b", "execve", "-qq"};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}

// Whether strace can trace a program here: it traces through ptrace, which a
// container may refuse.
inline bool canstrace() {
    return std::system("/usr/bin/strace -f -qq -o /dev/null /bin/true >/dev/null 2>&1") == 0;
}

// Quits as a player does: Escape with the pointer at (px, py) opens the quit
// dialog just up and left of it, and "Quit" is the left one of the two
// buttons along its bottom.
inline void quitbydialog(const XSession& x, int px, int py) {
    x.run("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py));
    x.key("Escape");
    const auto dialog = x.findwindow("Reset", std::chrono::seconds(30));
    ASSERT_TRUE(dialog);
    Rect d{};
    ASSERT_TRUE(eventually([&] {
        d = x.geometry(*dialog);
        return d.x == px - 90 && d.y == py - 25;
    }));
    x.click(d.x + d.w / 4, d.y + d.h - 12);
}

// The game refuses to start: the reason on stderr and in a message box, which
// the player closes, then status 1.
inline void refused(const XSession& x, Process& game, const std::function<std::string()>& err,
                    const std::string& says) {
    const auto box = x.findwindow("Clickerinos");
    ASSERT_TRUE(box) << err();
    x.run("xdotool windowactivate --sync " + *box + " key Return");
    EXPECT_EQ(game.wait(std::chrono::seconds(10)), 1);
    EXPECT_EQ(occurrences(err(), "clickerinos: "), 1) << err();
    EXPECT_NE(err().find(says), std::string::npos) << err();
}
