#pragma once

// The window corners that everything on screen is placed at, worked out once
// from the screen's size and the button image's.
struct Anchors {
    int xpos, ypos;    // the main window: the image centred on the screen
    int nxpos, nypos;  // a floating number, before its random offset
    int sxpos, sypos;  // the shop and the inventory
    int txpos, typos;  // the guide's speech bubble
};

// Halves round down before they are subtracted, and nothing is clamped: a
// window may start off the screen's left or top edge.
constexpr Anchors anchorsfor(int scnw, int scnh, int imgw, int imgh) {
    const int xpos = scnw / 2 - imgw / 2;
    const int ypos = scnh / 2 - imgh / 2;
    return {xpos,           ypos,          scnw / 2 - 15, scnh / 2 - 15,
            scnw / 2 - 150, scnh / 2 - 40, xpos - 65,     ypos - 30};
}
