#pragma once

#include "state/game.h"
#include "state/timers.h"
#include "ui/anchors.h"

class QWidget;

// What every window of the game needs: the rules, the timers, the corners it
// is placed at, and the main window that is the parent of all of them.
struct World {
    Game& game;
    Timers& timers;
    Anchors anchors;
    QWidget* button;
};
