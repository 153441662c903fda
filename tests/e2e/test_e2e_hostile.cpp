// The real program against a careless user and a hostile machine: output
// pipes that nobody reads, saves that are no plain files, too large, linked or
// taken by a second copy, the leftovers of killed runs, signals while it
// starts, and no session bus.
#include "harness/dialogs.h"
#include "harness/gamerun.h"
#include "harness/presses.h"
#include "harness/process.h"
#include "harness/savecheck.h"
#include "harness/strace.h"
#include "harness/waiting.h"
#include "harness/windowwatch.h"
#include "harness/xsession.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

double stamp(const fs::path& save) {
    const auto doc = readsave(save);
    return doc["playerdata"]["time"].get<double>();
}

// stdout and stderr on a pipe whose reader is gone, as under a launcher that
// closed its log, or closed outright: every line the game writes fails, and
// the game plays on.
TEST(ClosedOutput, AWriteThatFailsNeverEndsTheGame) {
    // The shell holds the pipe's only reader just long enough to open it for
    // writing without waiting, then drops it.
    const std::string deadpipe = "exec 3<>\"$1\" 1>\"$1\" 2>&1 3<&-; ";
    const std::string closed = "exec 1>&- 2>&-; ";
    struct Case {
        const char* name;
        std::string redirect;
        std::int64_t clicks;  // in the save, or -1 for none: a new game
    } cases[] = {
        // "not found: starting a new game" is the first line of all.
        {"new game, dead pipe", deadpipe, -1},
        // The guide's line at exactly 10000 clicks, to stdout; one more click
        // shows that the game still takes them.
        {"10000 clicks, dead pipe", deadpipe, 9999},
        {"10000 clicks, closed", closed, 9999},
    };
    XSession x(800, 600);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameFolder folder;
        if (c.clicks < 0)
            fs::remove(folder.save());
        else
            spit(folder.save(), savewithincome(c.clicks, 0));
        const fs::path pipe = folder.dir / "pipe";
        ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
        Process game(
            {"/bin/sh", "-c", c.redirect + "exec \"$0\"", CLICKERINOS_BINARY, pipe.string()},
            {"DISPLAY=" + x.display(), "QT_QPA_PLATFORM=xcb"}, folder.dir.path().string());
        ASSERT_TRUE(x.findwindow("button"));
        EXPECT_TRUE(eventually([&] {
            std::error_code ec;
            return fs::exists(folder.save(), ec) && stamp(folder.save()) > 1e9;
        }));
        for (std::int64_t click = c.clicks + 1; c.clicks >= 0 && click <= c.clicks + 2; ++click) {
            // Not on the last press's number, which would take the press.
            ASSERT_TRUE(x.gone("numbah", 10s));
            x.click(400, 300);
            EXPECT_TRUE(eventually([&] { return wholesave(folder.save()) == click; })) << click;
        }
        EXPECT_TRUE(game.running());
    }
}

// Each refused at start-up with its reason, and left as it was.
TEST(HostileSave, AnythingButAPlainFileOfASaveSizeIsRefusedAndLeftAlone) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& save)> makeit;
        std::string says;
    } cases[] = {
        {"FIFO", [](const fs::path& save) { mkfifo(save.c_str(), 0644); },
         "internalorgans.json: is a named pipe (FIFO), not a regular file"},
        {"/dev/zero behind a link",
         [](const fs::path& save) { fs::create_symlink("/dev/zero", save); },
         "internalorgans.json: is a character device, not a regular file"},
        {"folder", [](const fs::path& save) { fs::create_directory(save); },
         "internalorgans.json: is a folder, not a regular file"},
        {"link to a drive not mounted",
         [](const fs::path& save) { fs::create_symlink("/media/nothere/save.json", save); },
         "internalorgans.json: a link to /media/nothere/save.json, which is not there"},
        // Sparse: 2 GiB that take no room on the disk.
        {"2 GiB",
         [](const fs::path& save) {
             spit(save, "");
             fs::resize_file(save, 1ull << 31);
         },
         "internalorgans.json: 2147483648 bytes, more than a save may hold (262144 bytes)"},
    };
    XSession x(800, 600);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameFolder folder;
        fs::remove(folder.save());
        c.makeit(folder.save());
        auto what = [&] {
            const auto status = fs::symlink_status(folder.save());
            std::error_code ec;
            return std::make_tuple(status.type(), fs::read_symlink(folder.save(), ec),
                                   fs::is_regular_file(status) ? fs::file_size(folder.save()) : 0);
        };
        const auto before = what();
        GameRun game(x, folder);
        refused(
            x, game.process(), [&] { return game.err(); }, c.says);
        EXPECT_EQ(what(), before);
        EXPECT_EQ(names(folder.dir / "_internal"),
                  (std::vector<std::string>{"button.png", "internalorgans.json", "reset.png"}));
    }
}

