// The inventory: its snapshot text, its diagonal grid and its toggles.
#include "ui/inventory.h"
#include "ui/shop.h"
#include "windowtesting.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Looks the label up by object name in the open window, so inventoro() must have opened it first:
// after a closing call inv.inventory is null and this would dereference it.
QLabel* insertdatahere(const Inventory& inv) {
    return inv.inventory->findChild<QLabel*>("insertdatahere");
}
QPushButton* closebutton(const QWidget* window) {
    return window->findChild<QPushButton*>("close_button");
}

TEST(Inventory, ListsTheCountAndTheThreeLevelsLineByLine) {
    struct Case {
        std::int64_t clicks, cpc, cps, idlec;
        const char* text;
    } cases[] = {
        {57, 0, 0, 0,
         " clicks = 57 \n clicks per click = 0 \n clicks per second = 0 \n idle clicks = 0"},
        // The levels themselves, not what a click earns; a debt shows its sign.
        {-5, 2, 3, 4,
         " clicks = -5 \n clicks per click = 2 \n clicks per second = 3 \n idle clicks = 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Less the start-up's income tick, which adds cps.
        GameWorld gw(savewith(c.clicks - c.cps, c.cpc, c.cps, c.idlec));
        // In the second case the save holds -5 - 3 = -8 clicks, and the 3 added at start-up bring
        // the count back to -5 before the window reads it.
        Inventory inv(gw.world);
        inv.inventoro();
        expectgamewindow(inv.inventory, gw.button.get(), "Inventory");
        EXPECT_EQ(inv.inventory->pos(), QPoint(250, 260));
        EXPECT_EQ(insertdatahere(inv)->text(), c.text);
        // The mask drops the vertical flags, so only the horizontal half of the alignment is
        // compared.
        EXPECT_EQ(insertdatahere(inv)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
        EXPECT_EQ(closebutton(inv.inventory)->text(), "Close Inventory");
    }
}

// The button alone in the top-left cell with 5 px above and below, the label
// alone below and to its right, each at its natural size.
TEST(Inventory, ButtonAndLabelStandOnTheDiagonal) {
    GameWorld gw(savewith(0));
    Inventory inv(gw.world);
    inv.inventoro();
    QWidget* button = closebutton(inv.inventory);
    QWidget* label = insertdatahere(inv);
    const QSize b = button->sizeHint();
    const QSize l = label->sizeHint();
    EXPECT_EQ(inwindow(button), QRect(QPoint(0, 5), b));
    // The button's row is 5 + height + 5 tall, hence the label's top at height + 10. Its left edge
    // is the button's right edge, so there is no gap between the columns.
    EXPECT_EQ(inwindow(label), QRect(QPoint(b.width(), b.height() + 10), l));
    EXPECT_EQ(inv.inventory->size(), QSize(b.width() + l.width(), b.height() + 10 + l.height()));
}

TEST(Inventory, IsASnapshotUntilOpenedAgain) {
    GameWorld gw(savewith(57));
    Inventory inv(gw.world);
    inv.inventoro();
    // With no levels bought a click earns 1, taking the count from 57 to 58 while the window is
    // open.
    gw.game.clickgain();
    EXPECT_TRUE(insertdatahere(inv)->text().startsWith(" clicks = 57 \n"));
    // The second call closes the window, and the pointer must be null at once, without waiting for
    // flushdeletes(). The third call builds a new window, which reads 58.
    inv.inventoro();
    EXPECT_FALSE(inv.invenwinningdoes);
    EXPECT_TRUE(inv.inventory.isNull());
    inv.inventoro();
    EXPECT_TRUE(insertdatahere(inv)->text().startsWith(" clicks = 58 \n"));
}

TEST(Inventory, OpensBesideTheShopAndEachClosesByItsOwnKeyOrButton) {
    GameWorld gw(savewith(0));
    Inventory inv(gw.world);
    Shop shop(gw.world);
    inv.inventoro();
    shop.el_shop();
    EXPECT_EQ(inv.inventory->pos(), shop.shop->pos());

    // A separate guarded pointer follows the widget itself through its closing: hidden straight
    // after the press, but destroyed only when the deferred deletes are flushed.
    QPointer<QWidget> inventory = inv.inventory;
    press(closebutton(inventory));
    EXPECT_FALSE(inv.invenwinningdoes);
    EXPECT_FALSE(inventory->isVisible());
    flushdeletes();
    EXPECT_TRUE(inventory.isNull());
    EXPECT_TRUE(shop.shop->isVisible());

    // The press also reset the open flag, so this call opens the inventory again. The shop is
    // still open, so its own call closes it and must leave the inventory up.
    inv.inventoro();
    shop.el_shop();
    EXPECT_TRUE(shop.shop.isNull());
    EXPECT_TRUE(inv.inventory->isVisible());
}

}  // namespace
