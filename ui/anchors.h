#pragma once

// The window corners that everything on screen is placed at, worked out from
// the screen's size and the button image's. The screen is the primary
// monitor, wherever it lies on the desktop.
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

// The same for a screen whose top-left corner is at (scnx, scny) on the
// desktop: a monitor beside, above or below another. On Windows the primary
// monitor's corner is always (0, 0).
constexpr Anchors anchorsfor(int scnx, int scny, int scnw, int scnh, int imgw, int imgh) {
    const Anchors a = anchorsfor(scnw, scnh, imgw, imgh);
    return {scnx + a.xpos,  scny + a.ypos,  scnx + a.nxpos, scny + a.nypos,
            scnx + a.sxpos, scny + a.sypos, scnx + a.txpos, scny + a.typos};
}
