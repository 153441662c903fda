// The game on two monitors and more: its windows open on the primary monitor,
// the quit dialog wherever the pointer is, and a monitor may come or go while
// it runs.
//
// The monitors are RandR 1.5's, laid by hand on one Xvfb screen
// (XSession::layout). What this machine's Xvfb (Debian 12, X.Org 21.1) does:
// - xrandr --setmonitor NAME W/mmwxH/mmh+X+Y none makes a monitor and
//   --delmonitor NAME ends it; a * before the name makes it the primary and
//   takes that from the monitor that was. The server lists the primary
//   first, then the others in the order they came, and Qt takes its
//   screens in that order.
// - A monitor that exists cannot be changed in place (BadValue): it is
//   deleted and made anew.
// - Xvfb's one output, "screen", makes a monitor of itself that covers the
//   whole screen, and a monitor that names the output is refused (BadValue):
//   the output is switched off, which leaves the monitors made by hand alone.
//   Without an output on, parts of the screen may lie on no monitor.
// - With the output off, --fb makes the screen smaller, and larger again up
//   to the size Xvfb started with, never beyond: a session starts at the size
//   of the largest layout it will have.
// - Xvfb resets when its last client leaves, and forgets the monitors then:
//   sessions run with -noreset.
// - Xinerama follows the monitors, so that openbox sees them as its heads.
//   It moves a window that would lie on no monitor, or all but a tenth off
//   them, until a tenth is on one (the first, when it is on none): as it is
//   mapped, and when the monitors change.
// - No output confines the pointer, so that it can go where no monitor is.
// - Qt 6.4 takes RandR's primary as its primary screen, or the first
//   monitor listed when none is; it follows monitors that come and go while
//   it runs, and keeps a stand-in screen while there is none at all.
#include "harness/gamerun.h"
#include "harness/picture.h"
#include "harness/watchedgame.h"
#include "harness/windowwatch.h"
#include "harness/xsession.h"
#include "state/jsonform.h"
#include "support/testsave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

using namespace std::chrono_literals;

// Long enough for the game to start, or to answer a key, a press or a
// change of monitors, ten times over on a busy machine.
constexpr auto patience = 30s;
constexpr int centre = buttonside / 2;

// Where the game's windows belong with primary as the primary monitor:
// worked out from its size, at its corner.
Anchors placesfor(const Monitor& primary) {
    return anchorsfor(primary.at.x, primary.at.y, primary.at.w, primary.at.h, buttonside,
                      buttonside);
}

const Monitor& primaryof(const std::vector<Monitor>& monitors) {
    return *std::find_if(monitors.begin(), monitors.end(),
                         [](const Monitor& m) { return m.primary; });
}

// The smallest screen that holds every monitor.
std::pair<int, int> screenfor(const std::vector<Monitor>& monitors) {
    int w = 0, h = 0;
    for (const Monitor& m : monitors) {
        w = std::max(w, m.at.x + m.at.w);
        h = std::max(h, m.at.y + m.at.h);
    }
    return {w, h};
}

bool holds(const Rect& r, Point p) {
    return r.x <= p.x && p.x < r.x + r.w && r.y <= p.y && p.y < r.y + r.h;
}

// A game on a screen of monitors, its save from a player who has not
// clicked yet, and the guide's first talk still to come.
class Monitors : public WatchedGame {
protected:
    Monitors() : WatchedGame(patience) {}
    void start(const std::vector<Monitor>& monitors, const std::pair<int, int>& screen,
               const std::vector<std::string>& env = {}) {
        x = std::make_unique<XSession>(screen.first, screen.second, monitors);
        spit(folder.save(), writejson(testsave({}), "\n"));
        game = std::make_unique<GameRun>(*x, folder, nullptr, std::vector<std::string>{}, env);
        const auto found = window("button");
        ASSERT_TRUE(found) << why();
        button = *found;
    }

    // A key that opens the window titled title at corner, and closes it.
    ::testing::AssertionResult toggles(const std::string& key, const std::string& title,
                                       Point corner) const {
        x->key(key);
        if (auto at = cornerat(title, corner); !at) return at << " (opened by " << key << ")";
        x->key(key);
        if (!soon([&] { return !x->findwindow(title, 0ms); }))
            return ::testing::AssertionFailure()
                   << title << " still open after " << key << "; " << why();
        return ::testing::AssertionSuccess();
    }

