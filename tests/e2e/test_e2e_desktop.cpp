// The game on desktops as players have them: with a window manager or without
// one while the shop's texts change width, and under another program's
// full-screen window, with a tray that comes after the game. (Scaled
// desktops: onboth.cpp.)
#include "harness/gamerun.h"
#include "harness/picture.h"
#include "harness/process.h"
#include "harness/trayhost.h"
#include "harness/waiting.h"
#include "harness/watchedgame.h"
#include "harness/windowwatch.h"
#include "harness/xsession.h"
#include "state/jsonform.h"
#include "support/testsave.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

using namespace std::chrono_literals;

std::string save(std::int64_t clicks, int idlec) {
    // Stamped now: no time away, so next to no idle award.
    return writejson(testsave({.clicks = clicks,
                               .idlec = idlec,
                               .time = static_cast<double>(std::time(nullptr)),
                               .tutorial = 1}),
                     "\n");
}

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
    constexpr int sxpos = at800x600.sxpos, sypos = at800x600.sypos;

    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        x.key("q");
        const auto shop = x.findwindow("Shop");
        ASSERT_TRUE(shop);
        ASSERT_TRUE(x.cornerat(*shop, sxpos, sypos));
        const Rect opened = x.geometry(*shop);
        // The idle clicks' price, in the right-hand column: bought in the
        // first round ("90000 Clicks" becomes "100000 Clicks"), refused in
        // the others ("Broke, L" for a second). The game stands still from
        // the moment the shop takes its new width while the test looks at it.
        WindowWatch watch(x);
        watch.stopat(game.process().pid(),
                     [&](const WindowEvent& e) { return resized("Shop")(e) && e.w != opened.w; });
        x.click(opened.x + opened.w - 50, opened.y + opened.h * 2 / 5);
        ASSERT_TRUE(watch.await([&](const WindowEvent& e) {
            return resized("Shop")(e) && e.w != opened.w;
        })) << "the shop's new width; "
            << slurp(folder.save()) << game.err();
        Rect r = x.geometry(*shop);
        EXPECT_EQ(r.x, sxpos);
        EXPECT_EQ(r.y, sypos);
        watch.resume();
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
        ASSERT_TRUE(watch.await(shown("numbah"))) << "the number of the press shown";
        ASSERT_TRUE(watch.await(hidden("numbah"))) << "the number gone";
    }
    EXPECT_EQ(readjson(slurp(folder.save()))["playerdata"]["idlec"], 9);
}

INSTANTIATE_TEST_SUITE_P(WindowManager, ShopCorner, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "openbox" : "none"; });

// The window manager puts an active full-screen window (a game, a video) above
// the windows kept on top, which the game leaves to it: the button and the
// shop are covered, every pixel of the screen is the full-screen window's,
// until it has gone; then they are seen again.
TEST(FullScreen, AnActiveFullScreenWindowCoversTheGameUntilItGoes) {
    XSession x(800, 600);
    GameFolder folder;
    spit(folder.save(), save(0, 0));
    GameRun game(x, folder);
    ASSERT_TRUE(x.findwindow("button")) << game.err();
    const Point middle{at800x600.xpos + buttonside / 2, at800x600.ypos + buttonside / 2};
    ASSERT_TRUE(eventually([&] { return x.pixel(middle.x, middle.y) != rootcolour; }));
    x.key("q");
    const auto shop = x.findwindow("Shop");
    ASSERT_TRUE(shop) << game.err();
    const Rect s = x.geometry(*shop);
    const Point inshop{s.x + s.w / 2, s.y + s.h / 2};
    ASSERT_TRUE(eventually([&] { return x.pixel(inshop.x, inshop.y) != rootcolour; }));

    // behind's first colour.
    constexpr Rgb fullscreen{0, 128, 128};
    const auto covered = [&] {
        const Picture screen = x.grab({0, 0, 800, 600});
        return count(screen, screen.at, [&](const Rgb& c) { return c != fullscreen; });
    };
    {
        Process front({CLICKERINOS_BEHIND, "fullscreen"}, {"DISPLAY=" + x.display()},
                      folder.dir.path().string());
        const auto id = x.findwindow("behind");
        ASSERT_TRUE(id) << "the full-screen window";
        EXPECT_TRUE(eventually([&] { return x.run("xdotool getactivewindow") == *id + "\n"; }))
            << x.run("xdotool getactivewindow");
        EXPECT_TRUE(eventually([&] { return covered() == 0; }))
            << covered() << " pixels not the full-screen window's";
    }
    EXPECT_TRUE(eventually([&] {
        return x.pixel(middle.x, middle.y) != fullscreen &&
               x.pixel(middle.x, middle.y) != rootcolour &&
               x.pixel(inshop.x, inshop.y) != fullscreen &&
               x.pixel(inshop.x, inshop.y) != rootcolour;
    })) << "the button and the shop seen again";
    EXPECT_TRUE(game.process().running()) << game.err();
}

