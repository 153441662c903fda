// The Windows build of the game as a screen reader meets it through UI
// Automation, read and driven by tests/wine/uiaclient.c under Wine (the Linux
// side, over AT-SPI: tests/e2e/test_e2e_accessible.cpp). A Wine that lacks
// what a step needs has the client say so, and the case is skipped with that
// reason.
#include "harness/waiting.h"
#include "state/game.h"
#include "state/jsonform.h"
#include "support/testsave.h"
#include "wine/winegame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <sstream>

namespace {

using namespace std::chrono_literals;

// UI Automation's control types.
const std::string button = "50000", window = "50032";

// One element as the client reads it.
struct Element {
    std::string control, name, description, dialog;
};

// The elements of the client's lines that start with label, the window's
// first: "label control=N name="..." description="..." help=... dialog=...".
std::vector<Element> elements(const std::string& out, const std::string& label) {
    std::vector<Element> found;
    std::istringstream in(out);
    auto field = [](const std::string& line, const std::string& key, const std::string& next) {
        const auto from = line.find(" " + key + "=");
        const auto to = line.find(" " + next + "=", from);
        if (from == std::string::npos || to == std::string::npos) return std::string("?");
        std::string value = line.substr(from + key.size() + 2, to - from - key.size() - 2);
        if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
        return value;
    };
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(label + " ", 0) != 0) continue;
        found.push_back({field(line, "control", "name"), field(line, "name", "description"),
                         field(line, "description", "help"),
                         line.substr(line.rfind(" dialog=") + 8)});
    }
    return found;
}

