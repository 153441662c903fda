// The shop: its texts and grid, its toggles, purchases and refusals.
#include "ui/shop.h"
#include "windowtesting.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// Drives the shop through a small fixture and compares its texts, layout, balance and save after
// each step. The fixture builds a game from a given save and a shop on that game's world, and
// opening is left to the test, so a test can hook the shop first. Presses go through the real
// buttons, while refusals end on the fixture's own timers, which move only when a test advances
// them. A window closed by its button needs the deferred deletes flushed before it counts as gone.
struct ShopWorld {
    explicit ShopWorld(const nlohmann::ordered_json& save) : gw(save) {}
    QPushButton* b(std::size_t offer) const { return shop.priceb[offer]; }
    std::vector<QString> texts() const { return {b(0)->text(), b(1)->text(), b(2)->text()}; }
    template <class W>
    W* named(const char* name) const {
        // Searches the open window, so the shop must be open when this is called.
        return shop.shop->findChild<W*>(name);
    }
    std::int64_t diskclicks() { return gw.ondisk()["playerdata"]["clicks"].get<std::int64_t>(); }

    GameWorld gw;
    // Declared after gw because it is built from gw.world; it is also destroyed before it.
    Shop shop{gw.world};
};

TEST(Shop, OpensAtItsCornerWithEachOffersLabelAndOwnPrice) {
    ShopWorld s(savewith(0, 2, 1, 0));
    s.shop.el_shop();
    expectgamewindow(s.shop.shop, s.gw.button.get(), "Shop");
    // The shop corner that the anchors test expects for an 800x600 screen and a 101x51 image.
    EXPECT_EQ(s.shop.shop->pos(), QPoint(250, 260));
    EXPECT_EQ(s.named<QLabel>("morclickl")->text(), "+1 Clicks Per Click");
    EXPECT_EQ(s.named<QLabel>("clickersl")->text(), "+1 Clicks Per Second");
    EXPECT_EQ(s.named<QLabel>("idleclicksl")->text(), "+1 Idle Clicks");
    EXPECT_EQ(s.named<QPushButton>("morclickb"), s.b(0));
    EXPECT_EQ(s.named<QPushButton>("clickersb"), s.b(1));
    EXPECT_EQ(s.named<QPushButton>("idleclicksb"), s.b(2));
    // Prices grow with what is owned: 200 * (2 + 1) = 600, 1000 * (1 + 1) = 2000 and 10000 * (0 +
    // 1) = 10000.
    EXPECT_EQ(s.texts(), (std::vector<QString>{"600 Clicks", "2000 Clicks", "10000 Clicks"}));
    EXPECT_EQ(s.named<QPushButton>("close_button")->text(), "Close Shop");
}

// Each widget at its natural size, centred in its cell; offers padded 10 px at
// their sides, the close button 5 px above and below; the window the grid's size.
TEST(Shop, GridGivesEachWidgetItsPaddedCellAndTheWindowTheGridsSize) {
    ShopWorld s(savewith(0));
    s.shop.el_shop();
    const std::array<QWidget*, 3> labels{s.named<QLabel>("morclickl"), s.named<QLabel>("clickersl"),
                                         s.named<QLabel>("idleclicksl")};
    QWidget* close = s.named<QPushButton>("close_button");

    std::array<int, 3> colw{};
    int row0 = 0, row1 = 0;
    for (int c = 0; c < 3; ++c) {
        colw[c] = std::max(labels[c]->sizeHint().width(), s.b(c)->sizeHint().width()) + 20;
        row0 = std::max(row0, labels[c]->sizeHint().height());
        row1 = std::max(row1, s.b(c)->sizeHint().height());
    }
    // The close button shares the middle column and has no side padding, so it widens that column
    // only when it is broader than the padded offer.
    colw[1] = std::max(colw[1], close->sizeHint().width());
    const int row2 = close->sizeHint().height() + 10;
    const std::array<int, 3> colx{0, colw[0], colw[0] + colw[1]};

    // Works out the expected rectangle from the size hint alone; an odd remainder is halved
    // downwards, which puts the spare pixel right or below.
    auto centred = [](QWidget* w, int x, int y, int cellw, int cellh) {
        const QSize size = w->sizeHint();
        EXPECT_EQ(
            inwindow(w),
            QRect(QPoint(x + (cellw - size.width()) / 2, y + (cellh - size.height()) / 2), size))
            << w->objectName().toStdString();
    };
    for (int c = 0; c < 3; ++c) {
        centred(labels[c], colx[c], 0, colw[c], row0);
        centred(s.b(c), colx[c], row0, colw[c], row1);
    }
    centred(close, colx[1], row0 + row1, colw[1], row2);
    EXPECT_EQ(inwindow(close).top(), row0 + row1 + 5);
    EXPECT_EQ(s.shop.shop->size(), QSize(colx[2] + colw[2], row0 + row1 + row2));
}

