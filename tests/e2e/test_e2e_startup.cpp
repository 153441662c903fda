// Start-up on a real X server: where the button sits, what shows through it,
// the save written at start, and start-ups that cannot go on.
#include "e2e/xsession.h"
#include "state/jsonform.h"

#include <QImage>
#include <QImageReader>
#include <QString>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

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
         writejson(
             {{"playerdata",
               {{"clicks", top - 1000}, {"cpc", 0}, {"cps", 990}, {"idlec", 1}, {"time", away}}},
              {"vuruze", {{"tutorial", 0}, {"tutorialparttwo", 0}}}},
             "\n"));
    XSession x(800, 600);
    GameRun game(x, folder);
    ASSERT_TRUE(x.findwindow("button")) << game.err();
    EXPECT_TRUE(eventually([&] {
        const auto doc = readjson(slurp(folder.save()));
        return doc["playerdata"]["clicks"] == top && doc["playerdata"]["time"] > away + 10;
    })) << slurp(folder.save());
    EXPECT_TRUE(game.process().running()) << game.err();
}

TEST(StartUp, FailuresAreToldAndLeaveTheSaveAsItWas) {
    auto save = [](std::string text) {
        return [text](const GameFolder& f) { spit(f.save(), text); };
    };
    auto withplayerdata = [](const std::string& members) {
        return "{\"playerdata\": {" + members +
               "}, \"vuruze\": {\"tutorial\": 0, \"tutorialparttwo\": 0}}";
    };
    const std::string valid = "\"clicks\": 5, \"cpc\": 0, \"cps\": 0, \"idlec\": 0, \"time\": 0";
    // The side of the smallest square image of 32-bit pixels over what Qt's image reader takes:
    // its limit is 128 MB in Qt 6.4 and 256 MB in 6.8, say.
    const qint64 limit = QImageReader::allocationLimit();
    ASSERT_GT(limit, 0) << "Qt's image reader has no limit to go over";
    const int toolarge = static_cast<int>(std::ceil(std::sqrt((limit + 1) << 18)));
    struct Case {
        const char* name;
        std::function<void(const GameFolder&)> breakit;
        std::string says;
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
        {"image too large",
         [&](const GameFolder& f) {
             QImage image(toolarge, toolarge, QImage::Format_RGB32);
             image.fill(Qt::green);
             ASSERT_TRUE(
                 image.save(QString::fromStdString((f.dir / "_internal" / "button.png").string())));
         },
         "_internal/button.png: " + std::to_string(toolarge) + " x " + std::to_string(toolarge) +
             " pixels is too large to load"},
        // Saves gone bad in every way a file can: each refused with its reason.
        {"empty save", save(""), "line 1, column 1: unexpected end of file"},
        {"truncated save", save(withplayerdata(valid).substr(0, 40)),
         "line 1, column 41: unexpected end of file"},
        {"bytes after the document", save(withplayerdata(valid) + "\n}"),
         "line 2, column 1: text after the document"},
        {"invalid UTF-8", save(withplayerdata(valid + ", \"\xff\": 0")),
         "line 1, column 74: invalid UTF-8"},
        {"deep nesting", save("{\"playerdata\": " + std::string(100000, '[')), "nesting too deep"},
        {"count too large for 64 bits",
         save(withplayerdata("\"clicks\": 99999999999999999999, \"cpc\": 0, \"cps\": 0, \"idlec\": "
                             "0, \"time\": 0")),
         "line 1, column 27: integer out of range (it must fit 64 bits)"},
        {"time too large for a double",
         save(withplayerdata(
             "\"clicks\": 5, \"cpc\": 0, \"cps\": 0, \"idlec\": 0, \"time\": 1e999")),
         "line 1, column 70: number too large for a double"},
        {"idle award past 64 bits",
         save(withplayerdata(
             "\"clicks\": 5, \"cpc\": 0, \"cps\": 0, \"idlec\": 9223372036854775807, "
             "\"time\": 0")),
         "do not make a whole number of clicks"},
        {"count as text",
         save(withplayerdata(
             "\"clicks\": \"5\", \"cpc\": 0, \"cps\": 0, \"idlec\": 0, \"time\": 0")),
         "\"playerdata\"/\"clicks\" is not a whole number"},
        {"level with a fraction",
         save(withplayerdata("\"clicks\": 5, \"cpc\": 1.5, \"cps\": 0, \"idlec\": 0, \"time\": 0")),
         "\"playerdata\"/\"cpc\" is not a whole number"},
        {"time as text",
         save(withplayerdata(
             "\"clicks\": 5, \"cpc\": 0, \"cps\": 0, \"idlec\": 0, \"time\": \"now\"")),
         "\"playerdata\"/\"time\" is not a number"},
        {"infinite time",
         save(withplayerdata(
             "\"clicks\": 5, \"cpc\": 0, \"cps\": 0, \"idlec\": 0, \"time\": Infinity")),
         "\"playerdata\"/\"time\" is not a finite number"},
        {"player data not an object", save("{\"playerdata\": [1, 2]}"),
         "\"playerdata\" is not an object"},
        {"player data missing", save("{\"vuruze\": {\"tutorial\": 0, \"tutorialparttwo\": 0}}"),
         "\"playerdata\" is missing"},
        {"document not an object", save("[]"), "the document is not an object"},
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
