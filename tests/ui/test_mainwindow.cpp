// The main button window: its corners, its key colour and its four inputs.
#include "ui/anchors.h"
#include "ui/buttonwindow.h"
#include "ui/keycolour.h"
#include "windowtesting.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

TEST(Anchors, FollowTheScreenAndImageRoundingHalvesDown) {
    struct Case {
        int scnx, scny, scnw, scnh, imgw, imgh;
        Anchors expected;
    } cases[] = {
        {0, 0, 800, 600, 101, 51, {350, 275, 385, 285, 250, 260, 285, 245}},
        {0, 0, 799, 599, 101, 51, {349, 274, 384, 284, 249, 259, 284, 244}},
        // Nothing is clamped: a narrow screen puts windows off its left edge.
        {0, 0, 200, 100, 196, 96, {2, 2, 85, 35, -50, 10, -63, -28}},
        // A primary monitor right of and below another: every corner moves
        // with the monitor's own, rounded as on a monitor at (0, 0).
        {1280, 120, 799, 599, 101, 51, {1629, 394, 1664, 404, 1529, 379, 1564, 364}},
        // Left of and above the desktop's origin.
        {-800, -600, 800, 600, 101, 51, {-450, -325, -415, -315, -550, -340, -515, -355}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.scnw << "x" << c.scnh << "+" << c.scnx << "+" << c.scny);
        const Anchors a = anchorsfor(c.scnx, c.scny, c.scnw, c.scnh, c.imgw, c.imgh);
        const Anchors& e = c.expected;
        EXPECT_EQ(
            (std::array{a.xpos, a.ypos, a.nxpos, a.nypos, a.sxpos, a.sypos, a.txpos, a.typos}),
            (std::array{e.xpos, e.ypos, e.nxpos, e.nypos, e.sxpos, e.sypos, e.txpos, e.typos}));
    }
}

struct Counts {
    int clicks = 0, quits = 0, shops = 0, inventories = 0;
};

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        button.showimage(QPixmap::fromImage(testimage()));
        button.buttonclick = [this] { ++counts.clicks; };
        button.quitter = [this] { ++counts.quits; };
        button.el_shop = [this] { ++counts.shops; };
        button.inventoro = [this] { ++counts.inventories; };
        button.show();
    }
    void key(int key, const QString& text, Qt::KeyboardModifiers mods = {}, bool repeat = false) {
        QKeyEvent event(QEvent::KeyPress, key, mods, text, repeat);
        QApplication::sendEvent(&button, &event);
    }
    void mouse(QEvent::Type type, Qt::MouseButton which) {
        QMouseEvent event(type, QPointF(15, 15), button.mapToGlobal(QPointF(15, 15)), which, which,
                          {});
        QApplication::sendEvent(&button, &event);
    }

    ButtonWindow button;
    Counts counts;
};

TEST_F(MainWindow, IsFramelessOnTopWithoutTaskBarEntryAndTheImageSize) {
    EXPECT_EQ(button.windowTitle(), "button");
    EXPECT_TRUE(button.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(button.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(button.windowType(), Qt::Tool);
    EXPECT_EQ(button.size(), QSize(40, 30));
}

TEST_F(MainWindow, KeyColouredAndTransparentPixelsAreOutsideTheShape) {
    const QRegion shape = keyshape(&button);
    EXPECT_TRUE(shape.contains(QPoint(15, 15)));   // the disc
    EXPECT_FALSE(shape.contains(QPoint(1, 1)));    // the key colour
    EXPECT_FALSE(shape.contains(QPoint(37, 15)));  // transparent: the key shows through
    EXPECT_FALSE(shape.contains(QPoint(28, 15)));
}

TEST_F(MainWindow, EveryLeftPressIsOneClickAndOtherButtonsNone) {
    mouse(QEvent::MouseButtonPress, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_EQ(counts.clicks, 1);
    // The second press of a double click arrives as a double click.
    mouse(QEvent::MouseButtonDblClick, Qt::LeftButton);
    EXPECT_EQ(counts.clicks, 2);
    mouse(QEvent::MouseButtonPress, Qt::RightButton);
    mouse(QEvent::MouseButtonPress, Qt::MiddleButton);
    mouse(QEvent::MouseButtonDblClick, Qt::RightButton);
    EXPECT_EQ(counts.clicks, 2);
}

TEST_F(MainWindow, KeysReachTheirHandlersAndOnlyALowerCaseQOpensTheShop) {
    key(Qt::Key_Q, "q");
    EXPECT_EQ(counts.shops, 1);
    key(Qt::Key_Q, "Q", Qt::ShiftModifier);
    key(Qt::Key_Q, "Q");  // Caps Lock
    EXPECT_EQ(counts.shops, 1);
    key(Qt::Key_Escape, "\x1b");
    EXPECT_EQ(counts.quits, 1);
    key(Qt::Key_Tab, "\t");
    EXPECT_EQ(counts.inventories, 1);
    // Tab is not taken for moving the focus, and a key held down counts once.
    key(Qt::Key_Tab, "\t", {}, true);
    key(Qt::Key_A, "a");
    EXPECT_EQ(counts.inventories, 1);
    EXPECT_EQ(counts.quits + counts.shops + counts.clicks, 2);
}

TEST(KeyColour, AWindowAllOfTheKeyShowsNothing) {
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, keygreen);
    window.setPalette(palette);
    window.resize(30, 20);
    window.winId();  // made on the screen: only then does it take a shape
    setkeycolour(&window, keygreen);
    // Nothing of it is drawn. (The window system gets a shape beside the
    // window: an empty one would mean no shape at all, and show everything,
    // which the end-to-end tests of the hidden bubble would see.)
    EXPECT_TRUE(keyshape(&window).isEmpty());
    // A new key takes effect at once.
    setkeycolour(&window, QColor("#F0F0F0"));
    EXPECT_TRUE(keyshape(&window).contains(QPoint(10, 10)));
}

}  // namespace
