// The Windows build on two monitors, under Wine: its windows open on the
// primary, the quit dialog wherever the pointer is, a monitor that changes
// under the button has the game come back into reach, and a full-screen
// program in front on the button's monitor has the game step off the top.
//
// What gives Wine 8 (Debian 12) more than one monitor, and what does not:
// - RandR 1.5 monitors on one Xvfb screen (tests/e2e's way) are one monitor
//   to Wine, which reads RandR's outputs and CRTCs, not its monitors; Xvfb's
//   own +xinerama puts every head at (0,0).
// - Xephyr with +xinerama and two -screen options lays the screens side by
//   side (1600x900 at 0,0, 1024x768 at 1600,0), Xinerama lists both heads;
//   but RandR there tells of the first screen alone (one output, "default",
//   1600x900+0+0), and Wine, which asks RandR first, has one monitor of
//   1600x900. The same Xephyr with -extension RANDR leaves Wine Xinerama:
//   two monitors, \\.\DISPLAY1 at 0,0 1600x900 (the primary) and
//   \\.\DISPLAY2 at 1600,0 1024x768, a virtual screen of 2624x900. That is
//   the two-monitor session here (XSession::Nested, randr false).
// - A monitor cannot be taken away from Wine here. Xinerama's heads are
//   fixed for the server's life, and without RandR nothing tells Wine of a
//   change. With RandR on, xrandr -s resizes Xephyr's first screen and Wine's
//   monitor list follows it, but no window hears of the change: Wine sends
//   WM_DISPLAYCHANGE only for a change made through ChangeDisplaySettings,
//   which is how Windows tells its windows that a monitor went or changed
//   its mode, and the only way Qt hears of it. So the tests' displaymode.exe
//   changes the mode as a Windows program does. xrandr --setmonitor makes a
//   RandR 1.5 monitor that Wine does not read either. What can be played is
//   the one monitor's mode changing under the button, so that its middle
//   lies on no monitor: the same re-anchoring a monitor unplugged sets off
//   (tests/e2e/test_e2e_monitors.cpp unplugs one on X11).
// Wine 10 (Debian 13) reads the same two heads as two monitors, but both at
// 0,0 and 1600x900: with no second monitor to Windows, the cases that need one
// say so and are skipped (the full-screen one plays its one monitor).
#include "harness/gamerun.h"
#include "harness/picture.h"
#include "harness/process.h"
#include "harness/waiting.h"
#include "harness/watchedgame.h"
#include "harness/xsession.h"
#include "state/jsonform.h"
#include "support/testsave.h"
#include "wine/winegame.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <tuple>

namespace {

using namespace std::chrono_literals;

// Wine's first start in a session is slow, and Wine on a busy machine slower.
constexpr auto patience = 60s;
constexpr int centre = buttonside / 2;

class WineMonitors : public WatchedGame {
protected:
    WineMonitors() : WatchedGame(patience) {}
    // The game on a nested session of these screens, its guide's first talk
    // over and no click yet.
    void start(const XSession::Nested& screens) {
        x = std::make_unique<XSession>(screens);
        spit(folder.save(), writejson(testsave({.tutorial = 1}), "\r\n"));
        game = std::make_unique<WineGame>(*x, folder);
        const auto found = window("button");
        ASSERT_TRUE(found) << why();
        button = *found;
    }

