// kill -9 at random moments while clicks and ticks arrive: every save on disk
// is whole, and no round takes the click count back.
#include "e2e/xsession.h"
#include "faults/savecheck.h"

#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <random>

namespace {

using namespace std::chrono_literals;

TEST(Kill, AtAnyMomentTheSaveIsWholeAndTheCountNeverGoesBack) {
    GameFolder folder;
    spit(folder.save(), savewithincome(0, 3));
    XSession x(800, 600);
    // The kill moments come from a seed that the run prints, and that
    // CLICKERINOS_KILL_SEED sets to replay them.
    unsigned seed = std::random_device{}();
    if (const char* given = std::getenv("CLICKERINOS_KILL_SEED")) {
        char* end = nullptr;
        seed = static_cast<unsigned>(std::strtoul(given, &end, 10));
        ASSERT_TRUE(*given && !*end) << "CLICKERINOS_KILL_SEED is no number: " << given;
    }
    std::cout << "CLICKERINOS_KILL_SEED=" << seed << std::endl;
    SCOPED_TRACE("CLICKERINOS_KILL_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    // Most kills fall among the clicks, some among the ticks alone.
    std::uniform_int_distribution<int> killafter(0, 1500);
    std::int64_t last = 0;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        GameRun game(x, folder);
        ASSERT_TRUE(x.findwindow("button")) << game.err();
        // A save every 10 ms or so, beside the ticks' two every 1100 ms.
        Process clicks({"/usr/bin/xdotool", "mousemove", "400", "300", "click", "--repeat", "100",
                        "--delay", "10"},
                       {"DISPLAY=" + x.display()});
        std::this_thread::sleep_for(std::chrono::milliseconds(killafter(random)));
        ASSERT_EQ(kill(game.process().pid(), SIGKILL), 0);
        ASSERT_EQ(game.process().wait(5s), 128 + SIGKILL);
        const std::int64_t now = wholesave(folder.save());
        EXPECT_GE(now, last);
        last = now;
    }
    // The rounds did raise the count: the kills met a game at work.
    EXPECT_GT(last, 30);
}

}  // namespace
