#pragma once

// An image as the game draws it on the screen, scaled, and what shows of it.

#include "harness/picture.h"

#include <filesystem>

class XSession;

// What the screen shows of an image drawn at scale into r, on a screen of
// width x height: pixels of the key green or blends of it on and around r,
// the pixels of r that are not the root's colour, and the drawn pixels of the
// image (those not the key green) times the scale's square.
struct ScaledDrawing {
    int green, shown;
    double drawn;
};
ScaledDrawing scaleddrawing(const XSession& x, const Rect& r, const std::filesystem::path& png,
                            double scale, int width, int height);
