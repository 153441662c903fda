// The game as a screen reader meets it on Linux: over the AT-SPI bus of a
// session bus of the test's own, read and driven by tests/e2e/screenreader.py
// through Debian's AT-SPI client library.
#include "e2e/xsession.h"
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

TEST(ScreenReader, PressesTheButtonAndHearsTheNumberAndWholeLines) {
    XSession x(800, 600);
    GameFolder folder;
    spit(folder.save(), writejson(testsave(), "\n"));  // the guide has said nothing yet
    TempDir buses;
    const std::string address = "unix:path=" + (buses / "bus").string();
    // The accessibility bus's socket in the test's folder too, not the
    // user's: XDG_RUNTIME_DIR.
    const std::vector<std::string> env{"DBUS_SESSION_BUS_ADDRESS=" + address,
                                       "DISPLAY=" + x.display(),
                                       "XDG_RUNTIME_DIR=" + buses.path().string()};
    Process session({"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=" + address}, {},
                    {}, (buses / "session").string());
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(buses / "bus"); }))
        << slurp(buses / "session.err");
    // The accessibility bus's launcher, on the session bus before anyone asks
    // for it (else the session bus would start one of its own). Ended, it
    // ends the accessibility bus it started, and the registry there ends
    // with that bus.
    Process launcher({"/usr/libexec/at-spi-bus-launcher"}, env, {}, (buses / "launcher").string());
    ASSERT_TRUE(eventually([&] {
        return output("dbus-send --bus=" + address +
                      " --print-reply --dest=org.freedesktop.DBus / "
                      "org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>&1")
                   .find("boolean true") != std::string::npos;
    })) << slurp(buses / "launcher.err");

    // The game starts in about two seconds and says "hey.." 2.6 s after the
    // press; the reader gives up after ten times that.
    Process reader({"/usr/bin/python3", CLICKERINOS_SOURCE_DIR "/tests/e2e/screenreader.py", "40",
                    "1", "oh!", "hey.."},
                   env, {}, (buses / "reader").string());
    ASSERT_TRUE(eventually([&] { return slurp(buses / "reader.out").find("listening\n") == 0; }))
        << slurp(buses / "reader.err");
    GameRun game(x, folder, {}, {},
                 {"DBUS_SESSION_BUS_ADDRESS=" + address, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"});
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

}  // namespace
