// A disk on which every flush takes half a second (strace's fault injection
// holds each fsync of the game back): presses are answered at once all the
// same, and a game asked to end while a write is in flight ends once the
// newest state is on disk. And what each save asks of the disk, so that a
// power cut after it leaves it there.
#include "e2e/xsession.h"
#include "faults/savecheck.h"

#include <signal.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace {

using namespace std::chrono_literals;

// The centre of the 196 x 196 button on an 800 x 600 screen.
constexpr int cx = 400, cy = 300;

// The game that runs under strace: the child of strace's process.
std::optional<pid_t> childof(pid_t parent) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (name) state ppid ...; the name may hold spaces and parentheses.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        char state = 0;
        pid_t ppid = 0;
        if (rest >> state >> ppid && ppid == parent) return std::stoi(entry.path().filename());
    }
    return std::nullopt;
}

// What a watch saw, a line for each event, for a failure to show.
std::string told(const std::vector<WindowEvent>& events) {
    std::string lines;
    for (const WindowEvent& e : events)
        lines += std::string(e.kind == WindowEvent::mapped     ? "shown "
                             : e.kind == WindowEvent::unmapped ? "gone "
                                                               : "resized ") +
                 e.title + " (" + e.window + ")\n";
    return lines;
}

TEST(SlowDisk, PressesAreAnsweredAtOnceAndAnEndRequestLandsTheNewestState) {
    if (!canstrace()) GTEST_SKIP() << "strace cannot trace here (ptrace refused?)";
    GameFolder folder;
    spit(folder.save(), savewithincome(0, 0));  // no income: the count is the presses'
    XSession x(800, 600);
    GameRun game(x, folder, {},
                 straced({"-o", "/dev/null", "-e", "trace=fsync,fdatasync", "-e",
                          "inject=fsync,fdatasync:delay_exit=500000"}));
    const auto button = x.findwindow("button", 30s);
    ASSERT_TRUE(button) << game.err();
    const auto pid = childof(game.process().pid());
    ASSERT_TRUE(pid);

    // Five presses 50 ms apart. Each number shows for a second: all of them
    // come up before the first has gone only if no press waited for the disk.
    // (A press that lands on an earlier press's number is the number's, and
    // shows none.)
    WindowWatch watch(x);
    x.run("xdotool mousemove " + std::to_string(cx) + " " + std::to_string(cy) +
          " click --repeat 5 --delay 50 1");
    ASSERT_TRUE(watch.caughtup(*button)) << "every press handled";
    const bool gone = bool(watch.await(hidden("numbah")));
    // What is counted is what a failure shows.
    const std::vector<WindowEvent> events = watch.events();
    const std::string seen = told(events);
    ASSERT_TRUE(gone) << "the first number gone; seen:\n" << seen << game.err();
    int shownfirst = 0, presses = 0;
    bool gonefirst = false;
    for (const WindowEvent& e : events) {
        gonefirst = gonefirst || hidden("numbah")(e);
        shownfirst += !gonefirst && shown("numbah")(e);
        presses += shown("numbah")(e);
    }
    ASSERT_GE(presses, 2) << "presses counted, for their order to say anything; seen:\n" << seen;
    ASSERT_EQ(shownfirst, presses) << "numbers shown before the first had gone; seen:\n" << seen;

    // The last presses' save is still being flushed.
    ASSERT_EQ(kill(*pid, SIGTERM), 0);
    const auto status = game.process().wait(30s);
    ASSERT_TRUE(status);
    // strace ends as the game did: by the signal, as before the game caught it.
    EXPECT_EQ(*status, 128 + SIGTERM) << game.err();
    EXPECT_EQ(wholesave(folder.save()), presses) << game.err();
}

// Each save is on the disk for good once it is written: its temporary file
// flushed, renamed over the save, and then the folder flushed, which holds
// the rename itself.
TEST(Durable, EachSaveFlushesItsFileThenTheFolderThatHoldsTheRename) {
    if (!canstrace()) GTEST_SKIP() << "strace cannot trace here (ptrace refused?)";
    GameFolder folder;
    spit(folder.save(), savewithincome(0, 1));  // every tick saves
    XSession x(800, 600);
    const auto log = folder.dir / "strace.log";
    GameRun game(x, folder, {},
                 straced({"-e", "trace=openat,fsync,rename,renameat,renameat2", "-e", "signal=none",
                          "-o", log.string()}));
    ASSERT_TRUE(x.findwindow("button", 30s)) << game.err();
    ASSERT_TRUE(eventually([&] { return wholesave(folder.save()) >= 3; }, 30s)) << game.err();
    const auto pid = childof(game.process().pid());
    ASSERT_TRUE(pid);
    ASSERT_EQ(kill(*pid, SIGTERM), 0);
    ASSERT_TRUE(game.process().wait(30s));

    // Per thread (strace pads a thread id, and a short call's result, with spaces): the save
    // renamed, then its folder opened and flushed before anything else is renamed.
    const std::regex renamed(R"(^(\d+)\s+rename\w*\(.*"_internal/internalorgans\.json".*\)\s+= 0)");
    const std::regex folderopen(
        R"(^(\d+)\s+openat\(AT_FDCWD, "_internal", [^)]*O_DIRECTORY[^)]*\)\s+= (\d+))");
    const std::regex flushed(R"(^(\d+)\s+fsync\((\d+)\)\s+= 0)");
    std::map<std::string, std::string> waiting;  // thread: "" renamed, or the folder's fd
    int renames = 0, durable = 0;
    std::istringstream lines(slurp(log));
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, renamed)) {
            EXPECT_EQ(waiting.count(m[1]), 0u) << "renamed again before the folder was flushed";
            waiting[m[1]] = "";
            ++renames;
        } else if (std::regex_search(line, m, folderopen) && waiting.count(m[1])) {
            waiting[m[1]] = m[2];
        } else if (std::regex_search(line, m, flushed) && waiting.count(m[1]) &&
                   waiting[m[1]] == m[2].str()) {
            waiting.erase(m[1].str());
            ++durable;
        }
    }
    EXPECT_GE(renames, 3) << slurp(log);
    EXPECT_EQ(durable, renames) << slurp(log);
}

}  // namespace
