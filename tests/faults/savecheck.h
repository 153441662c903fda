#pragma once

#include "e2e/xsession.h"

#include "state/jsonform.h"
#include "state/savefile.h"
#include "support/testsave.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// A save the fault tests start from: income every tick, so that the ticks
// alone raise the count and save it.
inline std::string savewithincome(std::int64_t clicks, std::int64_t cps) {
    return writejson(testsave({.clicks = clicks, .cps = cps}), texteol);
}

// The save as the game would load it: whole, with all seven members. Its click
// count, or -1 after a failed expectation.
inline std::int64_t wholesave(const std::filesystem::path& path) {
    nlohmann::ordered_json doc;
    try {
        doc = readsave(path);
    } catch (const SaveError& e) {
        ADD_FAILURE() << e.what();
        return -1;
    }
    for (const char* member : {"clicks", "cpc", "cps", "idlec", "time"})
        EXPECT_TRUE(doc["playerdata"].contains(member)) << member;
    for (const char* member : {"tutorial", "tutorialparttwo"})
        EXPECT_TRUE(doc["vuruze"].contains(member)) << member;
    return doc["playerdata"]["clicks"].is_number_integer()
               ? doc["playerdata"]["clicks"].get<std::int64_t>()
               : -1;
}

// The random moments of a kill test, from a seed that the run prints, and that
// CLICKERINOS_KILL_SEED sets to replay them.
inline std::mt19937 killmoments() {
    unsigned seed = std::random_device{}();
    if (const char* given = std::getenv("CLICKERINOS_KILL_SEED")) {
        char* end = nullptr;
        seed = static_cast<unsigned>(std::strtoul(given, &end, 10));
        EXPECT_TRUE(*given && !*end) << "CLICKERINOS_KILL_SEED is no number: " << given;
    }
    std::cout << "CLICKERINOS_KILL_SEED=" << seed << std::endl;
    return std::mt19937(seed);
}

// Reads the save back to back on a thread of its own while it lives, as a
// backup or a sync client beside the game would: every read must find a
// whole save under the save's name, at every moment.
class SaveReader {
public:
    explicit SaveReader(std::filesystem::path path)
        : path_(std::move(path)), thread_([this] { read(); }) {}
    ~SaveReader() { stop(); }
    SaveReader(const SaveReader&) = delete;
    SaveReader& operator=(const SaveReader&) = delete;

    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Once stopped: how many reads there were, how many found no whole save,
    // and what the first of those found.
    long reads = 0, bad = 0;
    std::string first;

private:
    void read() {
        // Paced, so as not to take a processor from the game: thousands of
        // reads a second still meet every save.
        for (; !stop_; std::this_thread::sleep_for(std::chrono::microseconds(200))) {
            ++reads;
            try {
                if (readsave(path_).is_object()) continue;
                throw SaveError("not a JSON object");
            } catch (const SaveError& e) {
                if (bad++ == 0) first = e.what();
            }
        }
    }
    std::filesystem::path path_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The kill table: 30 rounds on the save in folder, each a game that start
// makes, pressed at (px, py) every 10 ms or so (a save each, beside the ticks'
// two every 1100 ms) and killed outright at a random moment, while a reader
// reads the save back to back. Every read and every round's end find a whole
// save, and no round takes the click count back.
inline void killrounds(const XSession& x, const GameFolder& folder,
                       const std::function<std::unique_ptr<RunningGame>()>& start, int px, int py) {
    using namespace std::chrono_literals;
    std::mt19937 random = killmoments();
    // Most kills fall among the clicks, some among the ticks alone.
    std::uniform_int_distribution<int> killafter(0, 1500);
    SaveReader reader(folder.save());
    std::int64_t last = 0;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::unique_ptr<RunningGame> game = start();
        ASSERT_TRUE(x.findwindow("button", 60s))
            << "no button; the game " << (game->process().running() ? "still runs" : "has ended")
            << "; what it wrote on stderr: " << game->err();
        Process clicks({"/usr/bin/xdotool", "mousemove", std::to_string(px), std::to_string(py),
                        "click", "--repeat", "100", "--delay", "10"},
                       {"DISPLAY=" + x.display()});
        std::this_thread::sleep_for(std::chrono::milliseconds(killafter(random)));
        ASSERT_EQ(::kill(game->process().pid(), SIGKILL), 0);
        ASSERT_EQ(game->process().wait(30s), 128 + SIGKILL);
        const std::int64_t now = wholesave(folder.save());
        EXPECT_GE(now, last);
        last = now;
    }
    reader.stop();
    EXPECT_EQ(reader.bad, 0) << "of " << reader.reads << " reads; the first: " << reader.first;
    // The rounds did raise the count, and the reader read while they did.
    EXPECT_GT(last, 30);
    EXPECT_GT(reader.reads, 1000);
}

// How often text occurs in s.
inline int occurrences(const std::string& s, const std::string& text) {
    int n = 0;
    for (auto at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) ++n;
    return n;
}

// strace before the game, with options: it follows the game's threads, and
// lets go of any program the game starts (none should be: a session bus
// would be one), so that it ends when the game does.
inline std::vector<std::string> straced(const std::vector<std::string>& options) {
    std::vector<std::string> argv{"/usr/bin/strace", "-f", "--seccomp-bpf", "-b", "execve", "-qq"};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}

// The game that runs under strace: the child of strace's process.
inline std::optional<pid_t> childof(pid_t parent) {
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

// Whether strace can trace a program here: it traces through ptrace, which a
// container may refuse.
inline bool canstrace() {
    return std::system("/usr/bin/strace -f -qq -o /dev/null /bin/true >/dev/null 2>&1") == 0;
}

// Quits as a player does: Escape with the pointer at (px, py) opens the quit
// dialog just up and left of it, and "Quit" is the left one of the two
// buttons along its bottom.
inline void quitbydialog(const XSession& x, int px, int py) {
    x.run("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py));
    x.key("Escape");
    const auto dialog = x.findwindow("Reset", std::chrono::seconds(30));
    ASSERT_TRUE(dialog);
    Rect d{};
    ASSERT_TRUE(eventually([&] {
        d = x.geometry(*dialog);
        return d.x == px - 90 && d.y == py - 25;
    }));
    x.click(d.x + d.w / 4, d.y + d.h - 12);
}

// The game refuses to start: the reason on stderr and in a message box, which
// the player closes, then status 1.
inline void refused(const XSession& x, Process& game, const std::function<std::string()>& err,
                    const std::string& says) {
    const auto box = x.findwindow("Clickerinos");
    ASSERT_TRUE(box) << err();
    x.run("xdotool windowactivate --sync " + *box + " key Return");
    EXPECT_EQ(game.wait(std::chrono::seconds(10)), 1);
    EXPECT_EQ(occurrences(err(), "clickerinos: "), 1) << err();
    EXPECT_NE(err().find(says), std::string::npos) << err();
}
