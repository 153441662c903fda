// The menu icons that the build draws from the button image: the key green around the button is
// transparent, with no green fringe left where the scaling blended the edge, and the button
// itself is whole.
#include "support/pixels.h"
#include "ui/keycolour.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

namespace {

const int sizes[] = {CLICKERINOS_ICON_SIZES};

TEST(Icons, AreTheButtonOnTransparencyAtEverySize) {
    const QImage button(CLICKERINOS_SOURCE_DIR "/_internal/button.png");
    ASSERT_FALSE(button.isNull());
    const QColor middle = button.pixelColor(button.width() / 2, button.height() / 2);
    for (const int size : sizes) {
        SCOPED_TRACE(size);
        const QImage icon(
            QStringLiteral(CLICKERINOS_ICONS "/%1x%1/apps/clickerinos.png").arg(size));
        ASSERT_FALSE(icon.isNull());
        ASSERT_EQ(icon.size(), QSize(size, size));
        ASSERT_TRUE(icon.hasAlphaChannel());
        int opaque = 0, fringe = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const QColor c = icon.pixelColor(x, y);
                if (c.alpha() == 255) ++opaque;
                // Faint pixels are left out: their colour is too coarse to tell.
                if (c.alpha() >= 32 && greenishcolour(c.red(), c.green(), c.blue())) ++fringe;
            }
        }
        EXPECT_EQ(fringe, 0);
        // The round button covers about pi/4 of its square.
        EXPECT_GT(opaque, size * size / 2);
        const int last = size - 1;
        for (QPoint corner : {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)})
            EXPECT_EQ(icon.pixelColor(corner).alpha(), 0);
        if (size >= 64) {  // big enough for the middle to be the button's own colour
            const QColor centre = icon.pixelColor(size / 2, size / 2);
            EXPECT_EQ(centre.alpha(), 255);
            EXPECT_NEAR(centre.red(), middle.red(), 48);
            EXPECT_NEAR(centre.green(), middle.green(), 48);
            EXPECT_NEAR(centre.blue(), middle.blue(), 48);
        }
    }
}

}  // namespace