// Players keep saves in synced folders by a link: the file it leads to is
// saved, and the link stays.
TEST(LinkedSave, TheTargetIsSavedInItsOwnFolderAndTheLinkStays) {
    GameFolder folder;
    TempDir synced;
    spit(synced / "real.json", savewithincome(5, 3));
    fs::remove(folder.save());
    fs::create_symlink(synced / "real.json", folder.save());
    XSession x(800, 600);
    GameRun game(x, folder);
    ASSERT_TRUE(x.findwindow("button")) << game.err();
    EXPECT_TRUE(eventually([&] { return wholesave(synced / "real.json") > 5 + 3; }));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder.save())));
    EXPECT_EQ(fs::read_symlink(folder.save()), synced / "real.json");
    EXPECT_GT(stamp(synced / "real.json"), 1e9);
    // Between saves, nothing but the save in either folder, and beside the
    // file itself its flushed copies.
    const std::vector<std::string> withcopies{"real.json", "real.json.flushed-a",
                                              "real.json.flushed-b"};
    EXPECT_TRUE(eventually([&] { return names(synced.path()) == withcopies; }));
    EXPECT_EQ(names(folder.dir / "_internal"),
              (std::vector<std::string>{"button.png", "internalorgans.json", "reset.png"}));
    EXPECT_TRUE(game.process().running()) << game.err();
}

TEST(SecondCopy, IsToldOnceAndLeavesTheSaveToTheFirst) {
    GameFolder folder;
    spit(folder.save(), savewithincome(50, 1));
    XSession x(800, 600);
    GameRun first(x, folder);
    ASSERT_TRUE(eventually([&] { return stamp(folder.save()) > 1e9; })) << first.err();
    // The first stands still meanwhile, so that any write is the second's.
    ASSERT_EQ(kill(first.process().pid(), SIGSTOP), 0);
    const std::string saved = slurp(folder.save());
    {
        TempDir output;  // the second's own stdout and stderr
        Process second({CLICKERINOS_BINARY}, {"DISPLAY=" + x.display(), "QT_QPA_PLATFORM=xcb"},
                       folder.dir.path().string(), (output / "second").string());
        refused(
            x, second, [&] { return slurp(output / "second.err"); },
            "_internal/internalorgans.json: another copy of Clickerinos is running with "
            "this save");
    }
    EXPECT_EQ(slurp(folder.save()), saved);
    ASSERT_EQ(kill(first.process().pid(), SIGCONT), 0);
    EXPECT_TRUE(eventually([&] { return slurp(folder.save()) != saved; }));
    EXPECT_TRUE(first.process().running());

    // The system lets go of a copy killed outright: the next one plays.
    ASSERT_EQ(kill(first.process().pid(), SIGKILL), 0);
    ASSERT_EQ(first.process().wait(5s), 128 + SIGKILL);
    const double killedat = stamp(folder.save());
    GameRun third(x, folder);
    EXPECT_TRUE(eventually([&] { return stamp(folder.save()) > killedat; })) << third.err();
    EXPECT_TRUE(third.process().running());
}

// A run killed in the middle of a save leaves its temporary file: the next
// start removes those of its own form, and nothing else.
TEST(Leftovers, TheGamesOwnAreRemovedAtStartAndNothingElse) {
    GameFolder folder;
    const fs::path internal = folder.dir / "_internal";
    TempDir outside;
    spit(outside / "victim", "keep");
    for (const char* name : {"internalorgans.json.0123456789abcdef.tmp",
                             "internalorgans.json.31337.tmp", "internalorgans.json.notours.tmp",
                             "internalorgans.json.0123456789abcdef.tmp.bak", "notes.4242.tmp"})
        spit(internal / name, "left");
    fs::create_symlink(outside / "victim", internal / "internalorgans.json.fedcba9876543210.tmp");
    XSession x(800, 600);
    GameRun game(x, folder);
    ASSERT_TRUE(x.findwindow("button")) << game.err();
    EXPECT_TRUE(eventually([&] {
        return names(internal) ==
               std::vector<std::string>{"button.png",
                                        "internalorgans.json",
                                        "internalorgans.json.0123456789abcdef.tmp.bak",
                                        "internalorgans.json.fedcba9876543210.tmp",
                                        "internalorgans.json.notours.tmp",
                                        "notes.4242.tmp",
                                        "reset.png"};
    })) << testing::PrintToString(names(internal));
    EXPECT_EQ(slurp(outside / "victim"), "keep");
    EXPECT_TRUE(game.process().running()) << game.err();
}

