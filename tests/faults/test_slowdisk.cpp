// A disk on which every flush takes half a second (strace's fault injection
// holds each fsync of the game back): presses are answered at once all the
// same, and a game asked to end while a write is in flight ends once the
// newest state is on disk.
#include "e2e/xsession.h"
#include "faults/savecheck.h"

#include <signal.h>

#include <fstream>
#include <sstream>

namespace {

using namespace std::chrono_literals;

// The centre of the 196 x 196 button on an 800 x 600 screen.
constexpr int cx = 400, cy = 300;

// The game that runs under strace: the child of strace's process.
std::optional<pid_t> childof(pid_t parent) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (name) state ppid ...; the name may hold spaces and parentheses.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        char state = 0;
        pid_t ppid = 0;
        if (rest >> state >> ppid && ppid == parent) return std::stoi(entry.path().filename());
    }
    return std::nullopt;
}

TEST(SlowDisk, PressesAreAnsweredAtOnceAndAnEndRequestLandsTheNewestState) {
    if (!canstrace()) GTEST_SKIP() << "strace cannot trace here (ptrace refused?)";
    GameFolder folder;
    spit(folder.save(), savewithincome(0, 0));  // no income: the count is the presses'
    XSession x(800, 600);
    GameRun game(x, folder, {},
                 {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync,fdatasync",
                  "-e", "inject=fsync,fdatasync:delay_exit=500000"});
    ASSERT_TRUE(x.findwindow("button", 30s)) << game.err();
    const auto pid = childof(game.process().pid());
    ASSERT_TRUE(pid);

    // Five presses 50 ms apart. Each number shows for a second: all five come
    // up before the first has gone only if no press waited for the disk.
    WindowWatch watch(x);
    x.run("xdotool mousemove " + std::to_string(cx) + " " + std::to_string(cy) +
          " click --repeat 5 --delay 50 1");
    ASSERT_TRUE(watch.await(hidden("numbah"))) << "the first number gone";
    int shownfirst = 0;
    for (const WindowEvent& e : watch.events()) {
        if (hidden("numbah")(e)) break;
        shownfirst += shown("numbah")(e);
    }
    ASSERT_EQ(shownfirst, 5) << "numbers shown before the first had gone";

    // The last presses' save is still being flushed.
    ASSERT_EQ(kill(*pid, SIGTERM), 0);
    const auto status = game.process().wait(30s);
    ASSERT_TRUE(status);
    // strace ends as the game did: by the signal, as before the game caught it.
    EXPECT_EQ(*status, 128 + SIGTERM) << game.err();
    EXPECT_EQ(wholesave(folder.save()), 5) << game.err();
}

}  // namespace
