// The game on desktops as players have them: scaled through the X resources'
// Xft.dpi, and with a window manager or without one while the shop's texts
// change width.
#include "e2e/xsession.h"
#include "state/jsonform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>

namespace {

using namespace std::chrono_literals;

std::string save(std::int64_t clicks, int idlec) {
    // Stamped now: no time away, so next to no idle award.
    return writejson({{"playerdata",
                       {{"clicks", clicks},
                        {"cpc", 0},
                        {"cps", 0},
                        {"idlec", idlec},
                        {"time", static_cast<double>(std::time(nullptr))}}},
                      {"vuruze", {{"tutorial", 1}, {"tutorialparttwo", 0}}}},
                     "\n");
}

std::int64_t clicks(const GameFolder& folder) {
    return readjson(slurp(folder.save()))["playerdata"]["clicks"].get<std::int64_t>();
}

class ScaledDesktop : public ::testing::TestWithParam<int> {};

TEST_P(ScaledDesktop, NoKeyColourShowsAndKeyedCornersLetPressesThrough) {
    const int dpi = GetParam();
    const double scale = dpi / 96.0;
    constexpr int width = 1280, height = 1024;
    XSession x(width, height);
    GameFolder folder;
    // The desktop's scale, as desktops set it, before the game starts.
    spit(folder.dir / "xresources", "Xft.dpi: " + std::to_string(dpi) + "\n");
    x.run("xrdb -merge " + (folder.dir / "xresources").string());
    spit(folder.save(), save(0, 0));
    GameRun game(x, folder);

    const auto button = x.findwindow("button");
    ASSERT_TRUE(button) << game.err();
    Rect b{};
    const int side = static_cast<int>(std::lround(196 * scale));
    ASSERT_TRUE(eventually([&] {
        b = x.geometry(*button);
        return b.w == side && b.h == side;
    })) << b.w
        << "x" << b.h;
    ASSERT_TRUE(eventually([&] { return x.pixel(b.x + b.w / 2, b.y + b.h / 2) != rootcolour; }));

    // Around and on the button: the drawing and the desktop, and no green;
    // all of the drawing shows, as large as the scale makes it.
    const ScaledDrawing d =
        scaleddrawing(x, b, folder.dir / "_internal" / "button.png", scale, width, height);
    EXPECT_EQ(d.green, 0);
    EXPECT_NEAR(d.shown, d.drawn, 0.03 * d.drawn);

    // A press on a keyed corner is the desktop's; one on the drawing, the game's.
    EXPECT_EQ(x.windowat(b.x + 1, b.y + 1), x.rootwindow());
    EXPECT_EQ(x.windowat(b.x + b.w - 2, b.y + b.h - 2), x.rootwindow());
    x.click(b.x + 1, b.y + 1);
    x.click(b.x + b.w / 2, b.y + b.h / 2);
    EXPECT_TRUE(eventually([&] { return clicks(folder) == 1; })) << clicks(folder);

    // The quit dialog's backdrop, in the top-left quarter, clear of the button.
    ASSERT_TRUE(x.gone("numbah", 10s));
    x.run("xdotool mousemove 240 120");
    x.key("Escape");
    const auto backdrop = x.findwindow("rwindimg");
    ASSERT_TRUE(backdrop);
    Rect r{};
    ASSERT_TRUE(eventually([&] {
        r = x.geometry(*backdrop);
        return r.w == std::lround(260 * scale) && r.h == std::lround(100 * scale);
    })) << r.w
        << "x" << r.h;
    ASSERT_TRUE(x.findwindow("Reset"));
    ASSERT_TRUE(eventually([&] { return x.pixel(r.x + r.w / 2, r.y + 3) != rootcolour; }));
    const Picture quit = x.grab(around(r, width, height));
    EXPECT_EQ(count(quit, quit.at, greenish), 0);
    EXPECT_EQ(x.windowat(r.x + 1, r.y + 1), x.rootwindow());
    EXPECT_EQ(x.windowat(r.x + r.w - 2, r.y + r.h - 2), x.rootwindow());
    EXPECT_NE(x.windowat(r.x + r.w / 2, r.y + 3), x.rootwindow());
}

// 100%, 125%, 150%, 175% and 200%.
INSTANTIATE_TEST_SUITE_P(Dpi, ScaledDesktop, ::testing::Values(96, 120, 144, 168, 192));

class ShopCorner : public ::testing::TestWithParam<bool> {};

// A window manager can leave Qt believing a window it has just mapped is at
// (0, 0); a size change sent with that belief moved the shop there, in about
// two openings of three. Each round opens a new shop.
TEST_P(ShopCorner, StaysWhereTheGamePutItWhileItsTextsChangeWidth) {
    XSession x(800, 600, GetParam());
    GameFolder folder;
    // Enough for one more level of idle clicks, whose price then grows a digit.
    spit(folder.save(), save(90000, 8));
    GameRun game(x, folder);
    ASSERT_TRUE(x.findwindow("button")) << game.err();
    ASSERT_TRUE(eventually([&] { return x.pixel(400, 300) != rootcolour; }));
    constexpr int sxpos = 250, sypos = 260;

    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        x.key("q");
        const auto shop = x.findwindow("Shop");
        ASSERT_TRUE(shop);
        Rect opened{};
        ASSERT_TRUE(eventually([&] {
            opened = x.geometry(*shop);
            return opened.x == sxpos && opened.y == sypos;
        }));
        // The idle clicks' price, in the right-hand column: bought in the
        // first round ("90000 Clicks" becomes "100000 Clicks"), refused in
        // the others ("Broke, L" for a second).
        x.click(opened.x + opened.w - 50, opened.y + opened.h * 2 / 5);
        Rect r{};
        ASSERT_TRUE(eventually([&] {
            r = x.geometry(*shop);
            return r.w != opened.w;
        })) << slurp(folder.save())
            << game.err();
        EXPECT_EQ(r.x, sxpos);
        EXPECT_EQ(r.y, sypos);
        if (round > 0) {
            ASSERT_TRUE(eventually([&] {
                r = x.geometry(*shop);
                return r.w == opened.w;
            }));
            EXPECT_EQ(r.x, sxpos);
            EXPECT_EQ(r.y, sypos);
        }
        // "Close Shop", then the keys back to the button with a press on it.
        x.click(r.x + r.w / 2, r.y + r.h - 12);
        ASSERT_TRUE(x.gone("Shop", 10s));
        x.click(400, 300);
        ASSERT_TRUE(x.findwindow("numbah"));
        ASSERT_TRUE(x.gone("numbah", 10s));
    }
    EXPECT_EQ(readjson(slurp(folder.save()))["playerdata"]["idlec"], 9);
}

INSTANTIATE_TEST_SUITE_P(WindowManager, ShopCorner, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "openbox" : "none"; });

}  // namespace