// A request to end while the button is first shown: the game, held by the
// test as the X server maps the button (start-up then waits for the window to
// be drawn), gets the signal as it goes on. It ends by that signal, and the
// save is whole: untouched when the request came before start-up read it, or
// at the newest state when the game had drawn the button and gone on before
// the test could hold it.
TEST(EndSignals, WhileTheButtonIsFirstShownEndTheGameByTheSignal) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        GameFolder folder;
        spit(folder.save(), savewithincome(50, 1));
        const std::string saved = slurp(folder.save());
        XSession x(800, 600);
        WindowWatch watch(x);
        GameRun game(x, folder);
        watch.stopat(game.process().pid(), shown("button"));
        ASSERT_TRUE(watch.await(shown("button"), 30s)) << game.err();
        ASSERT_EQ(kill(game.process().pid(), sig), 0);
        watch.resume();
        EXPECT_EQ(game.process().wait(30s), 128 + sig) << game.err();
        const std::string now = slurp(folder.save());
        if (now != saved) {
            EXPECT_GE(wholesave(folder.save()), 50) << now;
        }
    }
}

// The first request to end while a start-up failure is told ends the game by
// that signal: no player needs to close the box first.
TEST(EndSignals, WhileAStartUpFailureIsToldEndTheGameByTheSignal) {
    GameFolder folder;
    spit(folder.save(), "{\"playerdata\": ");
    XSession x(800, 600);
    GameRun game(x, folder);
    ASSERT_TRUE(x.findwindow("Clickerinos", 30s)) << game.err();
    ASSERT_EQ(kill(game.process().pid(), SIGTERM), 0);
    EXPECT_EQ(game.process().wait(30s), 128 + SIGTERM) << game.err();
    EXPECT_EQ(slurp(folder.save()), "{\"playerdata\": ");
}

// The programs running with display in their environment whose name is name.
std::vector<pid_t> running(const std::string& name, const std::string& display) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream comm(entry.path() / "comm");
        std::string command;
        if (!std::getline(comm, command) || command != name) continue;
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        const std::string vars{std::istreambuf_iterator<char>(environ), {}};
        if (vars.find(std::string("DISPLAY=") + display + '\0') != std::string::npos)
            found.push_back(std::stoi(pid));
    }
    return found;
}

// Where the session has no bus, D-Bus can start one on the display for any
// program that asks (dbus-launch, from dbus-x11), which would outlive the
// game: the game does without.
TEST(NoSessionBus, TheGameStartsNoneAndLeavesNothingRunning) {
    if (std::system("command -v dbus-launch >/dev/null") != 0)
        GTEST_SKIP() << "no dbus-launch here to start a bus";
    GameFolder folder;
    XSession x(800, 600);
    {
        GameRun game(x, folder, {}, {}, {"DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR="});
        ASSERT_TRUE(x.findwindow("button", 30s)) << game.err();
        ASSERT_TRUE(eventually([&] { return stamp(folder.save()) > 1e9; })) << game.err();
        ASSERT_EQ(kill(game.process().pid(), SIGTERM), 0);
        EXPECT_EQ(game.process().wait(30s), 128 + SIGTERM) << game.err();
    }
    std::vector<pid_t> left = running("dbus-daemon", x.display());
    for (const pid_t pid : left) kill(pid, SIGTERM);
    EXPECT_TRUE(left.empty()) << left.size() << " session buses left running";
}

// Whether every thread of process is traced.
bool traced(pid_t process) {
    int threads = 0;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(process) + "/task")) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("TracerPid:") && std::stoi(line.substr(10)) == 0) return false;
        ++threads;
    }
    return threads > 0;
}

// A disk that stops answering while a game plays: strace, attached to the
// game, holds every flush of it back from then on (for longer than any test
// runs), and lets them go when it ends.
class StalledDisk : public ::testing::Test {
protected:
    void SetUp() override {
        if (!canstrace()) GTEST_SKIP() << "strace cannot trace here (ptrace refused?)";
        spit(folder.save(), savewithincome(0, 0));  // no income: the count is the presses'
        game.emplace(x, folder);
        const auto button = x.findwindow("button", 30s);
        ASSERT_TRUE(button) << game->err();
        ASSERT_TRUE(pressquickly(x, *button, 400, 300, 3));
        ASSERT_TRUE(eventually([&] { return folder.clicks() == 3; }, 30s)) << game->err();
        // From here on no write reaches the disk: the two presses are kept
        // back, and Quit shows the game saving them.
        const pid_t pid = game->process().pid();
        strace.emplace(
            std::vector<std::string>{"/usr/bin/strace", "-f", "-qq", "-p", std::to_string(pid),
                                     "-o", "/dev/null", "-e", "trace=fsync,fdatasync", "-e",
                                     "inject=fsync,fdatasync:delay_enter=1000000000"},
            std::vector<std::string>{});
        ASSERT_TRUE(eventually([&] { return traced(pid); }, 30s));
        ASSERT_TRUE(pressquickly(x, *button, 400, 300, 2));
        quitbydialog(x, 500, 450);
        saving = x.findwindow("Saving", 30s);
        ASSERT_TRUE(saving) << game->err();
        EXPECT_TRUE(x.gone("button", 30s));
    }
    // The system lets go of the game when strace ends, and the held flush
    // goes on. (Killed: asked to end, strace would wait for a game that has
    // ended but for its held thread to stop, which it never does.)
    void answer() {
        ASSERT_EQ(kill(strace->pid(), SIGKILL), 0);
        EXPECT_EQ(strace->wait(30s), 128 + SIGKILL);
    }