// A tray that comes after the game (programs started at login race the panel)
// and one that ends and is started again: the icon docks in each, with its
// menu, and nothing is said while there is no tray.
TEST(Tray, TheIconDocksInATrayThatComesAfterTheGameAndInOneStartedAgain) {
    XSession x(800, 600);
    GameFolder folder;
    spit(folder.save(), save(0, 0));
    GameRun game(x, folder);
    ASSERT_TRUE(x.findwindow("button")) << game.err();
    for (const char* tray : {"after the game", "started again"}) {
        SCOPED_TRACE(tray);
        const TrayHost host(x);
        ASSERT_TRUE(host.icon(20s)) << game.err();
        // "Hide the button", the first of three, and again to show it.
        ASSERT_TRUE(host.pick(0, 3, 20s));
        EXPECT_TRUE(x.gone("button", 20s));
        ASSERT_TRUE(host.pick(0, 3, 20s));
        EXPECT_TRUE(x.findwindow("button", 20s));
    }
    EXPECT_TRUE(game.process().running());
    EXPECT_EQ(game.err().find("clickerinos:"), std::string::npos) << game.err();
    EXPECT_EQ(game.err().find("QSystemTrayIcon"), std::string::npos) << game.err();
}

// The same with a StatusNotifierItem tray: a watcher and host of the test's
// own on a session bus of its own, which reads the icon's tool tip back.
TEST(Tray, TheIconRegistersWithAWatcherThatComesAfterTheGameAndWithOneStartedAgain) {
    XSession x(800, 600);
    GameFolder folder;
    spit(folder.save(), save(0, 0));
    TempDir buses;
    const std::string address = "unix:path=" + (buses / "bus").string();
    const Process session({"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=" + address},
                          {}, {}, (buses / "session").string());
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(buses / "bus"); }))
        << slurp(buses / "session.err");
    GameRun game(x, folder, {}, {}, {"DBUS_SESSION_BUS_ADDRESS=" + address});
    ASSERT_TRUE(x.findwindow("button")) << game.err();
    for (const std::string tray : {"after", "again"}) {
        SCOPED_TRACE(tray);
        const Process watcher(
            {"/usr/bin/python3", CLICKERINOS_SOURCE_DIR "/tests/e2e/statusnotifier.py"},
            {"DBUS_SESSION_BUS_ADDRESS=" + address}, {}, (buses / tray).string());
        const auto told = [&] { return slurp(buses / (tray + ".out")); };
        EXPECT_TRUE(eventually(
            [&] { return told().find("\ntooltip Clickerinos") != std::string::npos; }, 20s))
            << told() << slurp(buses / (tray + ".err")) << game.err();
        EXPECT_NE(told().find("\nitem "), std::string::npos) << told();
    }
    EXPECT_TRUE(game.process().running());
    EXPECT_EQ(game.err().find("clickerinos:"), std::string::npos) << game.err();
}

}  // namespace
