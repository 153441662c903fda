// The game on Wayland desktops through XWayland, as their players get it:
// each desktop nested in an Xvfb, pressed and read there, at 100% and 200%.
// Behind the game lies an ordinary window of another program.
#include "desktops/nesteddesktop.h"
#include "harness/gamerun.h"
#include "harness/picture.h"
#include "harness/process.h"
#include "harness/waiting.h"
#include "harness/watchedgame.h"
#include "harness/xsession.h"
#include "state/jsonform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

using namespace std::chrono_literals;

constexpr int width = 1024, height = 768;
// What the window behind shows: the first colour, and the next at each press.
const Rgb behindcolours[] = {{0, 128, 128}, {128, 0, 128}, {200, 200, 0}};
// Deadlines: ten times what a busy machine needs.
constexpr auto deadline = 20s;

struct Case {
    const char* compositor;
    int dpi;
};

// One desktop at a time, started once for all the cases on it.
NestedDesktop& desktop(const std::string& compositor) {
    static std::unique_ptr<NestedDesktop> running;
    if (!running || running->compositor() != compositor) {
        running.reset();
        running = std::make_unique<NestedDesktop>(compositor, width, height);
    }
    return *running;
}

std::int64_t clicks(const GameFolder& folder) {
    return readjson(slurp(folder.save()))["playerdata"]["clicks"].get<std::int64_t>();
}

// The four pixels just inside the corners of r.
std::vector<Rgb> corners(const XSession& x, const Rect& r) {
    return {x.pixel(r.x + 1, r.y + 1), x.pixel(r.x + r.w - 2, r.y + 1),
            x.pixel(r.x + 1, r.y + r.h - 2), x.pixel(r.x + r.w - 2, r.y + r.h - 2)};
}

bool allof(const std::vector<Rgb>& pixels, const Rgb& c) {
    for (const Rgb& p : pixels)
        if (p != c) return false;
    return true;
}

std::string describe(const std::vector<Rgb>& pixels) {
    std::string s;
    for (const Rgb& p : pixels)
        s += "(" + std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) +
             ") ";
    return s;
}

class Desktops : public ::testing::TestWithParam<Case> {};

