/*
 * Measures an image as the screen shows it against its own file, counting pixels of both with
 * count().
 */
#include "harness/drawing.h"

#include "harness/xsession.h"

ScaledDrawing scaleddrawing(const XSession& x, const Rect& r, const std::filesystem::path& png,
                            double scale, int width, int height) {
    // The grab reaches past r, so green that spills over its edges is counted too.
    const Picture screen = x.grab(around(r, width, height));
    const Picture image = ppm(x.run("convert '" + png.string() + "' ppm:-"));
    return {count(screen, screen.at, greenish),
            count(screen, r, [](const Rgb& c) { return c != rootcolour; }),
            scale * scale * count(image, image.at, [](const Rgb& c) {
                return c != Rgb{0, 255, 0};
            })};
}
