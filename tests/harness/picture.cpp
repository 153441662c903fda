/*
 * Turns PPM bytes into a Picture and counts pixels in it, with rectangles given in screen
 * coordinates throughout.
 */
#include "harness/picture.h"

#include "support/pixels.h"

#include <algorithm>
#include <sstream>

Picture ppm(const std::string& out) {
    // P6, width, height, 255, then the bytes.
    std::istringstream header(out);
    std::string magic;
    int w = 0, h = 0, max = 0;
    header >> magic >> w >> h >> max;
    // Exactly one whitespace byte follows the 255. Skipping more could swallow pixels, whose bytes
    // may look like whitespace.
    const std::size_t start = std::size_t(header.tellg()) + 1;
    if (magic != "P6" || max != 255 || out.size() < start + std::size_t(3 * w * h)) return {};
    Picture picture{{0, 0, w, h}, {}};
    picture.pixels.reserve(std::size_t(w * h));
    // The casts matter where char is signed: a byte of 255 would otherwise become -1.
    for (std::size_t i = start; i < start + std::size_t(3 * w * h); i += 3)
        picture.pixels.push_back({static_cast<unsigned char>(out[i]),
                                  static_cast<unsigned char>(out[i + 1]),
                                  static_cast<unsigned char>(out[i + 2])});
    return picture;
}

bool greenish(const Rgb& c) { return greenishcolour(c.r, c.g, c.b); }

int count(const Picture& picture, const Rect& within, const std::function<bool(const Rgb&)>& is) {
    int n = 0;
    // Subtracting the picture's origin turns screen positions into its own: with at.x 278, screen
    // column 302 is column 24.
    for (int y = within.y; y < within.y + within.h; ++y)
        for (int x = within.x; x < within.x + within.w; ++x)
            n += is(picture(x - picture.at.x, y - picture.at.y));
    return n;
}

Rect around(const Rect& r, int width, int height) {
    const int margin = 24;
    // The far edges are cut separately: x 10 and width 50 on a wide screen give x 0 and width 84.
    const int x = std::max(0, r.x - margin), y = std::max(0, r.y - margin);
    return {x, y, std::min(width, r.x + r.w + margin) - x,
            std::min(height, r.y + r.h + margin) - y};
}
