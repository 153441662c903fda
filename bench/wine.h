#pragma once

// For information: the Windows build under Wine, started in turns with ours,
// each on an X server of its own (Wine's server starts with it, as for a
// player's first program), when CLICKERINOS_WINDOWS_GAME names it.

#include "firstpress.h"

#include <filesystem>
#include <vector>

struct WineFigures {
    std::vector<double> winems, besidems;  // start-ups: under Wine, and ours beside it
    FirstPresses first;                    // the first presses under Wine
};

// Nothing measured when CLICKERINOS_WINDOWS_GAME is not set.
WineFigures underwine(int rounds, const std::filesystem::path& ourinternal);
