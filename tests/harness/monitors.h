#pragma once

// Monitors as RandR 1.5 tells programs of them.

#include "harness/picture.h"

#include <string>
#include <vector>

// A monitor: a named part of the screen. The primary is the one a program
// puts its first window on.
struct Monitor {
    std::string name;
    Rect at;
    bool primary = false;
};