TEST_P(Desktops, ShowTheGameAsX11Does) {
    const Case c = GetParam();
    const int s = c.dpi / 96;
    NestedDesktop& d = desktop(c.compositor);
    const XSession& x = d.outer();

    GameFolder folder;
    // The desktop's scale for X programs, read as the game starts.
    spit(folder.dir / "xresources", "Xft.dpi: " + std::to_string(c.dpi) + "\n");
    d.run("xrdb -merge " + (folder.dir / "xresources").string());
    d.handover(folder.dir.path());

    std::vector<std::string> argv = d.asplayer();
    argv.push_back(CLICKERINOS_BEHIND);
    Process behind(argv, {}, folder.dir.path().string(), (folder.dir / "behind").string());
    const auto presses = [&] {
        const std::string out = slurp(folder.dir / "behind.out");
        return static_cast<int>(std::count(out.begin(), out.end(), '\n'));
    };
    const auto behindid = d.findwindow("behind");
    ASSERT_TRUE(behindid) << "the window behind the game";
    const int bx = width / 8 + 10, by = height / 8 + 10;  // on it, clear of the game
    ASSERT_TRUE(eventually([&] { return x.pixel(bx, by) == behindcolours[0]; }, deadline));

    GameRun game(x, folder, {}, d.asplayer());
    const auto button = d.findwindow("button");
    ASSERT_TRUE(button) << game.err();

    // Where the game puts it: the middle of the screen.
    const int side = 196 * s;
    const Rect b{width / 2 - side / 2, height / 2 - side / 2, side, side};
    EXPECT_TRUE(d.placed(*button, b.x, b.y, deadline));
    const Rect at = d.geometry(*button);
    EXPECT_TRUE(at.w == b.w && at.h == b.h) << at.w << "x" << at.h;
    ASSERT_TRUE(
        eventually([&] { return x.pixel(width / 2, height / 2) != behindcolours[0]; }, deadline))
        << "the button drawn";

    // The key colour shows what lies behind it, and no green.
    EXPECT_TRUE(eventually([&] { return allof(corners(x, b), behindcolours[0]); }, deadline))
        << describe(corners(x, b));
    const Picture shown = x.grab(around(b, width, height));
    EXPECT_EQ(count(shown, shown.at, greenish), 0);

    // What lies behind now, not what lay there when the button appeared.
    x.click(bx, by);
    ASSERT_TRUE(eventually([&] { return presses() == 1; }, deadline));
    EXPECT_TRUE(eventually([&] { return allof(corners(x, b), behindcolours[1]); }, deadline))
        << describe(corners(x, b));
    // The window behind is the active one, and the button stays over it.
    EXPECT_TRUE(eventually([&] { return d.activewindow() == *behindid; }, deadline));
    EXPECT_NE(x.pixel(width / 2, height / 2), behindcolours[1]);

    // A press on the drawing is a click, and makes the button the active window.
    x.click(width / 2, height / 2);
    EXPECT_TRUE(eventually([&] { return clicks(folder) == 1; }, deadline)) << game.err();
    EXPECT_TRUE(eventually([&] { return d.activewindow() == *button; }, deadline));

    // A press on a keyed corner (the bottom right, clear of the guide's
    // bubble) is the window's below, which it makes the active one. (Once
    // the number has gone: it may show anywhere around the button.)
    ASSERT_TRUE(d.gone("numbah", deadline));
    x.click(b.x + b.w - 2, b.y + b.h - 2);
    EXPECT_TRUE(eventually([&] { return presses() == 2; }, deadline)) << "a press behind";
    EXPECT_TRUE(eventually([&] { return d.activewindow() == *behindid; }, deadline))
        << "active: " << d.activewindow() << ", behind: " << *behindid << ", button: " << *button;
    EXPECT_EQ(clicks(folder), 1);

    // The keys go to the button once it is pressed, whatever the floating
    // number and the guide's bubble (talking since the first click) do.
    x.click(width / 2, height / 2);
    EXPECT_TRUE(eventually([&] { return clicks(folder) == 2; }, deadline));
    ASSERT_TRUE(d.gone("numbah", deadline));
    x.key("Tab");
    const auto inventory = d.findwindow("Inventory");
    ASSERT_TRUE(inventory) << "Tab reached the button";
    // The shop and the inventory share a corner.
    const int sx = width / 2 - 150 * s, sy = height / 2 - 40 * s;
    EXPECT_TRUE(d.placed(*inventory, sx, sy, deadline));
    const Rect inv = d.geometry(*inventory);
    // The inventory alone, once drawn and settled: the same on five looks in a
    // row, a poll apart (the compositor may still be fading it in; two grabs
    // back to back take less than a frame).
    Picture alone;
    int same = 0;
    ASSERT_TRUE(eventually(
        [&] {
            const Picture now = x.grab(inv);
            same = now.pixels == alone.pixels ? same + 1 : 0;
            alone = now;
            return same >= 5 && alone(inv.w / 2, inv.h / 2) != behindcolours[2];
        },
        deadline));
    x.key("Tab");
    ASSERT_TRUE(d.gone("Inventory", deadline));

    // The shop, then the inventory over it.
    x.key("q");
    const auto shop = d.findwindow("Shop");
    ASSERT_TRUE(shop) << "q reached the button";
    EXPECT_TRUE(d.placed(*shop, sx, sy, deadline));
    x.key("Tab");
    ASSERT_TRUE(d.findwindow("Inventory")) << "Tab reached the button past the shop";
    EXPECT_TRUE(eventually([&] { return x.grab(inv).pixels == alone.pixels; }, deadline))
        << "the inventory over the shop";

    if (const char* shots = std::getenv("CLICKERINOS_DESKTOP_SHOTS"))
        x.screenshot(std::string(shots) + "/" + c.compositor + "-" +
                     std::to_string(c.dpi * 100 / 96) + ".png");

    // The quit dialog and its backdrop at the pointer, on the button's middle.
    const Rect expectedbackdrop{width / 2 - 100 * s, height / 2 - 35 * s, 260 * s, 100 * s};
    const Rgb under = x.pixel(expectedbackdrop.x + 1, expectedbackdrop.y + expectedbackdrop.h - 2);
    x.key("Escape");
    const auto reset = d.findwindow("Reset");
    const auto backdrop = d.findwindow("rwindimg");
    ASSERT_TRUE(reset && backdrop) << "Escape reached the button";
    EXPECT_TRUE(d.placed(*reset, width / 2 - 90 * s, height / 2 - 25 * s, deadline));
    EXPECT_TRUE(d.placed(*backdrop, expectedbackdrop.x, expectedbackdrop.y, deadline));
    const Rect r = d.geometry(*reset), rb = d.geometry(*backdrop);
    // Its keyed corner shows what is behind it.
    EXPECT_EQ(x.pixel(rb.x + 1, rb.y + rb.h - 2), under);
    // "Quit" ends the game.
    x.click(r.x + 17 * s, r.y + 27 * s);
    EXPECT_EQ(game.process().wait(deadline), 0) << game.err();
}

