// The game as a screen reader meets it on Linux: over the AT-SPI bus of a
// session bus of the test's own, read and driven by tests/e2e/screenreader.py
// and tests/e2e/choose.py through Debian's AT-SPI client library.
#include "harness/gamerun.h"
#include "harness/process.h"
#include "harness/shell.h"
#include "harness/trayhost.h"
#include "harness/waiting.h"
#include "harness/windowwatch.h"
#include "harness/xsession.h"
#include "state/jsonform.h"
#include "support/testsave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

namespace {

using namespace std::chrono_literals;

// What a line of the reader's output says after its first word.
std::vector<std::string> lines(const std::string& out, const std::string& kind) {
    std::vector<std::string> found;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(kind + " ", 0) == 0) found.push_back(line.substr(kind.size() + 1));
    return found;
}

// A session bus of the test's own, in its own folder, with the accessibility
// bus on it: a desktop session as a screen reader has it.
struct AccessibleSession {
    explicit AccessibleSession(const XSession& x)
        : env{"DBUS_SESSION_BUS_ADDRESS=" + address, "DISPLAY=" + x.display(),
              // The accessibility bus's socket in the test's folder too, not
              // the user's.
              "XDG_RUNTIME_DIR=" + buses.path().string()} {}
    // Starts the buses; a fatal failure when they did not come.
    void start() {
        session = std::make_unique<Process>(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork",
                                     "--address=" + address},
            std::vector<std::string>{}, std::string(), (buses / "session").string());
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(buses / "bus"); }))
            << slurp(buses / "session.err");
        // The accessibility bus's launcher, on the session bus before anyone
        // asks for it (else the session bus would start one of its own).
        // Ended, it ends the accessibility bus it started, and the registry
        // there ends with that bus.
        launcher =
            std::make_unique<Process>(std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher"},
                                      env, std::string(), (buses / "launcher").string());
        ASSERT_TRUE(eventually([&] {
            return output("dbus-send --bus=" + address +
                          " --print-reply --dest=org.freedesktop.DBus / "
                          "org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>&1")
                       .find("boolean true") != std::string::npos;
        })) << slurp(buses / "launcher.err");
    }
    // The game's environment on this session.
    std::vector<std::string> gameenv(std::vector<std::string> more = {}) const {
        more.insert(more.end(),
                    {"DBUS_SESSION_BUS_ADDRESS=" + address, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"});
        return more;
    }

    TempDir buses;
    const std::string address = "unix:path=" + (buses / "bus").string();
    const std::vector<std::string> env;
    std::unique_ptr<Process> session, launcher;
};

TEST(ScreenReader, PressesTheButtonAndHearsTheNumberAndWholeLines) {
    XSession x(800, 600);
    GameFolder folder;
    spit(folder.save(), writejson(testsave(), "\n"));  // the guide has said nothing yet
    AccessibleSession a(x);
    ASSERT_NO_FATAL_FAILURE(a.start());
    const TempDir& buses = a.buses;
    const std::vector<std::string>& env = a.env;

    // The game starts in about two seconds and says "hey.." 2.6 s after the
    // press; the reader gives up after ten times that.
    Process reader({"/usr/bin/python3", CLICKERINOS_SOURCE_DIR "/tests/e2e/screenreader.py", "40",
                    "1", "oh!", "hey.."},
                   env, {}, (buses / "reader").string());
    ASSERT_TRUE(eventually([&] { return slurp(buses / "reader.out").find("listening\n") == 0; }))
        << slurp(buses / "reader.err");
    GameRun game(x, folder, {}, {}, a.gameenv());
    const auto status = reader.wait(60s);
    const std::string heard = slurp(buses / "reader.out");
    ASSERT_EQ(status, 0) << heard << slurp(buses / "reader.err") << game.err();

    // The button is a push button that says what it does, with a press action
    // (AT-SPI names the role "push button", and "button" from version 2.50)...
    const auto objects = lines(heard, "object");
    EXPECT_TRUE(std::any_of(objects.begin(), objects.end(), [](const std::string& o) {
        return o.rfind("push button | Click |  | Press", 0) == 0 ||
               o.rfind("button | Click |  | Press", 0) == 0;
    })) << heard;
    // ...which played a click: counted and saved...
    EXPECT_TRUE(eventually([&] { return folder.clicks() == 1; })) << folder.clicks();
    // ...shown, and the guide's talk begun: the reader heard the number and
    // each line whole, never a line being typed.
    const std::set<std::string> whole{"notification | ", "notification | 1", "notification | oh!",
                                      "notification | hey.."};
    for (const std::string& told : lines(heard, "told"))
        EXPECT_TRUE(whole.count(told)) << told << "\n" << heard;
    EXPECT_TRUE(game.process().running()) << game.err();
}

// Each entry of the tray's menu chosen through AT-SPI, as a screen reader or
// switch access chooses it: it does what a click does, and the menu goes as
// after a click.
TEST(ScreenReader, ChoosesEachEntryOfTheTraysMenuAndTheMenuGoesAsAfterAClick) {
    XSession x(800, 600);
    GameFolder folder;
    spit(folder.save(), writejson(testsave({.tutorial = 1}), "\n"));
    AccessibleSession a(x);
    ASSERT_NO_FATAL_FAILURE(a.start());
    const TrayHost tray(x);
    TempDir config;
    std::unique_ptr<GameRun> game;
    const struct {
        const char* entry;
        std::function<bool()> done;
    } cases[] = {
        {"Hide the button", [&] { return x.gone("button", 30s); }},
        {"Show the button", [&] { return x.findwindow("button", 30s).has_value(); }},
        {"Start at login",
         [&] {
             return eventually([&] {
                 return std::filesystem::exists(config / "autostart" / "clickerinos.desktop");
             });
         }},
        {"Quit", [&] { return game->process().wait(30s) == 0; }},
    };
    // The chooser listens before the game starts: a listener that comes
    // later is told nothing until the game has heard of it. Each entry is
    // chosen once this file names it.
    const auto go = a.buses / "go";
    std::vector<std::string> chooses{
        "/usr/bin/python3", CLICKERINOS_SOURCE_DIR "/tests/e2e/choose.py", "300", go.string()};
    for (const auto& c : cases) chooses.push_back(c.entry);
    Process chooser(chooses, a.env, {}, (a.buses / "chooser").string());
    ASSERT_TRUE(
        eventually([&] { return slurp(a.buses / "chooser.out").find("listening\n") == 0; }, 30s))
        << slurp(a.buses / "chooser.err");
    game = std::make_unique<GameRun>(x, folder, std::function<void()>{}, std::vector<std::string>{},
                                     a.gameenv({"XDG_CONFIG_HOME=" + config.path().string()}));
    ASSERT_TRUE(x.findwindow("button", 30s)) << game->err();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const auto menu = tray.open(3, 30s);
        ASSERT_TRUE(menu) << "the menu opened by one right-click; " << game->err();
        WindowWatch watch(x);
        spit(go, c.entry);
        ASSERT_TRUE(eventually(
            [&] {
                return slurp(a.buses / "chooser.out").find("chose " + std::string(c.entry)) !=
                       std::string::npos;
            },
            30s))
            << slurp(a.buses / "chooser.out") << slurp(a.buses / "chooser.err") << game->err();
        EXPECT_TRUE(c.done()) << game->err();
        EXPECT_TRUE(watch.await(
            [&](const WindowEvent& e) {
                return e.kind == WindowEvent::unmapped && e.window == menu->first;
            },
            30s))
            << "the menu gone";
    }
    EXPECT_EQ(chooser.wait(30s), 0) << slurp(a.buses / "chooser.out");
}

}  // namespace