    // Escape with the pointer at p opens the quit dialog just up and left of
    // it, over its backdrop, and Escape closes both; the game goes on. A
    // window that would lie on no monitor, or nearly, is the window
    // manager's to move (openbox keeps a tenth of it on one): where the
    // pointer is on no monitor, placed is false and the dialog need only open.
    ::testing::AssertionResult quitdialogat(Point p, bool placed = true) const {
        x->run("xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y));
        x->key("Escape");
        for (const auto& [title, corner] : {std::pair{"Reset", Point{p.x - 90, p.y - 25}},
                                            std::pair{"rwindimg", Point{p.x - 100, p.y - 35}}}) {
            if (auto at = placed ? cornerat(title, corner) : shownnow(title); !at) return at;
        }
        x->key("Escape");
        if (!soon([&] { return !x->findwindow("Reset", 0ms) && !x->findwindow("rwindimg", 0ms); }))
            return ::testing::AssertionFailure() << "the quit dialog still open; " << why();
        if (!game->process().running()) return ::testing::AssertionFailure() << why();
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult shownnow(const std::string& title) const {
        if (window(title)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << title << " not shown; " << whereis(title) << why();
    }

    // A press at p counts: the save holds count. (Made once the numbers of
    // earlier presses have gone: one that showed under the pointer would take it.)
    ::testing::AssertionResult counts(Point p, std::int64_t count) const {
        if (!soon([&] { return !x->findwindow("numbah", std::chrono::milliseconds(0)); }))
            return ::testing::AssertionFailure() << "a number stays; " << why();
        x->click(p.x, p.y);
        if (soon([&] { return folder.clicks() == count; })) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "a press at " << p.x << "," << p.y << ": the save holds " << folder.clicks()
               << " clicks, not " << count << "; " << why();
    }

    // "Quit" in a dialog opened at p ends the game with status 0.
    ::testing::AssertionResult quits(Point p, double scale = 1) const {
        x->run("xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y));
        x->key("Escape");
        const auto dialog = window("Reset");
        if (!dialog) return ::testing::AssertionFailure() << "no quit dialog; " << why();
        // Once it is there, under the pointer: "Quit" is the left of the two
        // buttons along its bottom.
        Rect d{};
        soon([&] { return holds(d = x->geometry(*dialog), p); });
        x->click(d.x + d.w / 4, d.y + d.h - static_cast<int>(std::lround(12 * scale)));
        const auto status = game->process().wait(patience);
        if (status == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "Quit pressed on a dialog " << text(d) << ": " << why();
    }
};

struct Layout {
    const char* name;
    std::vector<Monitor> monitors;  // the primary first, as the server lists it
    std::vector<Point> meeting;     // where monitors meet, and the dialog lies across
    std::vector<Point> nowhere;     // on no monitor, nor the dialog
};
void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

class Layouts : public Monitors, public ::testing::WithParamInterface<Layout> {};

// Where a player may press Escape: the middle of each monitor, just inside
// its top-left and bottom-right corners, where monitors meet, and (Xvfb lets
// the pointer go where no monitor is) on none; whether the dialog is placed
// exactly there.
struct Pointer {
    std::string where;
    Point at;
    bool placed;
};
std::vector<Pointer> pointers(const Layout& l) {
    std::vector<Pointer> at;
    for (const Monitor& m : l.monitors) {
        const Rect r = m.at;
        at.push_back({m.name + "'s middle", {r.x + r.w / 2, r.y + r.h / 2}, true});
        at.push_back({m.name + "'s top-left corner", {r.x + 1, r.y + 1}, true});
        at.push_back({m.name + "'s bottom-right corner", {r.x + r.w - 2, r.y + r.h - 2}, true});
    }
    const auto named = [](const char* where, Point p) {
        return where + std::to_string(p.x) + "," + std::to_string(p.y);
    };
    for (const Point& p : l.meeting) at.push_back({named("where monitors meet, ", p), p, true});
    for (const Point& p : l.nowhere) at.push_back({named("on no monitor, ", p), p, false});
    return at;
}

TEST_P(Layouts, WindowsOpenOnThePrimaryAndTheQuitDialogAtThePointerAnywhere) {
    const Layout& l = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(l.monitors, screenfor(l.monitors)));
    const Anchors a = placesfor(primaryof(l.monitors));
    const Point middle{a.xpos + centre, a.ypos + centre};

    // The button in the primary's middle, drawn.
    EXPECT_TRUE(cornerat("button", {a.xpos, a.ypos}));
    EXPECT_EQ(x->geometry(button).w, buttonside);
    ASSERT_TRUE(soon([&] { return x->pixel(middle.x, middle.y) != rootcolour; })) << why();

    // A press counts; its number shows around the number's place, and the
    // guide's bubble at its corner, both on the primary.
    {
        WindowWatch watch(*x);
        watch.stopat(game->process().pid(), shown("numbah"));
        x->click(middle.x, middle.y);
        const auto number = watch.await(shown("numbah"), patience);
        ASSERT_TRUE(number) << why();
        // Held still while it is read: it goes after a second.
        const Rect n = x->geometry(number->window);
        watch.resume();
        EXPECT_TRUE(std::abs(n.x - a.nxpos) <= 240 && std::abs(n.y - a.nypos) <= 160)
            << "the number " << text(n) << ", its place " << a.nxpos << "," << a.nypos;
    }
    EXPECT_TRUE(soon([&] { return folder.clicks() == 1; })) << folder.clicks() << "; " << why();
    EXPECT_TRUE(cornerat("tip", {a.txpos, a.typos}));

    // The shop and the inventory at their corner on the primary.
    EXPECT_TRUE(toggles("q", "Shop", {a.sxpos, a.sypos}));
    EXPECT_TRUE(toggles("Tab", "Inventory", {a.sxpos, a.sypos}));

    // The quit dialog at the pointer, wherever that is.
    for (const Pointer& p : pointers(l)) {
        SCOPED_TRACE(p.where);
        ASSERT_TRUE(quitdialogat(p.at, p.placed));
    }

    // The game goes on: a press still counts, and "Quit", here on the last
    // monitor, ends it with the newest count saved.
    EXPECT_TRUE(counts(middle, 2));
    const Rect last = l.monitors.back().at;
    EXPECT_TRUE(quits({last.x + last.w / 2, last.y + last.h / 2}));
    EXPECT_EQ(folder.clicks(), 2);
}

// The pointers where monitors meet put the dialog across them, and those on
// no monitor put it on none.
const std::vector<Layout> layouts{
    // Side by side, the primary left of a smaller one.
    {"PrimaryLeft",
     {{"A", {0, 0, 1024, 768}, true}, {"B", {1024, 0, 800, 600}}},
     {{1024 - 10, 300}},
     {{1400, 700}}},
    // The primary right of the other: its corner is not the screen's.
    {"PrimaryRight",
     {{"A", {800, 0, 1024, 768}, true}, {"B", {0, 0, 800, 600}}},
     {{800 + 10, 300}},
     {{400, 700}}},
    // The primary below the other, and centred under it; left of it, beneath
    // the other, the pointer is on no monitor and the dialog partly on the
    // primary.
    {"PrimaryBelow",
     {{"A", {112, 768, 800, 600}, true}, {"B", {0, 0, 1024, 768}}},
     {{512, 768 + 5}, {60, 1000}},
     {{1010, 1300}}},
    // Meeting only at a corner: the other two quarters are on no monitor.
    {"Diagonal",
     {{"A", {800, 600, 800, 600}, true}, {"B", {0, 0, 800, 600}}},
     {{800, 600}},
     {{1200, 300}, {400, 900}}},
    // Three of different sizes, the smallest the primary, level with the
    // bottom of the largest.
    {"ThreeSizes",
     {{"A", {1280, 544, 640, 480}, true}, {"B", {0, 0, 1280, 1024}}, {"C", {1920, 0, 800, 600}}},
     {{1280 + 5, 600}, {1920 - 5, 590}},
     {{2300, 800}}},
};

INSTANTIATE_TEST_SUITE_P(Monitors, Layouts, ::testing::ValuesIn(layouts),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the open windows' corners are, a line each (not their sizes: the
// bubble's grows with its line).
std::string place(const std::string& title, Point corner) {
    return title + " at " + std::to_string(corner.x) + "," + std::to_string(corner.y) + "\n";
}
std::string places(const XSession& x, const std::vector<std::string>& titles) {
    std::string text;
    for (const std::string& title : titles) {
        const auto w = x.findwindow(title, 0ms);
        const Rect r = w ? x.geometry(*w) : Rect{};
        text += w ? place(title, {r.x, r.y}) : title + " not shown\n";
    }
    return text;
}

TEST_F(Monitors, AButtonLeftOnNoMonitorBringsEveryWindowToTheNewPrimaryAndNothingElseMoves) {
    const Monitor big{"A", {0, 0, 1280, 1024}, true}, small{"B", {1280, 0, 640, 480}};
    ASSERT_NO_FATAL_FAILURE(start({big, small}, {1920, 1024}));
    WindowWatch watch(*x);
    const std::vector<std::string> open{"button", "Shop", "Inventory", "tip"};
    // Presses land below the shop and the inventory, which cover the
    // button's middle.
    const auto below = [](const Anchors& a) { return Point{a.xpos + centre, a.ypos + 170}; };
    std::int64_t clicks = 0;

    // The first press brings the guide's bubble, there for the rest of the
    // run; the shop and the inventory open.
    Anchors a = placesfor(big);
    ASSERT_TRUE(counts({a.xpos + centre, a.ypos + centre}, ++clicks));
    ASSERT_TRUE(cornerat("tip", {a.txpos, a.typos}));
    x->key("q");
    ASSERT_TRUE(cornerat("Shop", {a.sxpos, a.sypos}));
    x->key("Tab");
    ASSERT_TRUE(cornerat("Inventory", {a.sxpos, a.sypos}));

    // Changes that leave the button on a monitor move nothing. The game has
    // seen a change once it has answered a ping sent after it, and done
    // whatever it does about it once a press after that has counted.
    const auto nothingmoves = [&](const char* change, const std::function<void()>& make) {
        SCOPED_TRACE(change);
        const std::string before = places(*x, open);
        make();
        ASSERT_TRUE(watch.caughtup(button, patience)) << why();
        ASSERT_TRUE(counts(below(a), ++clicks));
        EXPECT_EQ(places(*x, open), before);
    };
    ASSERT_NO_FATAL_FAILURE(
        nothingmoves("the other monitor unplugged", [&] { x->unplug(small.name); }));
    ASSERT_NO_FATAL_FAILURE(
        nothingmoves("the other monitor plugged back", [&] { x->plug(small); }));

    // Changes that leave it on none bring every open window to its place on
    // the new primary, and the game goes on there.
    const auto everythingmoves = [&](const char* change, const std::function<void()>& make,
                                     const Monitor& primary) {
        SCOPED_TRACE(change);
        make();
        a = placesfor(primary);
        const std::string moved =
            place("button", {a.xpos, a.ypos}) + place("Shop", {a.sxpos, a.sypos}) +
            place("Inventory", {a.sxpos, a.sypos}) + place("tip", {a.txpos, a.typos});
        // Read once they are there: a search of the windows made while Qt
        // makes or drops windows of its own for the change can miss one for
        // a moment, which a second read would take for the game's doing.
        std::string seen;
        const bool there = soon([&] { return (seen = places(*x, open)) == moved; });
        // Nothing after means anything if the button stayed where it was.
        ASSERT_EQ(places(*x, {"button"}), place("button", {a.xpos, a.ypos})) << why();
        EXPECT_TRUE(there) << seen << "not\n" << moved;
        ASSERT_TRUE(counts(below(a), ++clicks));
    };
    // The primary unplugged, the other left where it was: Qt makes it the
    // primary.
    ASSERT_NO_FATAL_FAILURE(everythingmoves(
        "the primary unplugged", [&] { x->unplug(big.name); }, small));
    // That one, now alone, moved to the screen's corner as the primary (on
    // Xvfb by unplugging it first: for a moment there is no monitor at all),
    // and the screen shrunk to it.
    const Monitor alone{"B", {0, 0, 640, 480}, true};
    ASSERT_NO_FATAL_FAILURE(everythingmoves(
        "the monitor left moved to the corner",
        [&] {
            x->plug(alone);
            x->resize(640, 480);
        },
        alone));

    // The keys work at the new places: q and Tab close the shop and the
    // inventory and open them there again, and Escape opens the quit dialog
    // at the pointer.
    for (const auto& [key, title] : {std::pair{"q", "Shop"}, std::pair{"Tab", "Inventory"}}) {
        SCOPED_TRACE(key);
        x->key(key);
        EXPECT_TRUE(soon([&] { return !x->findwindow(title, 0ms); })) << why();
        EXPECT_TRUE(toggles(key, title, {a.sxpos, a.sypos}));
    }
    EXPECT_TRUE(quitdialogat({100, 400}));
    x->key("q");
    ASSERT_TRUE(cornerat("Shop", {a.sxpos, a.sypos}));

    // The big one plugged back in as the primary, beside the small one: the
    // button is still on a monitor, and stays where it is.
    ASSERT_NO_FATAL_FAILURE(nothingmoves("the big monitor plugged back as the primary", [&] {
        x->resize(1920, 1024);
        x->plug({"A", {640, 0, 1280, 1024}, true});
    }));

    EXPECT_TRUE(quits({320, 400}));
    EXPECT_EQ(folder.clicks(), clicks);
}

TEST_F(Monitors, AQuitDialogOnAMonitorOfItsOwnScaleIsDrawnWholeAndWorks) {
    // Qt takes a screen's scale by its name here (or by its place in the
    // order of screens: "1;1.5").
    const double scale = 1.5;
    const Monitor plain{"A", {0, 0, 1024, 768}, true}, scaled{"B", {1024, 0, 960, 720}};
    ASSERT_NO_FATAL_FAILURE(
        start({plain, scaled}, {1984, 768}, {"QT_SCREEN_SCALE_FACTORS=A=1;B=1.5"}));
    const Anchors a = placesfor(plain);

    // The button on the primary as at scale 1: in its place and size, drawn,
    // no green around it, and a press on it counts.
    Rect b{};
    EXPECT_TRUE(soon([&] {
        b = x->geometry(button);
        return b.x == a.xpos && b.y == a.ypos && b.w == buttonside && b.h == buttonside;
    })) << text(b);
    ASSERT_TRUE(soon([&] { return x->pixel(a.xpos + centre, a.ypos + centre) != rootcolour; }));
    const Picture around = x->grab(::around(b, 1984, 768));
    EXPECT_EQ(count(around, around.at, greenish), 0);
    ASSERT_TRUE(counts({a.xpos + centre, a.ypos + centre}, 1));

    // The quit dialog on the scaled monitor: at the pointer, its backdrop
    // as large as the scale makes it, and no green showing once it is drawn.
    const Point p{scaled.at.x + scaled.at.w / 2, scaled.at.y + scaled.at.h / 2};
    x->run("xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y));
    x->key("Escape");
    const auto dialog = window("Reset"), backdrop = window("rwindimg");
    ASSERT_TRUE(dialog && backdrop) << why();
    Rect d{}, r{};
    ASSERT_TRUE(soon([&] {
        d = x->geometry(*dialog);
        r = x->geometry(*backdrop);
        return r.w == std::lround(260 * scale) && r.h == std::lround(100 * scale) &&
               x->pixel(r.x + r.w / 2, r.y + 3) != rootcolour;
    })) << "the backdrop "
        << text(r) << "; " << why();
    EXPECT_TRUE(holds(d, p)) << "the dialog " << text(d);
    const Picture shown = x->grab(::around(r, 1984, 768));
    EXPECT_EQ(count(shown, shown.at, greenish), 0);

    // "Cancel", the right of its two buttons, closes it and the game goes on.
    x->click(d.x + d.w * 3 / 4, d.y + d.h - static_cast<int>(std::lround(12 * scale)));
    EXPECT_TRUE(soon([&] {
        return !x->findwindow("Reset", 0ms) && !x->findwindow("rwindimg", 0ms);
    })) << why();
    ASSERT_TRUE(counts({a.xpos + centre, a.ypos + centre}, 2));
    // "Quit" ends it, the newest count saved.
    EXPECT_TRUE(quits(p, scale));
    EXPECT_EQ(folder.clicks(), 2);
}

}  // namespace