TEST(Shop, TheKeyTogglesItTheCloseButtonClosesItAndTheCheckRunsFirstEachTime) {
    ShopWorld s(savewith(0));
    std::vector<bool> openatcheck;
    // Records whether the shop was open at the moment of the check, which shows that the check
    // comes before the toggle.
    s.shop.shopcheck = [&] { openatcheck.push_back(s.shop.shopwinningdoes); };

    s.shop.el_shop();
    EXPECT_TRUE(s.shop.shopwinningdoes);
    QPointer<QWidget> first = s.shop.shop;
    s.shop.el_shop();
    EXPECT_FALSE(s.shop.shopwinningdoes);
    // Closed by the key, the window is destroyed at once, with no flush needed.
    EXPECT_TRUE(first.isNull());

    s.shop.el_shop();
    QPointer<QWidget> second = s.shop.shop;
    press(s.named<QPushButton>("close_button"));
    EXPECT_FALSE(s.shop.shopwinningdoes);
    // Closed by its own button, the window is only hidden at first and goes with the deferred
    // deletes.
    EXPECT_FALSE(second->isVisible());
    flushdeletes();
    EXPECT_TRUE(second.isNull());

    // The key runs the check, open or closed; the close button does not.
    s.shop.el_shop();
    EXPECT_TRUE(s.shop.shopwinningdoes);
    // Four key calls, four entries: open, close, open, open. The close by button between the last
    // two added none.
    EXPECT_EQ(openatcheck, (std::vector<bool>{false, true, false, false}));
}

TEST(Shop, APurchaseChangesOnlyThePressedButtonAndTheSpaceBarBuysAgain) {
    ShopWorld s(savewith(1600));
    s.shop.el_shop();
    press(s.b(1));
    // 1600 - 1000 leaves 600 clicks, enough for the next two purchases at 200 and 400, which end
    // at exactly 0.
    EXPECT_EQ(s.texts(), (std::vector<QString>{"200 Clicks", "2000 Clicks", "10000 Clicks"}));
    EXPECT_EQ(s.gw.game.cpss(), 1);
    EXPECT_EQ(s.gw.ondisk()["playerdata"]["cps"], 1);
    press(s.b(0));
    EXPECT_EQ(s.texts(), (std::vector<QString>{"400 Clicks", "2000 Clicks", "10000 Clicks"}));
    // The press gave the button the keys; the space bar presses it again.
    EXPECT_EQ(s.shop.shop->focusWidget(), s.b(0));
    spacebar(s.b(0));
    EXPECT_EQ(s.texts(), (std::vector<QString>{"600 Clicks", "2000 Clicks", "10000 Clicks"}));
    EXPECT_EQ(s.gw.game.cpcs(), 2);
    EXPECT_EQ(s.gw.game.clickerinos(), 0);
    EXPECT_EQ(s.diskclicks(), 0);
}

TEST(Shop, ARefusalShowsBrokeForOneSecondAndSavesNothing) {
    // One click short of the first offer's 200.
    ShopWorld s(savewith(199));
    s.shop.el_shop();
    press(s.b(0));
    EXPECT_EQ(s.b(0)->text(), "Broke, L");
    EXPECT_EQ(s.texts()[1], "1000 Clicks");
    EXPECT_EQ(s.gw.game.clickerinos(), 199);
    EXPECT_EQ(s.diskclicks(), 199);
    EXPECT_EQ(s.gw.ondisk()["playerdata"]["cpc"], 0);
    // 999 ms and then 1 ms pin the end of the refusal to the full second.
    s.gw.timers.advance(999);
    EXPECT_EQ(s.b(0)->text(), "Broke, L");
    s.gw.timers.advance(1);
    EXPECT_EQ(s.b(0)->text(), "200 Clicks");
}

