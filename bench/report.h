#pragma once

// The table of figures, ours against the peer's and the floor's, and what
// goes beside it.

#include "firstpress.h"
#include "presses.h"
#include "slowdisk.h"
#include "startup.h"
#include "wine.h"

#include <map>
#include <string>
#include <utility>

// Everything a run measured.
struct Measured {
    int rounds;
    const Subject &ours, &peer, &floor, &floorpress;
    const PressRun &pours, &ppeer, &pfloor;
    const std::map<const Subject*, FirstPresses>& first;
    const WineFigures& wine;
    const std::map<std::string, std::pair<double, double>>& cost;  // median, 99th, in us
    const SlowDisk& slow;
    const SlowRun &sours, &speer;
};

// Prints the table on stdout, and the lines below it.
void report(const Measured& m);
