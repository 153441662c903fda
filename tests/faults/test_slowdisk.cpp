// A disk on which every flush takes half a second (strace's fault injection
// holds each fsync of the game back): presses are answered at once all the
// same, and a game asked to end while a write is in flight ends once the
// newest state is on disk. (What a power cut leaves: test_powercut.cpp.)
#include "harness/gamerun.h"
#include "harness/savecheck.h"
#include "harness/strace.h"
#include "harness/windowwatch.h"
#include "harness/xsession.h"

#include <signal.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace {

using namespace std::chrono_literals;

// The centre of the 196 x 196 button on an 800 x 600 screen.
constexpr int cx = 400, cy = 300;

// What a watch saw, a line for each event, for a failure to show.
std::string told(const std::vector<WindowEvent>& events) {
    std::string lines;
    for (const WindowEvent& e : events)
        lines += std::string(e.kind == WindowEvent::mapped     ? "shown "
                             : e.kind == WindowEvent::unmapped ? "gone "
                                                               : "resized ") +
                 e.title + " (" + e.window + ")\n";
    return lines;
}

TEST(SlowDisk, PressesAreAnsweredAtOnceAndAnEndRequestLandsTheNewestState) {
    if (!canstrace()) GTEST_SKIP() << "strace cannot trace here (ptrace refused?)";
    GameFolder folder;
    spit(folder.save(), savewithincome(0, 0));  // no income: the count is the presses'
    XSession x(800, 600);
    GameRun game(x, folder, {}, flushesheld(500ms));
    const auto button = x.findwindow("button", 30s);
    ASSERT_TRUE(button) << game.err();
    const auto pid = childof(game.process().pid());
    ASSERT_TRUE(pid);

    // Five presses 50 ms apart. Each number shows for a second: all of them
    // come up before the first has gone only if no press waited for the disk.
    // (A press that lands on an earlier press's number is the number's, and
    // shows none.)
    WindowWatch watch(x);
    x.run("xdotool mousemove " + std::to_string(cx) + " " + std::to_string(cy) +
          " click --repeat 5 --delay 50 1");
    ASSERT_TRUE(watch.caughtup(*button)) << "every press handled";
    const bool gone = bool(watch.await(hidden("numbah")));
    // What is counted is what a failure shows.
    const std::vector<WindowEvent> events = watch.events();
    const std::string seen = told(events);
    ASSERT_TRUE(gone) << "the first number gone; seen:\n" << seen << game.err();
    int shownfirst = 0, presses = 0;
    bool gonefirst = false;
    for (const WindowEvent& e : events) {
        gonefirst = gonefirst || hidden("numbah")(e);
        shownfirst += !gonefirst && shown("numbah")(e);
        presses += shown("numbah")(e);
    }
    ASSERT_GE(presses, 2) << "presses counted, for their order to say anything; seen:\n" << seen;
    ASSERT_EQ(shownfirst, presses) << "numbers shown before the first had gone; seen:\n" << seen;

    // The last presses' save is still being flushed.
    ASSERT_EQ(kill(*pid, SIGTERM), 0);
    const auto status = game.process().wait(30s);
    ASSERT_TRUE(status);
    // strace ends as the game did: by the signal, as before the game caught it.
    EXPECT_EQ(*status, 128 + SIGTERM) << game.err();
    EXPECT_EQ(wholesave(folder.save()), presses) << game.err();
}

}  // namespace
