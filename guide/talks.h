#pragma once

#include <span>

// One step of a talk, at a time measured from the talk's start.
struct Step {
    enum Kind { show, hide, say };
    int at;  // ms
    Kind kind;
    int speed;         // ms per character, for say
    const char* line;  // for say
};

// The timetable of talk sesh (1, 2 or 3); no steps for any other number.
std::span<const Step> talk(int sesh);
