#pragma once

// The kill table: the game killed outright at random moments of play, its
// save read back after each.

#include "harness/gamerun.h"
#include "harness/savecheck.h"
#include "harness/xsession.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>

// The random moments of a kill test, from a seed that the run prints, and that
// CLICKERINOS_KILL_SEED sets to replay them.
inline std::mt19937 killmoments() {
    unsigned seed = std::random_device{}();
    if (const char* given = std::getenv("CLICKERINOS_KILL_SEED")) {
        char* end = nullptr;
        seed = static_cast<unsigned>(std::strtoul(given, &end, 10));
        EXPECT_TRUE(*given && !*end) << "CLICKERINOS_KILL_SEED is no number: " << given;
    }
    std::cout << "CLICKERINOS_KILL_SEED=" << seed << std::endl;
    return std::mt19937(seed);
}

// The kill table: 30 rounds on the save in folder, each a game that start
// makes, pressed at (px, py) every 10 ms or so (a save each, beside the ticks'
// two every 1100 ms) and killed outright at a random moment, while a reader
// reads the save back to back. Every read and every round's end find a whole
// save, and no round takes the click count back.
inline void killrounds(const XSession& x, const GameFolder& folder,
                       const std::function<std::unique_ptr<RunningGame>()>& start, int px, int py) {
    using namespace std::chrono_literals;
    std::mt19937 random = killmoments();
    // Most kills fall among the clicks, some among the ticks alone.
    std::uniform_int_distribution<int> killafter(0, 1500);
    SaveReader reader(folder.save());
    std::int64_t last = 0;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::unique_ptr<RunningGame> game = start();
        ASSERT_TRUE(x.findwindow("button", 60s))
            << "no button; the game " << (game->process().running() ? "still runs" : "has ended")
            << "; what it wrote on stderr: " << game->err();
        Process clicks({"/usr/bin/xdotool", "mousemove", std::to_string(px), std::to_string(py),
                        "click", "--repeat", "100", "--delay", "10"},
                       {"DISPLAY=" + x.display()});
        std::this_thread::sleep_for(std::chrono::milliseconds(killafter(random)));
        ASSERT_EQ(::kill(game->process().pid(), SIGKILL), 0);
        ASSERT_EQ(game->process().wait(30s), 128 + SIGKILL);
        const std::int64_t now = wholesave(folder.save());
        EXPECT_GE(now, last);
        last = now;
    }
    reader.stop();
    EXPECT_EQ(reader.bad, 0) << "of " << reader.reads << " reads; the first: " << reader.first;
    // The rounds did raise the count, and the reader read while they did.
    EXPECT_GT(last, 30);
    EXPECT_GT(reader.reads, 1000);
}
