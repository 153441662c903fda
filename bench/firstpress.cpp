/*
 * Times one press on each freshly started program: firstpress() starts it, waits, presses once and
 * returns the latency, and firstpresses() collects these by subject.
 */
#include "firstpress.h"

#include <iostream>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

double firstpress(Subject& s, const char* save) {
    Running r = start(s, save);
    // start() has just added this start's time to startms, as its last entry.
    s.startms.pop_back();
    std::this_thread::sleep_for(500ms);
    s.screen.pointer(cx, cy);
    const Presses p = s.screen.presses(s.screen.underpointer(), 1, 0us);
    // A press without a number leaves no latency to return; the throw ends the whole run.
    if (p.latency.empty())
        throw std::runtime_error(
            s.name + ": the first press showed no number: " + slurp(*r.folder / "run.err"));
    return p.latency.front();
}

std::map<const Subject*, FirstPresses> firstpresses(int rounds, Subject& ours, Subject& peer,
                                                    Subject& floorpress) {
    // Keyed by address, so lookups must use the same Subject objects.
    std::map<const Subject*, FirstPresses> first;
    for (int round = 0; round < rounds; ++round) {
        std::cerr << "first presses, round " << round + 1 << " of " << rounds << std::endl;
        for (Subject* s : round % 2 ? std::vector{&peer, &ours} : std::vector{&ours, &peer}) {
            first[s].quiet.push_back(firstpress(*s, talkedsave));
            first[s].talking.push_back(firstpress(*s, nullptr));
        }
        first[&floorpress].quiet.push_back(firstpress(floorpress, talkedsave));
    }

    return first;
}