    // The button drawn at the middle of a primary of w x h, and a press on
    // it counted: the save then holds count.
    ::testing::AssertionResult playable(int w, int h, std::int64_t count) const {
        const Anchors a = anchorsfor(w, h, buttonside, buttonside);
        if (auto at = cornerat("button", {a.xpos, a.ypos}); !at) return at;
        const Point middle{a.xpos + centre, a.ypos + centre};
        if (!soon([&] { return x->pixel(middle.x, middle.y) != rootcolour; }))
            return ::testing::AssertionFailure() << "the button not drawn; " << why();
        x->click(middle.x, middle.y);
        if (!soon([&] { return folder.clicks() == count; }))
            return ::testing::AssertionFailure() << "the save holds " << folder.clicks()
                                                 << " clicks, not " << count << "; " << why();
        return ::testing::AssertionSuccess();
    }
    // Moves the pointer to p, where no window of the game's is, as Windows
    // knows it at once. Moved through the X server, Wine would hear of it
    // only through its own windows' events, and for 100 ms after one it tells
    // a program the place that event gave: a key pressed sooner would find
    // the pointer where a window of the game's last saw it (the quit dialog
    // just closed, the button just pressed).
    void pointer(Point p) const {
        ASSERT_EQ(
            wine({CLICKERINOS_POINTER, std::to_string(p.x), std::to_string(p.y)}, patience).status,
            0)
            << p.x << "," << p.y;
    }
};

// Xinerama's heads, as xdpyinfo lists them: what Wine makes its monitors of.
std::vector<Rect> heads(const XSession& x) {
    const std::string info = x.run("xdpyinfo -ext XINERAMA");
    const std::regex head(R"(head #\d+: (\d+)x(\d+) @ (\d+),(\d+))");
    std::vector<Rect> found;
    for (auto at = std::sregex_iterator(info.begin(), info.end(), head);
         at != std::sregex_iterator(); ++at)
        found.push_back(
            {std::stoi((*at)[3]), std::stoi((*at)[4]), std::stoi((*at)[1]), std::stoi((*at)[2])});
    return found;
}

// The monitors as the Windows program sees them (displaymode.exe), one a line:
// x y width height.
std::string winemonitors(const XSession& x) {
    TempDir dir;
    Process list({CLICKERINOS_WINE, CLICKERINOS_DISPLAYMODE}, wineenv(x.display()),
                 dir.path().string(), (dir / "list").string());
    list.wait(patience);
    std::string out;
    for (const char c : slurp(dir / "list.out"))
        if (c != '\r') out += c;
    return out;
}

TEST_F(WineMonitors, ButtonOnThePrimaryAndTheQuitDialogAtThePointerOnTheSecond) {
    ASSERT_NO_FATAL_FAILURE(start({{{1600, 900}, {1024, 768}}, false}));
    const std::vector<Rect> h = heads(*x);
    ASSERT_EQ(h.size(), 2u) << x->run("xdpyinfo -ext XINERAMA");
    ASSERT_EQ(std::make_tuple(h[1].x, h[1].y, h[1].w, h[1].h), std::make_tuple(1600, 0, 1024, 768));
    const std::string monitors = winemonitors(*x);
    if (monitors.find("1600 0 1024 768\n") == std::string::npos) {
        const WineRun version = wine({"--version"}, patience);
        GTEST_SKIP() << "no monitor at 1600,0 to " << version.out << "only:\n" << monitors;
    }

    // The button at the primary's middle, and a press counts.
    EXPECT_TRUE(playable(1600, 900, 1));

    // Escape on the second monitor: its middle, and just inside its
    // bottom-right corner. The pointer goes straight there: moved over the
    // button an instant before, it left the game (Wine) still taking it to be
    // on the button, and the dialog opened there.
    const Anchors a = anchorsfor(1600, 900, buttonside, buttonside);
    for (const Point p : {Point{1600 + 512, 384}, Point{1600 + 1024 - 2, 768 - 2}}) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        ASSERT_NO_FATAL_FAILURE(pointer(p));
        x->key("Escape");
        EXPECT_TRUE(cornerat("Reset", {p.x - 90, p.y - 25}));
        EXPECT_TRUE(cornerat("rwindimg", {p.x - 100, p.y - 35}));
        x->key("Escape");
        EXPECT_TRUE(soon([&] { return !x->findwindow("Reset", 0ms); })) << why();
        EXPECT_TRUE(soon([&] { return !x->findwindow("rwindimg", 0ms); })) << why();
        ASSERT_TRUE(game->process().running()) << why();
    }
    // The game goes on.
    x->click(a.xpos + centre, a.ypos + centre);
    EXPECT_TRUE(soon([&] { return folder.clicks() == 2; })) << folder.clicks() << "; " << why();

    // Quit, in a dialog opened on the second monitor, ends the game as it should.
    const Point p{1600 + 300, 300};
    ASSERT_NO_FATAL_FAILURE(pointer(p));
    x->key("Escape");
    ASSERT_TRUE(cornerat("Reset", {p.x - 90, p.y - 25}));
    // "Quit" is the left of the two buttons along the dialog's bottom.
    const Rect d = x->geometry(*window("Reset"));
    x->click(d.x + d.w / 4, d.y + d.h - 12);
    const auto status = game->process().wait(patience);
    // Wine's server has been seen to end a program that had ended itself with SIGKILL.
    EXPECT_TRUE(status == 0 || status == 128 + SIGKILL) << why();
    EXPECT_EQ(folder.clicks(), 2);
}

// The one monitor Wine has here takes a smaller mode, under the button's
// middle: the game comes back to the middle of the monitor left, and plays on.
TEST_F(WineMonitors, TheGameComesBackOntoAMonitorThatShrankUnderTheButton) {
    ASSERT_NO_FATAL_FAILURE(start({{{1600, 900}}, true}));
    EXPECT_TRUE(playable(1600, 900, 1));
    Process change({CLICKERINOS_WINE, CLICKERINOS_DISPLAYMODE, "640", "480"},
                   wineenv(x->display()));
    ASSERT_EQ(change.wait(patience), 0) << why();
    ASSERT_TRUE(eventually([&] {
        return x->run("xwininfo -root").find("Width: 640") != std::string::npos;
    })) << x->run("xwininfo -root");
    EXPECT_TRUE(playable(640, 480, 2));
    EXPECT_TRUE(game->process().running()) << why();
}

// Another program's full-screen window in front (tests/wine/fullscreen.c says
// what it checks, with the Win32 API): on the other monitor the game stays on
// top; on the button's, every window of the game leaves the top and lies below
// it, the quit dialog opened meanwhile too; closed or minimised, they are on
// top again, and the game has not taken the keys.
TEST_F(WineMonitors, AFullScreenProgramInFrontOnTheButtonsMonitorHasTheGameOffTheTopUntilItEnds) {
    const struct {
        const char* end;
        XSession::Nested screens;
    } cases[] = {
        {"close", {{{800, 600}}, true}},
        {"minimise", {{{1600, 900}, {1024, 768}}, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.end) + ", " + std::to_string(c.screens.screens.size()) +
                     " monitor(s)");
        game.reset();
        ASSERT_NO_FATAL_FAILURE(start(c.screens));
        const auto out = folder.dir / "fullscreen";
        Process front({CLICKERINOS_WINE, CLICKERINOS_FULLSCREEN, c.end}, wineenv(x->display()),
                      folder.dir.path().string(), out.string());
        // Each of its steps has a deadline of a minute of its own.
        EXPECT_EQ(front.wait(10 * patience), 0)
            << slurp(out.string() + ".out") << slurp(out.string() + ".err") << why();
        EXPECT_TRUE(game->process().running()) << why();
    }
}

}  // namespace
