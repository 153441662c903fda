// The quit dialog: placed at the pointer over its backdrop, toggled, cancelled,
// bare without its image, and "Quit" taking every window with the main one.
#include "ui/clicking.h"
#include "ui/inventory.h"
#include "ui/keycolour.h"
#include "ui/qttimers.h"
#include "ui/quitdialog.h"
#include "ui/shop.h"
#include "windowtesting.h"

#include <QCursor>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

namespace {

// The game in a working folder of its own, with or without the backdrop image.
struct QuitWorld {
    explicit QuitWorld(bool withimage) {
        if (withimage) std::filesystem::copy_file(RESETPNG, gw.dir / "_internal" / "reset.png");
        std::filesystem::current_path(gw.dir.path());
    }
    ~QuitWorld() { std::filesystem::current_path(home); }
    template <class W>
    W* named(const char* name) const {
        return quit.rwindow->findChild<W*>(name);
    }

    std::filesystem::path home = std::filesystem::current_path();
    GameWorld gw{savewith(0)};
    QuitDialog quit{gw.world};
};

QPoint pointerat(int x, int y) {
    QCursor::setPos(x, y);
    return QCursor::pos();
}

TEST(QuitDialog, OpensAtThePointerOverItsSeeThroughBackdrop) {
    const QImage image(RESETPNG);
    ASSERT_FALSE(image.isNull());
    // One pixel of the key colour and one of the drawing.
    std::optional<QPoint> keyat, drawnat;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            std::optional<QPoint>& kind = image.pixel(x, y) == keygreen.rgb() ? keyat : drawnat;
            if (!kind) kind = QPoint(x, y);
        }
    ASSERT_TRUE(keyat && drawnat);

    // Near the corner of the screen both windows start off it, unclamped.
    for (const QPoint& at : {QPoint(400, 300), QPoint(5, 5)}) {
        SCOPED_TRACE(testing::Message() << at.x() << "," << at.y());
        QuitWorld q(true);
        const QPoint pointer = pointerat(at.x(), at.y());
        q.quit.quitter();
        EXPECT_TRUE(q.quit.quitwinningdoes);
        expectgamewindow(q.quit.rwindow, q.gw.button.get(), "Reset");
        expectgamewindow(q.quit.rwindimg, q.gw.button.get(), "rwindimg");
        EXPECT_EQ(q.quit.rwindow->pos(), pointer - QPoint(90, 25));
        EXPECT_EQ(q.quit.rwindimg->pos(), pointer - QPoint(100, 35));

        EXPECT_EQ(q.quit.rwindimg->size(), image.size());
        EXPECT_FALSE(keyshape(q.quit.rwindimg).contains(*keyat));
        EXPECT_TRUE(keyshape(q.quit.rwindimg).contains(*drawnat));

        // The question above a row of "Quit" and, to its right, "Cancel".
        const QRect label = inwindow(q.named<QLabel>("rlabel"));
        const QRect quitb = inwindow(q.named<QPushButton>("qbutton"));
        const QRect cancelb = inwindow(q.named<QPushButton>("cbutton"));
        EXPECT_EQ(q.named<QLabel>("rlabel")->text(), "Are You Sure You Want to Quit?");
        EXPECT_EQ(q.named<QPushButton>("qbutton")->text(), "Quit");
        EXPECT_EQ(q.named<QPushButton>("cbutton")->text(), "Cancel");
        EXPECT_LE(label.bottom(), std::min(quitb.top(), cancelb.top()));
        EXPECT_EQ(quitb.top(), cancelb.top());
        EXPECT_EQ(quitb.right() + 1, cancelb.left());
    }
}

TEST(QuitDialog, EscapeTogglesItAtThePointerOfTheMomentAndCancelClosesIt) {
    QuitWorld q(true);
    pointerat(400, 300);
    q.quit.quitter();
    q.quit.quitter();
    EXPECT_FALSE(q.quit.quitwinningdoes);
    EXPECT_TRUE(q.quit.rwindow.isNull());
    EXPECT_TRUE(q.quit.rwindimg.isNull());

    const QPoint moved = pointerat(600, 500);
    q.quit.quitter();
    EXPECT_EQ(q.quit.rwindow->pos(), moved - QPoint(90, 25));
    EXPECT_EQ(q.quit.rwindimg->pos(), moved - QPoint(100, 35));

    QPointer<QWidget> rwindow = q.quit.rwindow;
    press(q.named<QPushButton>("cbutton"));
    EXPECT_FALSE(q.quit.quitwinningdoes);
    EXPECT_FALSE(rwindow->isVisible());
    EXPECT_TRUE(q.quit.rwindimg.isNull());
    flushdeletes();
    EXPECT_TRUE(rwindow.isNull());
    q.quit.quitter();
    EXPECT_TRUE(q.quit.rwindow->isVisible());
}

TEST(QuitDialog, WithoutItsImageItOpensBareAndSaysSoOnce) {
    QuitWorld q(false);
    pointerat(400, 300);
    testing::internal::CaptureStderr();
    q.quit.quitter();
    const std::string said = testing::internal::GetCapturedStderr();
    // Qt's offscreen plugin has lines of its own to say; ours names the image.
    int ours = 0;
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);)
        ours += line.find("_internal/reset.png") != std::string::npos;
    EXPECT_EQ(ours, 1);
    EXPECT_TRUE(q.quit.quitwinningdoes);
    EXPECT_TRUE(q.quit.rwindimg.isNull());
    expectgamewindow(q.quit.rwindow, q.gw.button.get(), "Reset");
    EXPECT_EQ(q.quit.rwindow->pos(), QPoint(310, 275));
    q.quit.quitter();
    EXPECT_TRUE(q.quit.rwindow.isNull());
}

TEST(QuitDialog, QuitTakesEveryWindowWithTheMainOneAndNoTimerActsAfterwards) {
    QuitWorld q(true);
    // The windows on Qt's own timers, owned by the main window as in the game.
    QtTimers timers(q.gw.button.get());
    World world{q.gw.game, timers, q.gw.world.anchors, q.gw.button.get()};
    Clicking clicking(world);
    Shop shop(world);
    Inventory inventory(world);
    QuitDialog quit(world);
    clicking.buttonclick();  // the number's end pending
    shop.el_shop();
    press(shop.priceb[0]);  // a refusal, its end pending
    inventory.inventoro();
    quit.quitter();
    // Due before the loop runs again, and after it.
    bool acted = false;
    timers.after(0, [&acted] { acted = true; });
    timers.after(5, [&acted] { acted = true; });

    // As the game's main window does: closing it destroys it.
    q.gw.button->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> button = q.gw.button.release();
    press(quit.rwindow->findChild<QPushButton*>("qbutton"));
    flushdeletes();
    EXPECT_TRUE(button.isNull());
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    EXPECT_TRUE(clicking.numbah.isNull());
    EXPECT_TRUE(shop.shop.isNull());
    EXPECT_TRUE(inventory.inventory.isNull());
    EXPECT_TRUE(quit.rwindow.isNull());
    EXPECT_TRUE(quit.rwindimg.isNull());
    runloopuntil(50);
    EXPECT_FALSE(acted);
}

}  // namespace
