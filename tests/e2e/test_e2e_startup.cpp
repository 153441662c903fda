// Start-up on a real X server: the save written at start and what it starts
// from, and a button that answers while a slow disk takes that save. (Where
// the button sits and start-ups that cannot go on: onboth.cpp.)
#include "harness/gamerun.h"
#include "harness/picture.h"
#include "harness/savecheck.h"
#include "harness/strace.h"
#include "harness/waiting.h"
#include "harness/windowwatch.h"
#include "harness/xsession.h"
#include "state/jsonform.h"
#include "support/testsave.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace {

using namespace std::chrono_literals;

TEST(StartUp, TheSaveIsStampedAndTheMainWindowHasTheKeys) {
    GameFolder folder;
    XSession x(800, 600);
    GameRun game(x, folder);
    ASSERT_TRUE(x.findwindow("button")) << game.err();
    EXPECT_TRUE(eventually([&] {
        const auto doc = readjson(slurp(folder.save()));
        return doc["playerdata"]["time"].is_number_float() && doc["playerdata"]["time"] > 1e9;
    }));
    const std::string focused = x.run("xdotool getwindowfocus");
    EXPECT_EQ(focused, x.shownwindows("^button$"));
}

TEST(StartUp, TheButtonIsDrawnBeforeTheSaveIsRead) {
    GameFolder folder;
    // The system holds the game's open of the save until the test lets it go
    // (a permission event: root only, and a kernel that has them).
    const int watch = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
    if (watch < 0) GTEST_SKIP() << "no fanotify permission events: " << std::strerror(errno);
    ASSERT_EQ(fanotify_mark(watch, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, folder.save().c_str()), 0)
        << std::strerror(errno);
    XSession x(800, 600);
    GameRun game(x, folder);
    pollfd ready{watch, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 30000), 1) << "the game never opened its save";
    fanotify_event_metadata event{};
    ASSERT_EQ(read(watch, &event, sizeof event), static_cast<ssize_t>(sizeof event));
    EXPECT_EQ(event.pid, game.process().pid());
    // The game waits in its open, and its button is on the screen by then.
    EXPECT_TRUE(eventually([&] { return x.pixel(400, 300) != rootcolour; }));
    fanotify_response allow{event.fd, FAN_ALLOW};
    ASSERT_EQ(write(watch, &allow, sizeof allow), static_cast<ssize_t>(sizeof allow));
    close(event.fd);
    close(watch);
    // Then start-up goes on and stamps the save.
    EXPECT_TRUE(eventually([&] {
        return readjson(slurp(folder.save()))["playerdata"]["time"].is_number_float();
    })) << game.err();
    EXPECT_TRUE(game.process().running()) << game.err();
}

// A disk that holds every flush back for long (a dying USB stick, a network
// folder gone): the start-up's save, the file and then its folder flushed,
// takes a minute, and the button answers a press, q, Tab and Escape all the
// same, from as soon as it shows.
TEST(StartUp, WithEveryFlushHeldBackTheButtonAnswersFromTheFirstMoment) {
    if (!canstrace()) GTEST_SKIP() << "strace cannot trace here (ptrace refused?)";
    GameFolder folder;
    spit(folder.save(), savewithincome(0, 0));
    XSession x(800, 600);
    GameRun game(x, folder, {}, flushesheld(30s));
    const auto button = x.findwindow("button", 30s);
    ASSERT_TRUE(button) << game.err();
    const auto shownat = std::chrono::steady_clock::now();
    WindowWatch watch(x);
    x.click(at800x600.xpos + buttonside / 2, at800x600.ypos + buttonside / 2);
    ASSERT_TRUE(watch.await(shown("numbah"), 20s)) << game.err();
    // Before the first flush could have ended.
    EXPECT_LT(std::chrono::steady_clock::now() - shownat, 25s);
    for (const auto& [key, title] :
         {std::pair{"q", "Shop"}, {"Tab", "Inventory"}, {"Escape", "Reset"}}) {
        x.key(key);
        EXPECT_TRUE(watch.await(shown(title), 20s)) << key;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - shownat, 25s);
    EXPECT_TRUE(game.process().running()) << game.err();
}

TEST(StartUp, AMissingSaveStartsANewGame) {
    GameFolder folder;
    std::filesystem::remove(folder.save());
    XSession x(800, 600);
    GameRun game(x, folder);
    ASSERT_TRUE(x.findwindow("button"));
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(folder.save()); }));
    EXPECT_NE(game.err().find("internalorgans.json not found: starting a new game"),
              std::string::npos)
        << game.err();
}

TEST(StartUp, ASaveAtTheTopOfTheCountStartsAgain) {
    // Income and the idle award both run past the top: the count stays there,
    // as the game itself would have left it, and the game goes on.
    const std::int64_t top = std::numeric_limits<std::int64_t>::max();
    const double away =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
        20;
    GameFolder folder;
    spit(folder.save(),
         writejson(testsave({.clicks = top - 1000, .cps = 990, .idlec = 1, .time = away}), "\n"));
    XSession x(800, 600);
    GameRun game(x, folder);
    ASSERT_TRUE(x.findwindow("button")) << game.err();
    EXPECT_TRUE(eventually([&] {
        const auto doc = readjson(slurp(folder.save()));
        return doc["playerdata"]["clicks"] == top && doc["playerdata"]["time"] > away + 10;
    })) << slurp(folder.save());
    EXPECT_TRUE(game.process().running()) << game.err();
}

}  // namespace