class WineScreenReader : public ::testing::Test {
protected:
    // The game on a save with no talk to come, with Wine's WINEDEBUG winedebug.
    void start(const std::string& winedebug = "-all") {
        spit(folder.save(), writejson(testsave({.tutorial = 1}), "\r\n"));
        game = std::make_unique<WineGame>(x, folder, winedebug);
        const auto button = x.findwindow("button", 60s);  // Wine's first start is slow
        ASSERT_TRUE(button) << game->err();
        // A key pressed before the button has the keys goes elsewhere.
        ASSERT_TRUE(eventually([&] { return x.run("xdotool getwindowfocus") == *button + "\n"; }))
            << x.run("xdotool getwindowfocus");
    }
    // The client run with args once it has ended: its status (2: skipped,
    // and why on its stdout) and what it printed.
    struct Run {
        std::optional<int> status;
        std::string out, err;
    };
    Run client(const std::vector<std::string>& args, const std::string& name) {
        Process run(command(args), wineenv(x.display()), folder.dir.path().string(), out(name));
        const auto status = run.wait(120s);
        return {status, slurp(out(name) + ".out"), slurp(out(name) + ".err")};
    }
    std::vector<std::string> command(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{CLICKERINOS_WINE, CLICKERINOS_UIACLIENT};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    std::string out(const std::string& name) const { return (folder.dir / name).string(); }

    XSession x{800, 600};
    GameFolder folder;
    std::unique_ptr<WineGame> game;
};

// Opens the quit dialog as a player does, Escape with the pointer on the
// screen, and waits for it.
void openquitdialog(const XSession& x, WineGame& game) {
    x.run("xdotool mousemove 500 450");
    x.key("Escape");
    ASSERT_TRUE(x.findwindow("Reset", 60s)) << game.err();
}

// The button is a Button named "Click", the shop a dialog with a Button for
// each offer named as on Linux (what it buys, then its price), and the quit
// dialog a dialog named "Quit" that asks its question, with its two Buttons.
TEST_F(WineScreenReader, TellsTheButtonTheShopsButtonsAndTheQuitDialog) {
    ASSERT_NO_FATAL_FAILURE(start());
    x.key("q");
    ASSERT_TRUE(x.findwindow("Shop", 60s)) << game->err();
    ASSERT_NO_FATAL_FAILURE(openquitdialog(x, *game));
    const Run read = client({"read", "button", "Shop", "Reset"}, "read");
    if (read.status == 2) GTEST_SKIP() << read.out;
    ASSERT_EQ(read.status, 0) << read.out << read.err << game->err();

    // The windows...
    const auto clicker = elements(read.out, "button");
    ASSERT_EQ(clicker.size(), 1u) << read.out;  // the button is one element, with no parts
    EXPECT_EQ(clicker[0].control, button) << read.out;
    EXPECT_EQ(clicker[0].name, "Click") << read.out;
    const auto shop = elements(read.out, "Shop");
    ASSERT_FALSE(shop.empty()) << read.out;
    EXPECT_EQ(shop[0].control, window) << read.out;
    EXPECT_EQ(shop[0].name, "Shop") << read.out;
    EXPECT_EQ(shop[0].dialog, "1") << read.out;
    const auto quit = elements(read.out, "Reset");
    ASSERT_FALSE(quit.empty()) << read.out;
    EXPECT_EQ(quit[0].control, window) << read.out;
    EXPECT_EQ(quit[0].name, "Quit") << read.out;
    EXPECT_EQ(quit[0].description, "Are You Sure You Want to Quit?") << read.out;
    EXPECT_EQ(quit[0].dialog, "1") << read.out;

    // ...and what is inside them, where the client could read it.
    if (const auto skip = read.out.find("skip: "); skip != std::string::npos)
        GTEST_SKIP() << read.out.substr(skip);
    for (const Offer& offer : offers) {
        const std::string name =
            std::string(offer.label) + ", " + std::to_string(offer.base) + " Clicks";
        EXPECT_TRUE(
            std::any_of(shop.begin() + 1, shop.end(),
                        [&](const Element& e) { return e.control == button && e.name == name; }))
            << name << "\n"
            << read.out;
    }
    for (const char* choice : {"Quit", "Cancel"})
        EXPECT_TRUE(
            std::any_of(quit.begin() + 1, quit.end(),
                        [&](const Element& e) { return e.control == button && e.name == choice; }))
            << choice << "\n"
            << read.out;
}

// The quit dialog, shown without taking the keys, raises UI Automation's
// window-opened event as it opens, which is how a screen reader hears of a
// new dialog; no other window of the game raises one. Wine's record of the
// game's calls shows the raise. A client hears it under Wine only if Wine
// had attached its handler to the window first, which it does once the
// window's show WinEvent reaches the client, after the game has raised the
// event: what the client heard is checked when it heard anything.
TEST_F(WineScreenReader, TheQuitDialogRaisesTheWindowOpenedEventAsItOpens) {
    ASSERT_NO_FATAL_FAILURE(start("trace+uiautomation"));
    x.key("q");
    ASSERT_TRUE(x.findwindow("Shop", 60s)) << game->err();
    // A screen reader has read the game's windows before: Qt answers UI
    // Automation from then on.
    const Run read = client({"read", "button"}, "read");
    if (read.status == 2) GTEST_SKIP() << read.out;
    ASSERT_EQ(read.status, 0) << read.out << read.err;
    const std::string raised = "UiaRaiseAutomationEvent (";
    const std::string opened = ", 20016)";  // UIA_Window_WindowOpenedEventId
    auto raises = [&] {
        std::istringstream in(game->err());
        int n = 0;
        for (std::string line; std::getline(in, line);)
            if (line.find(raised) != std::string::npos && line.find(opened) != std::string::npos)
                ++n;
        return n;
    };
    EXPECT_EQ(raises(), 0);

    Process listener(command({"opened", "Quit", "10000"}), wineenv(x.display()),
                     folder.dir.path().string(), out("opened"));
    ASSERT_TRUE(eventually(
        [&] {
            return slurp(out("opened") + ".out").find("listening") != std::string::npos ||
                   !listener.running();
        },
        60s))
        << slurp(out("opened") + ".err");
    if (listener.wait(0ms) == 2) GTEST_SKIP() << slurp(out("opened") + ".out");
    ASSERT_NO_FATAL_FAILURE(openquitdialog(x, *game));
    EXPECT_TRUE(eventually([&] { return raises() == 1; }, 30s)) << raises() << " raised";

    const auto status = listener.wait(60s);  // its own deadline is 10 s
    const std::string heard = slurp(out("opened") + ".out");
    EXPECT_EQ(raises(), 1) << "raised once, 10 s on";
    if (status == 0)
        EXPECT_NE(heard.find("opened control=" + window + " name=\"Quit\""), std::string::npos)
            << heard;
    else
        std::cout << "The client heard no window-opened event: " << heard
                  << slurp(out("opened") + ".err");
}

// The button pressed by its Invoke pattern, as a screen reader presses it:
// a click, counted and saved.
TEST_F(WineScreenReader, InvokingTheButtonPlaysAClickThatTheSaveShows) {
    ASSERT_NO_FATAL_FAILURE(start());
    const Run invoke = client({"invoke", "button"}, "invoke");
    if (invoke.status == 2) GTEST_SKIP() << invoke.out;
    ASSERT_EQ(invoke.status, 0) << invoke.out << invoke.err << game->err();
    EXPECT_TRUE(eventually([&] { return folder.clicks() == 1; }, 60s)) << slurp(folder.save());
    EXPECT_TRUE(game->process().running()) << game->err();
}

}  // namespace
