#pragma once

#include "ui/anchors.h"

class QSize;
struct World;

// Where the game's windows go on a desktop of one or more monitors: the
// primary monitor's middle, wherever that monitor lies on the desktop.
Anchors primaryanchors(const QSize& image);

// Keeps the game within reach as monitors come and go. When a change leaves
// the middle of the button on no monitor (its monitor unplugged, the desktop
// shrunk), every anchor is worked out afresh from the primary monitor, the
// button goes to its new corner and every other window the game has open
// moves with it. While the button's middle is on any monitor, nothing moves.
// Until the world's button is gone.
void keepinreach(World& world);
