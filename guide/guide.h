#pragma once

#include "guide/bubble.h"
#include "ui/world.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

// Vuruze: the speech bubble and the three talks the player's progress starts,
// remembered in the save's "vuruze" members.
class Guide {
public:
    // Creates the bubble, hidden and empty, at its corner.
    explicit Guide(World& world);

    void clickcheck();  // after every click
    void shopcheck();   // first, on every press of the shop key

    // Starts talk sesh (1, 2 or 3): its steps at 0 ms now, the rest on timers.
    void tipyap(int sesh);

    Bubble bubble;
    // Where the guide's console line goes: standard output.
    std::function<void(const std::string&)> console;

private:
    // A progress flag; nothing, and one line reported, if the save lacks it.
    std::optional<std::int64_t> vuruze(const char* flag);
    void setvuruze(const char* flag, std::int64_t value);

    World& world_;
    std::set<std::string> complained_;  // flags already reported missing
};
