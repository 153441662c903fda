/*
 * Drives a PressRun through its presses: the constructor starts the program and finds the button,
 * spacedpresses() shares out the blocks, and runburst() follows, comparing the save before and
 * after.
 */
#include "presses.h"

#include "state/savefile.h"

#include <algorithm>
#include <thread>

using namespace std::chrono_literals;

std::int64_t savedclicks(const std::filesystem::path& save) {
    try {
        return readsave(save)["playerdata"]["clicks"].get<std::int64_t>();
    } catch (const std::exception&) {
        // A save that cannot be read is no error here; settled() just polls again.
        return -1;
    }
}

std::int64_t settled(const std::filesystem::path& save, std::int64_t count) {
    std::int64_t seen = savedclicks(save);
    // The two seconds restart at each change, so a save that still grows is waited for.
    auto last = steady::now();
    while (seen != count && steady::now() - last < 2s) {
        std::this_thread::sleep_for(5ms);
        const std::int64_t now = savedclicks(save);
        if (now != seen) last = steady::now();
        seen = now;
    }
    return seen;
}

// s is declared before r, whose initializer starts the program with it.
PressRun::PressRun(Subject& subject) : s(subject) {
    std::this_thread::sleep_until(r.started + 3s);
    rssready = statusmib(r.pid(), "VmRSS");
    s.screen.pointer(cx, cy);
    button = s.screen.underpointer();
}

void PressRun::runburst() {
    std::this_thread::sleep_for(1500ms);  // the spaced presses' numbers are gone
    const std::int64_t before = settled(r.save(), savedclicks(r.save()));
    rssbefore = statusmib(r.pid(), "VmRSS");
    presses(500, 20ms, burst);
    // With 60 clicks before and 480 presses on the button, this waits for 540; a save stuck at 538
    // gives 478.
    burstsaved = settled(r.save(), before + burst.reached) - before;
    std::this_thread::sleep_for(3s);
    rssafter = statusmib(r.pid(), "VmRSS");
}

void spacedpresses(std::vector<PressRun*> turns) {
    for (int block = 0; block < 6; ++block) {
        for (PressRun* p : turns) p->presses(10, 200ms, p->spaced);
        std::rotate(turns.begin(), turns.begin() + 1, turns.end());
    }
}
