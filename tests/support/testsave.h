#pragma once

// The save a test starts from, as the game writes one: the player's five
// numbers and the guide's progress, each 0 unless the test says otherwise:
//   testsave({.clicks = 5, .cps = 2})
#include <nlohmann/json.hpp>

#include <cstdint>

struct SaveValues {
    std::int64_t clicks = 0, cpc = 0, cps = 0, idlec = 0;
    nlohmann::ordered_json time = 0;  // seconds since the epoch; 0 is long ago
    std::int64_t tutorial = 0, tutorialparttwo = 0;
};

inline nlohmann::ordered_json testsave(const SaveValues& v = {}) {
    return {{"playerdata",
             {{"clicks", v.clicks},
              {"cpc", v.cpc},
              {"cps", v.cps},
              {"idlec", v.idlec},
              {"time", v.time}}},
            {"vuruze", {{"tutorial", v.tutorial}, {"tutorialparttwo", v.tutorialparttwo}}}};
}
