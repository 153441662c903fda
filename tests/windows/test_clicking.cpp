// Clicking the button: clicks earned and saved, and the floating number.
#include "windows/clicking.h"
#include "windowtesting.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

std::vector<QWidget*> numbers(QWidget* button) {
    std::vector<QWidget*> found;
    for (QWidget* w : button->findChildren<QWidget*>())
        if (w->isWindow() && w->windowTitle() == "numbah") found.push_back(w);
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
        Clicking clicking(gw.world, 7);
        // The same source drawn the same way: x in -240..240 first, then y in -160..160.
        std::mt19937 same(7);
        std::uniform_int_distribution<int> across(-240, 240);
        std::uniform_int_distribution<int> down(-160, 160);
        for (const QString& total : c.shown) {
            clicking.buttonclick();
            const int dx = across(same);
            const int dy = down(same);
            QWidget* numbah = clicking.numbah;
            expectgamewindow(numbah, gw.button.get(), "numbah");
            EXPECT_TRUE(numbah->windowFlags() & Qt::WindowDoesNotAcceptFocus);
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
