// Runs the game beside the peer (the same game in Python with Tk) and prints
// every figure as the ratio ours / peer, measured in one run on one machine:
// start-up, memory (resident and private) and idle CPU, a press on the button to its number on the
// screen, and a burst of presses. The floor program (floor.cpp: the image in a
// masked Qt window and nothing else) runs beside them as the least our toolkit
// can do, and clickcost.cpp shows where a click's time goes inside the game.
// Then both programs again on a slow disk: strace holds every fsync and
// fdatasync 20 ms, presses are timed as before, and after a burst each program
// is ended in order and its save read back. Every program runs on an Xvfb with
// openbox of its own, so none paints over another.
#include "harness/gamerun.h"
#include "harness/picture.h"
#include "harness/process.h"
#include "harness/shell.h"
#include "harness/waiting.h"
//
// Each thing measured has a file of its own: start-up (startup.cpp), memory
// (memory.cpp), idle CPU and saves (idle.cpp), presses and bursts
// (presses.cpp, on the screen of screen.cpp), first presses (firstpress.cpp),
// the slow disk (slowdisk.cpp), Wine (wine.cpp), inside the game
// (insidegame.cpp); the table is report.cpp's.
#include "firstpress.h"
#include "idle.h"
#include "insidegame.h"
#include "presses.h"
#include "report.h"
#include "slowdisk.h"
#include "startup.h"
#include "wine.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {

int run(int argc, char** argv) {
    if (argc < 3) throw std::runtime_error("usage: benchrun ROUNDS PYTHON PEERDIR");
    const int rounds = std::atoi(argv[1]);
    const std::filesystem::path python = argv[2], peerdir = argv[3];
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const std::filesystem::path here = self.parent_path();
    const std::filesystem::path ourinternal = CLICKERINOS_SOURCE_DIR "/_internal";
    const std::vector<std::string> peerargv{python.string(), (peerdir / "clicker.py").string()};
    // First, so that a machine where it cannot be done fails at once.
    const SlowDisk slow = slowdisk(self);

    Subject ours{"ours", {CLICKERINOS_BINARY}, ourinternal};
    Subject peer{"peer", peerargv, peerdir / "_internal"};
    Subject floor{"floor", {(here / "floor").string()}, ourinternal};
    Subject floorpress{"floor, pressed", {(here / "floor").string(), "--press"}, ourinternal};

    startsandidle({&ours, &peer, &floor}, rounds);
    const auto first = firstpresses(rounds, ours, peer, floorpress);
    const WineFigures wine = underwine(rounds, ourinternal);

    // Presses: spaced ones in blocks, taking turns, then a burst on each.
    std::cerr << "presses" << std::endl;
    PressRun pours(ours), ppeer(peer), pfloor(floorpress);
    spacedpresses({&pours, &ppeer, &pfloor});
    pfloor.r.process.reset();
    std::cerr << "bursts" << std::endl;
    pours.runburst();
    ppeer.runburst();
    const auto cost = insidegame(here, ours.x);
    pours.r.process.reset();
    ppeer.r.process.reset();

    // The same presses on a slow disk, each program on a new X server.
    std::cerr << "presses on a slow disk" << std::endl;
    Subject sours{"ours on a slow disk", {CLICKERINOS_BINARY}, ourinternal};
    Subject speer{"peer on a slow disk", peerargv, peerdir / "_internal"};
    sours.wrapper = speer.wrapper = slow.wrapper;
    speer.ending = Ending::closewindow;
    SlowRun sours_run(sours), speer_run(speer);
    slowpresses(sours_run, speer_run);

    report({rounds, ours, peer, floor, floorpress, pours, ppeer, pfloor, first, wine, cost, slow,
            sours_run, speer_run});
    return 0;
}

}  // namespace

// A failure ends the run through the destructors, which end every process it
// started (an exception left uncaught would leave them running).
int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--flushprobe") return flushprobe(argv[2]);
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "benchrun: " << e.what() << std::endl;
        return 1;
    }
}
