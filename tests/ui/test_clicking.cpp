// Clicking the button: clicks earned and saved, and the floating number.
#include "ui/clicking.h"
#include "windowtesting.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The number windows on screen, or all of them with the hidden ones made
// ahead, oldest first.
std::vector<QWidget*> numbers(QWidget* button, bool hiddentoo = false) {
    std::vector<QWidget*> found;
    for (QWidget* w : button->findChildren<QWidget*>())
        if (w->isWindow() && w->windowTitle() == "numbah" && (hiddentoo || w->isVisible()))
            found.push_back(w);
    return found;
}

QString numbertext(const QWidget* numbah) { return numbah->findChild<QLabel*>()->text(); }

TEST(Clicking, EachClickShowsTheNewTotalAtTheAnchorPlusItsTwoDraws) {
    struct Case {
        std::int64_t cpc;
        std::vector<QString> shown;
    } cases[] = {
        {0, {"1", "2", "3"}},
        {2, {"3", "6", "9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cpc " << c.cpc);
        GameWorld gw(savewith(0, c.cpc));
        // The spots' draws, x then y for each click, scripted here: the
        // ranges are the game's own to ask for.
        const int draws[] = {-240, 160, 240, -160, 7, -3};
        std::vector<std::pair<int, int>> asked;
        Clicking clicking(gw.world, [&](int lo, int hi) {
            asked.emplace_back(lo, hi);
            return draws[asked.size() - 1];
        });
        for (std::size_t k = 0; k < c.shown.size(); ++k) {
            const QString& total = c.shown[k];
            clicking.buttonclick();
            ASSERT_EQ(asked.size(), 2 * (k + 1));
            EXPECT_EQ(asked[2 * k], std::make_pair(-240, 240));
            EXPECT_EQ(asked[2 * k + 1], std::make_pair(-160, 160));
            const int dx = draws[2 * k], dy = draws[2 * k + 1];
            QWidget* numbah = clicking.numbah;
            expectgamewindow(numbah, gw.button.get(), "numbah");
            EXPECT_TRUE(numbah->windowFlags() & Qt::WindowDoesNotAcceptFocus);
            // A popup that the window manager leaves alone, as a tooltip.
            EXPECT_TRUE(numbah->windowFlags() & Qt::BypassWindowManagerHint);
            EXPECT_EQ(numbertext(numbah), total);
            EXPECT_EQ(numbah->pos(), QPoint(385 + dx, 285 + dy));
            EXPECT_EQ(numbah->size(), numbah->findChild<QLabel*>()->sizeHint());
            EXPECT_EQ(QString::number(gw.ondisk()["playerdata"]["clicks"].get<int>()), total);
        }
    }
}

TEST(Clicking, NumbersOfTenQuickClicksEachLastOneSecondFromTheirOwnClick) {
    GameWorld gw(savewith(0));
    Clicking clicking(gw.world);
    for (int i = 0; i < 10; ++i) {
        clicking.buttonclick();
        gw.timers.advance(100);
    }
    // Time is now 1000: the first click's number has just gone.
    EXPECT_EQ(numbers(gw.button.get()).size(), 9u);
    for (int k = 1; k < 10; ++k) {
        gw.timers.advance(99);  // one millisecond before the number of click k goes
        ASSERT_EQ(numbers(gw.button.get()).size(), 10u - k);
        EXPECT_EQ(numbertext(numbers(gw.button.get()).front()), QString::number(k + 1));
        gw.timers.advance(1);
        ASSERT_EQ(numbers(gw.button.get()).size(), 9u - k);
    }
    EXPECT_EQ(clicking.numbah, nullptr);
}

TEST(Clicking, WindowsAreMadeAheadAndABurstLeavesOnlyAFewBehind) {
    GameWorld gw(savewith(0));
    // Every click's spot is (1, 2) from the anchor, but the last one's.
    std::pair<int, int> spot{1, 2};
    int drawn = 0;
    Clicking clicking(gw.world, [&](int, int) { return ++drawn % 2 ? spot.first : spot.second; });
    // The first click's window is ready before it, and once the loop runs,
    // prepared down to its digits, still hidden.
    ASSERT_EQ(numbers(gw.button.get(), true).size(), 1u);
    QWidget* first = numbers(gw.button.get(), true)[0];
    EXPECT_FALSE(first->testAttribute(Qt::WA_WState_Polished));
    gw.timers.advance(0);
    EXPECT_TRUE(first->testAttribute(Qt::WA_WState_Polished));
    EXPECT_FALSE(first->isVisible());
    clicking.buttonclick();
    EXPECT_EQ(clicking.numbah, first);
    // Once the click's pass is over, the next click's window is ready: made,
    // with its native window, and hidden.
    gw.timers.advance(0);
    const std::vector<QWidget*> all = numbers(gw.button.get(), true);
    ASSERT_EQ(all.size(), 2u);
    QWidget* ready = all[1];
    EXPECT_FALSE(ready->isVisible());
    EXPECT_TRUE(ready->testAttribute(Qt::WA_WState_Created));
    clicking.buttonclick();
    EXPECT_EQ(clicking.numbah, ready);
    EXPECT_EQ(numbertext(ready), "2");

    // Fifty clicks a second for a second: each one's number is up for its second.
    for (int i = 0; i < 50; ++i) {
        gw.timers.advance(20);
        clicking.buttonclick();
    }
    EXPECT_EQ(numbers(gw.button.get()).size(), 50u);
    EXPECT_EQ(gw.ondisk()["playerdata"]["clicks"], 52);
    // Once they are gone, a few windows stay ready, hidden, and no more.
    gw.timers.advance(1000);
    EXPECT_TRUE(numbers(gw.button.get()).empty());
    const std::vector<QWidget*> kept = numbers(gw.button.get(), true);
    EXPECT_EQ(kept.size(), Clicking::spares);
    EXPECT_EQ(clicking.numbah, nullptr);

    // A kept window serves a later click with its own total and spot.
    spot = {-7, 9};
    clicking.buttonclick();
    EXPECT_NE(std::find(kept.begin(), kept.end(), clicking.numbah), kept.end());
    EXPECT_TRUE(clicking.numbah->isVisible());
    EXPECT_EQ(numbertext(clicking.numbah), "53");
    EXPECT_EQ(clicking.numbah->pos(), QPoint(385 - 7, 285 + 9));
    EXPECT_EQ(clicking.numbah->size(), clicking.numbah->findChild<QLabel*>()->sizeHint());
}

TEST(Clicking, IncomeShowsNoNumberAndTheCheckRunsLastOnEveryClick) {
    GameWorld gw(savewith(0, 0, 5));  // start-up has added 5 already
    Clicking clicking(gw.world);
    std::vector<QString> seen;
    clicking.clickcheck = [&] {
        // The number is up and the click saved before the check runs.
        seen.push_back(numbertext(clicking.numbah) + "/" +
                       QString::number(gw.ondisk()["playerdata"]["clicks"].get<int>()));
    };
    clicking.buttonclick();
    gw.timers.advance(1100);  // one income tick: 6 + 5
    EXPECT_TRUE(numbers(gw.button.get()).empty());
    clicking.buttonclick();
    EXPECT_EQ(seen, (std::vector<QString>{"6/6", "12/12"}));
}

}  // namespace