    GameFolder folder;
    XSession x{800, 600};
    std::optional<GameRun> game;
    std::optional<Process> strace;
    std::optional<std::string> saving;  // the window saying so
};

// The game stays on screen until its last write is down: a second copy
// started meanwhile says that the first is still saving, and the window goes
// once the newest state is on disk.
TEST_F(StalledDisk, QuitShowsTheGameSavingUntilItHasAndASecondCopyWaitsForIt) {
    TempDir output;  // the second's own stdout and stderr
    Process second({CLICKERINOS_BINARY}, {"DISPLAY=" + x.display(), "QT_QPA_PLATFORM=xcb"},
                   folder.dir.path().string(), (output / "second").string());
    refused(
        x, second, [&] { return slurp(output / "second.err"); },
        "_internal/internalorgans.json: another copy of Clickerinos has been closed and is still "
        "saving this game: start it again once that copy has ended");
    EXPECT_EQ(wholesave(folder.save()), 3);
    EXPECT_TRUE(x.findwindow("Saving", 1s));

    answer();
    EXPECT_TRUE(x.gone("Saving", 30s));
    EXPECT_EQ(game->process().wait(30s), 0) << game->err();
    EXPECT_EQ(wholesave(folder.save()), 5);
    EXPECT_EQ(occurrences(game->err(), "could not be saved"), 0) << game->err();
}

// A disk that does not answer: once the game has waited long enough, the
// player may end it without the last write, which is told as lost; the file
// holds the last state put in place, whole. The disk did write the held
// state after all, once it answered, though never under the save's name: the
// next start plays on from it, and says so.
TEST_F(StalledDisk, AWriteKeptBackTooLongCanBeGivenUpAndTheNextStartPlaysOn) {
    const Rect asked = x.geometry(*saving);
    Rect offer{};
    // The offer comes after ten seconds: it makes the window taller, still
    // centred where the button was.
    ASSERT_TRUE(eventually(
        [&] {
            offer = x.geometry(*saving);
            return offer.h > asked.h && std::abs(offer.y + offer.h / 2 - 300) <= 1;
        },
        100s));
    // "End without saving", across the window's bottom.
    x.click(offer.x + offer.w / 2, offer.y + offer.h - 20);
    // Gone from the screen at once, though the process lives on until the
    // held flush is let go (the system cannot end a thread inside a call that
    // waits for the disk).
    EXPECT_TRUE(x.gone("Saving", 30s));
    answer();
    EXPECT_EQ(game->process().wait(30s), 1) << game->err();
    const std::string err = game->err();
    EXPECT_EQ(occurrences(err,
                          "the disk had not finished the last save after 10 s, and the game "
                          "was ended without it (the last changes could not be saved: "),
              1)
        << err;
    EXPECT_EQ(wholesave(folder.save()), 3);

    // The write that was held had a tick's stamp or one or both of the
    // presses, whichever the save's thread had taken: the next start plays on
    // from it, and a press adds one.
    GameRun next(x, folder);
    ASSERT_TRUE(x.findwindow("button", 30s)) << next.err();
    x.click(400, 300);
    std::int64_t clicks = -1;
    EXPECT_TRUE(eventually([&] { return (clicks = folder.clicks()) >= 4; }, 30s)) << next.err();
    EXPECT_LE(clicks, 6);
    EXPECT_EQ(occurrences(next.err(),
                          "_internal/internalorgans.json: playing on from "
                          "internalorgans.json."),
              1)
        << next.err();
    // Nothing of the stopped run is left; the press made this run's own
    // flushed copy.
    EXPECT_EQ(names(folder.dir / "_internal"),
              (std::vector<std::string>{"button.png", "internalorgans.json",
                                        "internalorgans.json.flushed-a", "reset.png"}));
    ASSERT_EQ(kill(next.process().pid(), SIGTERM), 0);
    EXPECT_EQ(next.process().wait(30s), 128 + SIGTERM) << next.err();
}

}  // namespace
