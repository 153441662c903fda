// Start-up on a real X server: where the button sits, what shows through it,
// the save written at start, and start-ups that cannot go on.
#include "e2e/xsession.h"
#include "state/jsonform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

// A PNG's width and height, from its header.
std::pair<int, int> pngsize(const std::filesystem::path& path) {
    const std::string png = slurp(path);
    auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) |
               (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) |
               static_cast<unsigned char>(png[at + 3]);
    };
    return {be32(16), be32(20)};
}

struct Screen {
    int w, h, x, y;  // the screen, and where a 196 x 196 button's corner belongs
};

class Placement : public ::testing::TestWithParam<Screen> {};

TEST_P(Placement, TheButtonIsCentredAndOnlyItsDrawnPixelsShowAndTakeClicks) {
    const Screen s = GetParam();
    GameFolder folder;
    ASSERT_EQ(pngsize(folder.dir / "_internal" / "button.png"), std::make_pair(196, 196));
    XSession x(s.w, s.h);
    GameRun game(x, folder);
    const auto window = x.findwindow("button");
    ASSERT_TRUE(window) << game.err();
    EXPECT_TRUE(eventually([&] {
        const Rect r = x.geometry(*window);
        return r.x == s.x && r.y == s.y && r.w == 196 && r.h == 196;
    }));
    // The centre of the button is drawn, and a press there is the game's.
    const int cx = s.x + 98, cy = s.y + 98;
    EXPECT_TRUE(eventually([&] { return x.pixel(cx, cy) != rootcolour; }));
    EXPECT_NE(x.windowat(cx, cy), x.rootwindow());
    // A corner is key green: the root shows there, and takes the press.
    EXPECT_EQ(x.windowat(s.x + 2, s.y + 2), x.rootwindow());
    EXPECT_TRUE(eventually([&] { return x.pixel(s.x + 2, s.y + 2) == rootcolour; }, 3s));
    EXPECT_TRUE(game.process().running());
}

INSTANTIATE_TEST_SUITE_P(Screens, Placement,
                         ::testing::Values(Screen{800, 600, 302, 202}, Screen{799, 599, 301, 201}),
                         [](const auto& info) {
                             return std::to_string(info.param.w) + "x" +
                                    std::to_string(info.param.h);
                         });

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
    EXPECT_EQ(focused, x.run("xdotool search --onlyvisible --name '^button$'"));
}

TEST(StartUp, TheButtonIsDrawnBeforeTheSaveIsRead) {
    GameFolder folder;
    const std::string fresh = slurp(folder.save());
    // A save that cannot be read until the test writes it: the game waits in
    // its read, and its button must be on the screen by then.
    std::filesystem::remove(folder.save());
    ASSERT_EQ(mkfifo(folder.save().c_str(), 0644), 0);
    XSession x(800, 600);
    GameRun game(x, folder);
    EXPECT_TRUE(eventually([&] { return x.pixel(400, 300) != rootcolour; }));
    // Once the save comes, start-up goes on and the save is written again.
    spit(folder.save(), fresh);
    EXPECT_TRUE(eventually([&] { return std::filesystem::is_regular_file(folder.save()); }));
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

TEST(StartUp, FailuresAreToldAndLeaveTheSaveAsItWas) {
    struct Case {
        const char* name;
        std::function<void(const GameFolder&)> breakit;
        const char* says;
    } cases[] = {
        {"malformed save", [](const GameFolder& f) { spit(f.save(), "{\n \"playerdata\": {,\n}"); },
         "_internal/internalorgans.json: line 2, column 17: "},
        {"missing member",
         [](const GameFolder& f) {
             spit(f.save(),
                  "{\"playerdata\": {\"clicks\": 1, \"cpc\": 0, \"cps\": 0, \"time\": 0}}");
         },
         "\"playerdata\"/\"idlec\" is missing"},
        {"no image",
         [](const GameFolder& f) { std::filesystem::remove(f.dir / "_internal" / "button.png"); },
         "_internal/button.png: no such file"},
        {"unreadable image",
         [](const GameFolder& f) { spit(f.dir / "_internal" / "button.png", "not a png"); },
         "_internal/button.png: cannot be read as a PNG image"},
    };
    XSession x(800, 600);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameFolder folder;
        c.breakit(folder);
        const std::string before = slurp(folder.save());
        GameRun game(x, folder);
        // The same words in a message box, which the player closes.
        const auto box = x.findwindow("Clickerinos");
        ASSERT_TRUE(box) << game.err();
        x.run("xdotool windowactivate --sync " + *box + " key Return");
        EXPECT_EQ(game.process().wait(10s), 1);
        EXPECT_NE(game.err().find("clickerinos: "), std::string::npos) << game.err();
        EXPECT_NE(game.err().find(c.says), std::string::npos) << game.err();
        EXPECT_EQ(slurp(folder.save()), before);
    }
}

}  // namespace