INSTANTIATE_TEST_SUITE_P(Nested, Desktops,
                         ::testing::Values(Case{"mutter", 96}, Case{"mutter", 192},
                                           Case{"kwin", 96}, Case{"kwin", 192}),
                         [](const auto& info) {
                             return std::string(info.param.compositor) + "_" +
                                    std::to_string(info.param.dpi * 100 / 96);
                         });

// An active full-screen window (a game, a video) covers the button, kept on
// top: KWin puts the full-screen window above it, as X11's window managers do;
// mutter (43) keeps windows kept on top above every other, a full-screen one
// too, so there the game stops keeping its windows on top meanwhile. Once the
// full-screen window has gone, the button is on top as before, and the keys
// are the button's: mutter gives them back to it, KWin to no window, and then
// the button takes them with a press, as from any other window.
struct FullScreenCase {
    const char* compositor;
    bool keysback;  // the desktop gives the button the keys once the window has gone
};

class FullScreen : public ::testing::TestWithParam<FullScreenCase> {};

TEST_P(FullScreen, AnActiveFullScreenWindowCoversTheButtonUntilItGoes) {
    NestedDesktop& d = desktop(GetParam().compositor);
    const XSession& x = d.outer();
    GameFolder folder;
    d.handover(folder.dir.path());
    GameRun game(x, folder, {}, d.asplayer());
    ASSERT_TRUE(d.findwindow("button")) << game.err();
    const Rect b{width / 2 - 98, height / 2 - 98, 196, 196};
    const Point middle{width / 2, height / 2};
    // The desktop's own colour, in a corner clear of the pointer that mutter
    // draws at the top left.
    const Rgb desk = x.pixel(width - 5, 5);
    const auto drawn = [&] {
        const Rgb c = x.pixel(middle.x, middle.y);
        return c != desk && c != behindcolours[0] && c != behindcolours[1];
    };
    ASSERT_TRUE(eventually(drawn, deadline)) << "the button drawn";
    {
        std::vector<std::string> argv = d.asplayer();
        argv.insert(argv.end(), {CLICKERINOS_BEHIND, "fullscreen"});
        Process front(argv, {}, folder.dir.path().string());
        const auto id = d.findwindow("behind");
        ASSERT_TRUE(id) << "the full-screen window";
        // A press on it, clear of the game, as a player starts to play.
        const Point corner{width - 10, height - 10};
        ASSERT_TRUE(
            eventually([&] { return x.pixel(corner.x, corner.y) == behindcolours[0]; }, deadline))
            << describe({x.pixel(corner.x, corner.y)});
        x.click(corner.x, corner.y);
        EXPECT_TRUE(eventually([&] { return d.activewindow() == *id; }, deadline))
            << "active: " << d.activewindow() << ", full screen: " << *id;
        // Read up and left of the pointer, which mutter draws below and right of it.
        ASSERT_TRUE(eventually(
            [&] { return x.pixel(corner.x - 30, corner.y - 30) == behindcolours[1]; }, deadline))
            << "the press on the full-screen window";
        const auto covered = [&] {
            const Picture p = x.grab(b);
            return count(p, p.at, [](const Rgb& c) { return c != behindcolours[1]; }) == 0;
        };
        EXPECT_TRUE(eventually(covered, deadline))
            << "the button covered: " << describe(corners(x, b));
    }
    EXPECT_TRUE(eventually(drawn, deadline)) << "the button seen again";
    // The keys the button's: q opens the shop.
    if (!GetParam().keysback) {
        EXPECT_EQ(d.activewindow(), "");
        x.click(middle.x, middle.y);
    }
    x.key("q");
    EXPECT_TRUE(d.findwindow("Shop")) << "active: " << d.activewindow();
    EXPECT_TRUE(game.process().running()) << game.err();
}

INSTANTIATE_TEST_SUITE_P(Nested, FullScreen,
                         ::testing::Values(FullScreenCase{"mutter", true},
                                           FullScreenCase{"kwin", false}),
                         [](const auto& info) {
                             return std::string(info.param.compositor) + "_100";
                         });

}  // namespace