TEST(Shop, TakesTheSizeOfItsTextsAndKeepsItsCorner) {
    // Eight owned make the third offer cost 10000 * 9 = 90000, exactly the balance; the next price
    // has one digit more and the next press is refused.
    ShopWorld s(savewith(90000, 0, 0, 8));
    s.shop.el_shop();
    QWidget* shop = s.shop.shop;
    auto settled = [&] {
        // A new text reaches the window's grid through the button's padded
        // box: one pass of the loop for each.
        for (int pass = 0; pass < 3; ++pass) QCoreApplication::sendPostedEvents();
        EXPECT_EQ(shop->size(), shop->sizeHint());
        EXPECT_EQ(shop->pos(), QPoint(250, 260));
        return shop->width();
    };
    const int opened = settled();
    press(s.b(2));
    ASSERT_EQ(s.b(2)->text(), "100000 Clicks");
    const int wider = settled();
    EXPECT_GT(wider, opened);
    press(s.b(2));
    ASSERT_EQ(s.b(2)->text(), "Broke, L");
    EXPECT_LT(settled(), wider);
    s.gw.timers.advance(1000);
    // The price returning must widen the window again, not just change the text.
    EXPECT_EQ(settled(), wider);
}

TEST(Shop, TwoRefusalsHalfASecondApartEndAtTheFirstsSecond) {
    ShopWorld s(savewith(0));
    s.shop.el_shop();
    press(s.b(2));
    s.gw.timers.advance(500);
    press(s.b(2));
    s.gw.timers.advance(499);
    EXPECT_EQ(s.b(2)->text(), "Broke, L");
    // Stops at 1000, 1250 and 1500 ms: the first refusal's end restores the price, and the
    // second's, due at 1500, must not disturb it.
    for (int step : {1, 250, 250}) {
        s.gw.timers.advance(step);
        EXPECT_EQ(s.b(2)->text(), "10000 Clicks") << "at " << s.gw.timers.now();
    }
}

TEST(Shop, ARefusalsTimerPutsBackTheOlderPriceAfterAPurchase) {
    ShopWorld s(savewith(199));
    s.shop.el_shop();
    press(s.b(0));
    s.gw.game.clickgain();  // 200: now it can be bought
    s.gw.timers.advance(300);
    press(s.b(0));
    EXPECT_EQ(s.b(0)->text(), "400 Clicks");
    EXPECT_EQ(s.gw.game.cpcs(), 1);
    // 300 + 700 = 1000 ms after the refusal; the purchase in between does not cancel its timer.
    s.gw.timers.advance(700);
    EXPECT_EQ(s.b(0)->text(), "200 Clicks");
}

TEST(Shop, ARefusalsTimerLeavesAShopClosedSinceAloneEvenOneOpenedAgain) {
    enum class Close { key, button };
    for (Close how : {Close::key, Close::button}) {
        for (bool reopen : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << (how == Close::key ? "key" : "button") << (reopen ? ", reopened" : ""));
            ShopWorld s(savewith(0));
            s.shop.el_shop();
            press(s.b(1));
            if (how == Close::key)
                s.shop.el_shop();
            else
                press(s.named<QPushButton>("close_button"));
            // Makes sure the old window is really destroyed before its refusal's timer falls due,
            // whichever way it was closed.
            flushdeletes();
            if (!reopen) {
                s.gw.timers.advance(1000);
                EXPECT_FALSE(s.shop.shopwinningdoes);
                EXPECT_TRUE(s.shop.shop.isNull());
                continue;
            }
            s.shop.el_shop();
            // The new button's own refusal, at 500 ms, lasts until 1500 ms.
            s.gw.timers.advance(500);
            press(s.b(1));
            s.gw.timers.advance(500);
            // At 1000 ms the first window's timer falls due; the new button still shows its own
            // refusal, so the old timer did not reach it.
            EXPECT_EQ(s.b(1)->text(), "Broke, L");
            s.gw.timers.advance(500);
            EXPECT_EQ(s.b(1)->text(), "1000 Clicks");
        }
    }
}

}  // namespace
