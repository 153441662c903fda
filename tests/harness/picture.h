#pragma once

// Pixels read off a screen, and what the tests count in them.

#include <functional>
#include <string>
#include <vector>

struct Rect {
    int x, y, w, h;
};

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// The colour the root window is painted, so that see-through pixels can be told.
inline constexpr Rgb rootcolour{48, 80, 160};

// Pixels read off the screen, row by row.
struct Picture {
    Rect at;
    std::vector<Rgb> pixels;
    const Rgb& operator()(int x, int y) const { return pixels[std::size_t(y * at.w + x)]; }
};

// A binary PPM (P6, 8 bits) as ImageMagick writes it; empty if it is none.
Picture ppm(const std::string& bytes);

// The key green, or a blend of it into the drawing or the desktop.
bool greenish(const Rgb& c);
// How many pixels of picture within r (which it must hold) are such.
int count(const Picture& picture, const Rect& within, const std::function<bool(const Rgb&)>& is);
// r and a margin of 24 pixels around it, cut to a screen of width x height.
Rect around(const Rect& r, int width, int height);
