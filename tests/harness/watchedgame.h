#pragma once

// A game that a test has started on a session of its own, and what such tests
// ask of it: waits that give up once the game has ended, and, for a failure's
// message, what became of it.

#include "harness/gamerun.h"
#include "harness/waiting.h"
#include "harness/xsession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

struct Point {
    int x, y;
};

inline std::string text(const Rect& r) {
    return std::to_string(r.w) + "x" + std::to_string(r.h) + " at " + std::to_string(r.x) + "," +
           std::to_string(r.y);
}

class WatchedGame : public ::testing::Test {
protected:
    // patience: how long the game may take to show a window or answer.
    explicit WatchedGame(std::chrono::milliseconds patience) : patience_(patience) {}

    // Whether check holds within patience; no longer waited for once the
    // game has ended.
    bool soon(const std::function<bool()>& check) const {
        return eventually([&] { return check() || !game->process().running(); }, patience_) &&
               check();
    }
    // The game's window titled title, once it is shown.
    std::optional<std::string> window(const std::string& title) const {
        std::optional<std::string> found;
        soon([&] {
            return (found = x->findwindow(title, std::chrono::milliseconds(0))).has_value();
        });
        return found;
    }
    // What the X server has of the windows titled title, shown or not.
    std::string whereis(const std::string& title) const {
        // One command at a time: run() gives the display to the first of a
        // pipeline, never to a loop.
        std::string where;
        std::istringstream windows(x->run("xdotool search --name '^" + title + "$'"));
        for (std::string w; windows >> w;)
            where += x->run("xwininfo -id " + w +
                            " | grep -E 'Absolute|Width|Height|Map State' | tr -s ' \\n' ' '") +
                     "\n";
        return where;
    }
    // What became of the game.
    std::string why() const {
        const auto status = game->process().wait(std::chrono::milliseconds(0));
        if (!status) return "the game runs; " + game->err();
        return "the game ended with status " + std::to_string(*status) +
               (*status > 128 ? " (signal " + std::to_string(*status - 128) + ")" : "") + "; " +
               game->err();
    }
    // Whether the window titled title is shown with its top-left corner at corner.
    ::testing::AssertionResult cornerat(const std::string& title, Point corner) const {
        const auto w = window(title);
        if (!w)
            return ::testing::AssertionFailure()
                   << title << " not shown; " << whereis(title) << why();
        Rect r{};
        if (soon([&] {
                r = x->geometry(*w);
                return r.x == corner.x && r.y == corner.y;
            }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << title << " is " << text(r) << ", not at "
                                             << corner.x << "," << corner.y << "; " << why();
    }

    std::unique_ptr<XSession> x;
    GameFolder folder;
    std::unique_ptr<RunningGame> game;
    std::string button;

private:
    const std::chrono::milliseconds patience_;
};
