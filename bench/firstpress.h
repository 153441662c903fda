#pragma once

// The first press of a session, on fresh starts.

#include "startup.h"

#include <map>
#include <vector>

// The first press of a session: the subject started afresh on save (its
// guide's talks told, or none yet, so that the press starts the first), the
// press sent on the drawn centre half a second after the button is painted
// and timed to its number mapped. Its start-up is not one of the start-up
// figures.
double firstpress(Subject& s, const char* save);

// The first presses of fresh starts, both subjects taking turns.
struct FirstPresses {
    std::vector<double> quiet, talking;  // the guide's talks told; his first talk starting
};

// The first presses of fresh starts, with the guide quiet and with his first
// talk starting, ours and the peer's taking turns to start first; the floor's
// with the guide quiet, as it has none.
std::map<const Subject*, FirstPresses> firstpresses(int rounds, Subject& ours, Subject& peer,
                                                    Subject& floorpress);
