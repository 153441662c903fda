// Start-ups that fail late, once the game's timers run, or before there is
// any window: each ends with one line on stderr and status 1, and nothing
// of the game acts after its failure.
#include "harness/gamerun.h"
#include "harness/process.h"
#include "harness/windowwatch.h"
#include "harness/xsession.h"
#include "state/jsonform.h"
#include "state/savefile.h"
#include "support/testsave.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(StartUpFailure, AfterTheFirstIncomeTickNothingActsWhileTheBoxIsOpen) {
    // Five clicks, no income, an idle level and a stamp a million seconds
    // old. Start-up arms the income tick's next run, and the idle award
    // makes the count six digits longer: the save with it goes past the size
    // that the game may write (the padding leaves room on stderr), and
    // start-up fails after the timers are armed.
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    auto doc = testsave({.clicks = 5, .idlec = 1, .time = now - 1e6});
    doc["padding"] = std::string(20000, '.');
    const std::string text = writejson(doc, texteol);
    GameFolder folder;
    spit(folder.save(), text);
    XSession x(800, 600);
    const rlim_t limit = text.size();
    GameRun game(x, folder, [limit] {
        // A write past the limit fails (EFBIG) instead of ending the program.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit size{limit, limit};
        setrlimit(RLIMIT_FSIZE, &size);
    });
    WindowWatch watch(x);
    const auto box = x.findwindow("Clickerinos");
    ASSERT_TRUE(box) << game.err();
    const auto opened = std::chrono::steady_clock::now();
    // The tick was armed before the box opened, to run 1100 ms later (a coarse
    // timer's 5% after at most). Past that time, the game answers a ping
    // twice: its loop, which runs its timers, has gone round since the tick
    // fell due, and would have run it if it could.
    std::this_thread::sleep_until(opened + 1200ms);
    ASSERT_TRUE(watch.caughtup(*box)) << "the game answering a ping behind its box";
    ASSERT_TRUE(watch.caughtup(*box)) << "the game answering a second ping behind its box";
    ASSERT_TRUE(x.findwindow("Clickerinos", 0ms)) << game.err();
    x.run("xdotool windowactivate --sync " + *box + " key Return");
    EXPECT_EQ(game.process().wait(10s), 1) << game.err();
    const std::string err = game.err();
    EXPECT_NE(err.find("clickerinos: _internal/internalorgans.json: cannot be written"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    // No save with the award got through: the file holds what it held.
    EXPECT_EQ(slurp(folder.save()), text);
}

// A display number that no X server has taken.
std::string freedisplay() {
    for (int n = 9000;; ++n) {
        const std::string number = std::to_string(n);
        if (!std::filesystem::exists("/tmp/.X" + number + "-lock") &&
            !std::filesystem::exists("/tmp/.X11-unix/X" + number))
            return ":" + number;
    }
}

TEST(StartUpFailure, WithoutADisplayOneLineAndStatus1) {
    const std::string display = freedisplay();
    struct Case {
        const char* name;
        std::vector<std::string> env;
        std::string says;
    } cases[] = {
        {"no display named", {"DISPLAY=", "QT_QPA_PLATFORM=xcb"}, "could not connect to display"},
        {"no X server there",
         {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb"},
         "could not connect to display " + display},
        {"no such platform", {"QT_QPA_PLATFORM=nosuchplatform"}, "\"nosuchplatform\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameFolder folder;
        const std::string before = slurp(folder.save());
        Process game({CLICKERINOS_BINARY}, c.env, folder.dir.path().string(),
                     (folder.dir / "game").string());
        EXPECT_EQ(game.wait(30s), 1);
        const std::string err = slurp(folder.dir / "game.err");
        std::istringstream lines(err);
        std::string line, more;
        std::getline(lines, line);
        EXPECT_FALSE(std::getline(lines, more)) << err;
        EXPECT_TRUE(line.starts_with("clickerinos: no display to show the game on (")) << err;
        EXPECT_NE(line.find(c.says), std::string::npos) << err;
        EXPECT_EQ(slurp(folder.save()), before);
    }
}

}  // namespace
