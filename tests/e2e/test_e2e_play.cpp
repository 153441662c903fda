// Playing on a real X server: the guide's bubble and the keys of the shop's
// buttons. (Presses, the floating number, the keys and quitting: onboth.cpp.)
#include "e2e/xsession.h"
#include "state/jsonform.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// On an 800 x 600 screen the 196 x 196 button sits at (302, 202).
constexpr int xpos = 302, ypos = 202, centre = 98;
constexpr int sxpos = 250, sypos = 260, txpos = 237, typos = 172;

std::string save(int clicks, int cpc, int tutorial) {
    return writejson(
        {{"playerdata", {{"clicks", clicks}, {"cpc", cpc}, {"cps", 0}, {"idlec", 0}, {"time", 0}}},
         {"vuruze", {{"tutorial", tutorial}, {"tutorialparttwo", 0}}}},
        "\n");
}

class Play : public ::testing::Test {
protected:
    void start(int clicks, int cpc, int tutorial = 0) {
        spit(folder.save(), save(clicks, cpc, tutorial));
        game = std::make_unique<GameRun>(x, folder);
        ASSERT_TRUE(x.findwindow("button")) << game->err();
        // The button is drawn before it is clicked.
        ASSERT_TRUE(
            eventually([&] { return x.pixel(xpos + centre, ypos + centre) != rootcolour; }));
    }
    XSession x{800, 600};
    GameFolder folder;
    std::unique_ptr<GameRun> game;
};

TEST_F(Play, TheGuideIsUnseenUntilTheFirstClickThenSpeaksInHisBox) {
    start(0, 0);
    // Nothing of the bubble is drawn, and nothing of it takes a press: it has
    // no window on the screen yet.
    EXPECT_EQ(x.pixel(txpos + 3, typos + 3), rootcolour);
    EXPECT_EQ(x.windowat(txpos + 3, typos + 3), x.rootwindow());
    EXPECT_EQ(x.run("xdotool search --onlyvisible --name '^tip$'"), "");
    x.click(xpos + centre, ypos + centre);
    EXPECT_TRUE(x.findwindow("tip"));
    EXPECT_TRUE(eventually([&] { return x.pixel(txpos + 1, typos + 1) == (Rgb{240, 240, 240}); }));
    EXPECT_TRUE(
        eventually([&] { return readjson(slurp(folder.save()))["vuruze"]["tutorial"] == 1; }));
}

TEST_F(Play, APressedShopButtonTakesTheKeysUntilTheButtonIsPressed) {
    start(0, 0, 1);
    x.key("q");
    const auto shop = x.findwindow("Shop");
    ASSERT_TRUE(shop);
    Rect r{};
    ASSERT_TRUE(eventually([&] {
        r = x.geometry(*shop);
        return r.x == sxpos && r.y == sypos;
    }));
    // "Close Shop" is alone in the bottom row, in the middle: press the
    // middle offer's price button just above it instead (a refusal).
    x.click(r.x + r.w / 2, r.y + r.h / 2 + 2);
    x.key("q");
    // A press on the button (below the shop, which covers its middle) gives
    // the keys back. The game takes its input in order, so once that press
    // is counted the q before it was handled too: it went to the shop's
    // button, and the shop is still open...
    x.click(xpos + centre, ypos + 170);
    ASSERT_TRUE(eventually([&] { return folder.clicks() == 1; })) << folder.clicks();
    EXPECT_TRUE(x.findwindow("Shop", 0ms));
    // ...until a q reaches the button.
    x.key("q");
    EXPECT_TRUE(x.gone("Shop", 10s));
}

TEST_F(Play, TheGuideDoesNotRepeatHimselfAfterARestart) {
    start(0, 0, 1);
    WindowWatch watch(x);
    x.click(xpos + centre, ypos + centre);
    // The click was handled: its number came up and it was counted...
    ASSERT_TRUE(watch.await(shown("numbah"))) << "the number of the press shown";
    EXPECT_TRUE(eventually([&] { return folder.clicks() == 1; }));
    // ...and the first talk, said in an earlier run, is not said again. The
    // inventory that Tab opens after the click shows that the game has gone
    // on since: a talk would have shown the bubble's window before it (the
    // watch hears of windows in the order they come).
    x.key("Tab");
    ASSERT_TRUE(watch.await(shown("Inventory"))) << "the inventory shown";
    EXPECT_FALSE(watch.await(shown("tip"), 0ms));
    EXPECT_EQ(x.pixel(txpos + 1, typos + 1), rootcolour);
}

}  // namespace
