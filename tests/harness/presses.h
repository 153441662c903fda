#pragma once

// Presses on the button of a game running on an X server of the tests.

#include "harness/xsession.h"

#include <gtest/gtest.h>

#include <string>

// Presses at (px, py) times times, 50 ms apart, as a player's quick presses,
// once the numbers of earlier presses have gone. Each press the game counts
// shows its number for a second, anywhere around the middle of the screen,
// and a later press that lands on one is the number's: such presses are made
// again, one at a time once the numbers have gone. Whether the game, which
// owns button, then counted times presses, its last number gone.
::testing::AssertionResult pressquickly(const XSession& x, const std::string& button, int px,
                                        int py, int times);
