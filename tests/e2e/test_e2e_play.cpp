// Playing on a real X server: the guide's bubble and the keys of the shop's
// buttons. (Presses, the floating number, the keys and quitting: onboth.cpp.)
#include "harness/gamerun.h"
#include "harness/picture.h"
#include "harness/presses.h"
#include "harness/waiting.h"
#include "harness/windowwatch.h"
#include "harness/xsession.h"
#include "state/jsonform.h"
#include "support/testsave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

using namespace std::chrono_literals;

// Where the button, the shop and the guide's bubble are on an 800 x 600 screen.
constexpr int xpos = at800x600.xpos, ypos = at800x600.ypos, centre = buttonside / 2;
constexpr int sxpos = at800x600.sxpos, sypos = at800x600.sypos, txpos = at800x600.txpos,
              typos = at800x600.typos;

std::string save(int clicks, int cpc, int tutorial) {
    return writejson(testsave({.clicks = clicks, .cpc = cpc, .tutorial = tutorial}), "\n");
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

// The windows the window manager stacks, bottom first, as xdotool names them.
std::vector<std::string> stacking(const XSession& x) {
    std::istringstream ids(x.run("xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g'"));
    std::vector<std::string> order;
    for (std::string id; ids >> id;) order.push_back(std::to_string(std::stoul(id, nullptr, 16)));
    return order;
}

// Whether every one of below comes before above in the stacking.
bool over(const XSession& x, const std::string& above, const std::vector<std::string>& below) {
    const auto order = stacking(x);
    const auto top = std::find(order.begin(), order.end(), above);
    return top != order.end() && std::all_of(below.begin(), below.end(), [&](const auto& w) {
               return std::find(order.begin(), top, w) != top;
           });
}

TEST_F(Play, TheQuitDialogStaysOverItsBackdropAndTheButtonWhereverThePressLands) {
    start(0, 0, 1);
    const auto button = x.findwindow("button");
    ASSERT_TRUE(button);
    // A burst of presses on the centre, its numbers left to vanish.
    ASSERT_TRUE(pressquickly(x, *button, xpos + centre, ypos + centre, 10));
    ASSERT_TRUE(eventually([&] { return folder.clicks() == 10; })) << folder.clicks();
    ASSERT_TRUE(x.gone("numbah", 10s));
    x.key("Escape");
    const auto dialog = x.findwindow("Reset");
    const auto backdrop = x.findwindow("rwindimg");
    ASSERT_TRUE(dialog && backdrop);
    // At the pointer, over the button's middle, the backdrop 10 pixels up and left.
    Rect d{}, b{};
    ASSERT_TRUE(eventually([&] {
        d = x.geometry(*dialog);
        b = x.geometry(*backdrop);
        return d.x == xpos + centre - 90 && d.y == ypos + centre - 25 && b.x == d.x - 10 &&
               b.y == d.y - 10;
    }));
    // The label row, above the push buttons (whose focus frame may change).
    const Rect label{d.x, d.y, d.w, 12};
    // Drawn: the dialog's own grey left of its buttons, not the backdrop's red.
    ASSERT_TRUE(eventually([&] {
        const Rgb c = x.pixel(d.x + 2, d.y + 27);
        return c.r == c.g && c.g == c.b && c.r > 200;
    }));
    const Picture shown = x.grab(label);
    const auto changed = [&] {
        const Picture now = x.grab(label);
        std::size_t n = 0;
        for (std::size_t i = 0; i < now.pixels.size(); ++i) n += now.pixels[i] != shown.pixels[i];
        return n;
    };

    // A press inside the dialog left of its buttons, on the backdrop's drawn
    // rim above the dialog, and on the button above both: each window takes
    // its press and becomes the active one, and the dialog stays over both.
    const struct {
        const char* where;
        int x, y;
        std::string window;
    } presses[] = {
        {"inside the dialog, left of its buttons", d.x + 2, d.y + 27, *dialog},
        {"on the backdrop's rim", d.x + d.w / 2, b.y + 4, *backdrop},
        {"on the button", xpos + centre, ypos + 12, *button},
    };
    for (const auto& press : presses) {
        SCOPED_TRACE(press.where);
        x.click(press.x, press.y);
        EXPECT_TRUE(eventually([&] {
            return x.run("xdotool getactivewindow") == press.window + "\n";
        })) << x.run("xdotool getactivewindow");
        EXPECT_TRUE(x.findwindow("Reset", 0ms));
        EXPECT_TRUE(over(x, *dialog, {*backdrop, *button}));
        // The press on the button shows its number, which may come up over
        // the dialog as any new window on top does: the row is read once the
        // number has gone and the dialog has drawn what it uncovered.
        EXPECT_TRUE(x.gone("numbah", 10s));
        EXPECT_TRUE(eventually([&] { return changed() == 0; }))
            << changed() << " pixels of the dialog's label row covered";
    }
    EXPECT_EQ(folder.clicks(), 11);
    EXPECT_TRUE(game->process().running());
}

TEST_F(Play, TheGuideIsUnseenUntilTheFirstClickThenSpeaksInHisBox) {
    start(0, 0);
    // Nothing of the bubble is drawn, and nothing of it takes a press: it has
    // no window on the screen yet.
    EXPECT_EQ(x.pixel(txpos + 3, typos + 3), rootcolour);
    EXPECT_EQ(x.windowat(txpos + 3, typos + 3), x.rootwindow());
    EXPECT_EQ(x.shownwindows("^tip$"), "");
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
    ASSERT_TRUE(x.cornerat(*shop, sxpos, sypos));
    const Rect r = x.geometry(*shop);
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
