#pragma once

// The game's dialogs as a player answers them: the quit dialog, and the
// message box of a game that refuses to start.

#include "harness/gamerun.h"
#include "harness/process.h"
#include "harness/waiting.h"
#include "harness/xsession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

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
