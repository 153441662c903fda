// The shipped images: drawn for the key colour with hard edges, so that no
// half-green fringe shows around them and no hole opens inside them.
#include "support/pixels.h"
#include "ui/keycolour.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

TEST(Images, AreOpaqueKeyGreenOrClearlyNotGreen) {
    for (const char* name : {"button.png", "reset.png"}) {
        SCOPED_TRACE(name);
        const QImage image(QString(CLICKERINOS_SOURCE_DIR "/_internal/") + name);
        ASSERT_FALSE(image.isNull());
        int key = 0, fringe = 0, translucent = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() != 255) ++translucent;
                if (c.rgb() == keygreen.rgb())
                    ++key;
                else if (greenishcolour(c.red(), c.green(), c.blue()))
                    ++fringe;
            }
        }
        EXPECT_EQ(translucent, 0);
        EXPECT_EQ(fringe, 0);
        EXPECT_GT(key, 0);
        const int w = image.width() - 1, h = image.height() - 1;
        for (QPoint corner : {QPoint(0, 0), QPoint(w, 0), QPoint(0, h), QPoint(w, h)})
            EXPECT_EQ(image.pixelColor(corner).rgb(), keygreen.rgb());
        // The middle is drawn: no see-through hole in the button or the frame.
        EXPECT_NE(image.pixelColor(image.width() / 2, image.height() / 2).rgb(), keygreen.rgb());
    }
}

}  // namespace
