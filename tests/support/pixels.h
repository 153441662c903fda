#pragma once

// Whether a pixel reads as green: its green well above its red and its blue.
// Nothing the game draws is greenish, so a greenish pixel on a window or the
// screen is the key colour showing, or a fringe of it left by scaling.
inline bool greenishcolour(int red, int green, int blue) {
    return green > red + 24 && green > blue + 24;
}
