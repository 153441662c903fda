// What a player sees and does that is the same on every desktop, run on
// desktop(): the game on this machine's X server (test_e2e_onboth), and the
// Windows build under Wine on it (test_wine_game). Xvfb with openbox.
#include "harness/desktop.h"
#include "harness/drawing.h"
#include "harness/gamerun.h"
#include "harness/picture.h"
#include "harness/trayhost.h"
#include "harness/waiting.h"
#include "harness/windowwatch.h"
#include "harness/xsession.h"
#include "state/jsonform.h"
#include "support/testsave.h"

#include <QImage>
#include <QImageReader>
#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <regex>

namespace {

using namespace std::chrono_literals;

// Where the button, a floating number's corner (before its random offset),
// and the shop and the inventory are on an 800 x 600 screen.
constexpr int xpos = at800x600.xpos, ypos = at800x600.ypos, centre = buttonside / 2,
              nxpos = at800x600.nxpos, nypos = at800x600.nypos, sxpos = at800x600.sxpos,
              sypos = at800x600.sypos;

std::chrono::milliseconds patience() { return desktop().patience; }

// Whether check holds within patience.
bool soon(const std::function<bool()>& check) { return eventually(check, patience()); }

// Whether the game ended with status code, within patience.
::testing::AssertionResult ended(RunningGame& game, int code) {
    const auto status = game.process().wait(patience());
    if (status == code || (status == 128 + SIGKILL && desktop().killedatexit))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the game ending with status " << code << ": "
           << (status ? "it ended with " + std::to_string(*status) : "it was still running") << "; "
           << game.err();
}

// A save; its first talk is over unless tutorial is 0.
std::string save(std::int64_t clicks, std::int64_t cpc, int tutorial) {
    return writejson(testsave({.clicks = clicks, .cpc = cpc, .tutorial = tutorial}), desktop().eol);
}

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

// Test names end with the desktop's name, and the case's where it has one.
template <typename T>
std::string named(const testing::TestParamInfo<T>& info) {
    return desktop().name + "_" + testing::PrintToString(info.param);
}

class Play : public ::testing::TestWithParam<const char*> {
protected:
    // Starts the game on the save it finds and waits for the button to be drawn.
    void start() {
        game = desktop().start(x, folder);
        const auto found = x.findwindow("button", patience());
        ASSERT_TRUE(found) << game->err();
        button = *found;
        ASSERT_TRUE(soon([&] { return x.pixel(xpos + centre, ypos + centre) != rootcolour; }));
    }
    bool focused() const { return x.run("xdotool getwindowfocus") == button + "\n"; }

    XSession x{800, 600};
    GameFolder folder;
    std::unique_ptr<RunningGame> game;
    std::string button;
};

INSTANTIATE_TEST_SUITE_P(OnBoth, Play, ::testing::Values("game"),
                         [](const auto&) { return desktop().name; });

struct Screen {
    int w, h, x, y;  // the screen, and where a 196 x 196 button's corner belongs
};
void PrintTo(const Screen& s, std::ostream* os) { *os << s.w << "x" << s.h; }

class Placement : public ::testing::TestWithParam<Screen> {};

TEST_P(Placement, TheButtonIsCentredOnlyItsDrawnPixelsShowAndTakeClicksAndItHasTheKeys) {
    const Screen s = GetParam();
    GameFolder folder;
    ASSERT_EQ(pngsize(folder.dir / "_internal" / "button.png"), std::make_pair(196, 196));
    XSession x(s.w, s.h);
    const auto game = desktop().start(x, folder);
    const auto window = x.findwindow("button", patience());
    ASSERT_TRUE(window) << game->err();
    EXPECT_TRUE(soon([&] {
        const Rect r = x.geometry(*window);
        return r.x == s.x && r.y == s.y && r.w == 196 && r.h == 196;
    }));
    // The centre of the button is drawn, and a press there is the game's.
    const int cx = s.x + centre, cy = s.y + centre;
    EXPECT_TRUE(soon([&] { return x.pixel(cx, cy) != rootcolour; }));
    EXPECT_NE(x.windowat(cx, cy), x.rootwindow());
    // A corner is key green: the root shows there, and takes the press.
    EXPECT_EQ(x.windowat(s.x + 2, s.y + 2), x.rootwindow());
    EXPECT_TRUE(soon([&] { return x.pixel(s.x + 2, s.y + 2) == rootcolour; }));
    // The button holds the keys from the start, without a click.
    EXPECT_TRUE(soon([&] { return x.run("xdotool getwindowfocus") == *window + "\n"; }));
    if (desktop().notaskbar) {
        EXPECT_FALSE(ontaskbar(x, *window));
    }
    EXPECT_TRUE(game->process().running());
}

INSTANTIATE_TEST_SUITE_P(OnBoth, Placement,
                         ::testing::Values(Screen{800, 600, 302, 202}, Screen{799, 599, 301, 201}),
                         named<Screen>);

TEST_P(Play, PressesOnTheDrawingCountOnceShowTheTotalAndReplaceTheWholeSave) {
    // A save much longer than the one the game writes, held by a second name
    // too: a save replaced whole leaves the old file's bytes to that name.
    const std::string padded = save(5, 2, 1) + std::string(4000, ' ');
    spit(folder.save(), padded);
    const auto old = folder.dir / "old.json";
    std::filesystem::create_hard_link(folder.save(), old);
    start();
    if (desktop().name == "X11") {
        // The button is one window, with the next click's number window made
        // already: a window inside it would take the presses, and each would
        // cost a request to the window manager to activate the button again.
        const std::string inside = x.run("xwininfo -children -id " + button);
        EXPECT_NE(inside.find(" 0 children"), std::string::npos) << inside;
    }
    // A press on a keyed corner goes to the root, not to the game...
    x.click(xpos + 2, ypos + 2);
    // ...and each one on the drawing earns 1 + 2, once. The number shows for a
    // second: the game stands still while the test looks at it.
    {
        WindowWatch watch(x);
        watch.stopat(game->process().pid(), shown("numbah"));
        x.click(xpos + centre, ypos + centre);
        const auto numbah = watch.await(shown("numbah"), patience());
        ASSERT_TRUE(numbah) << "the number of the first press shown";
        const Rect r = x.geometry(numbah->window);
        EXPECT_LE(std::abs(r.x - nxpos), 240) << r.x;
        EXPECT_LE(std::abs(r.y - nypos), 160) << r.y;
        if (desktop().notaskbar) {
            EXPECT_FALSE(ontaskbar(x, numbah->window));
        }
        watch.resume();
        EXPECT_TRUE(soon([&] { return folder.clicks() == 8; })) << slurp(folder.save());
        EXPECT_TRUE(watch.await(hidden("numbah"), patience())) << "the number gone";
    }
    EXPECT_EQ(folder.clicks(), 8);
    {
        WindowWatch watch(x);
        x.click(xpos + centre + 30, ypos + centre + 30);
        EXPECT_TRUE(soon([&] { return folder.clicks() == 11; })) << slurp(folder.save());
        EXPECT_TRUE(watch.await(hidden("numbah"), patience()))
            << "the number of the second press gone";
    }
    EXPECT_EQ(folder.clicks(), 11);

    // The platform's line ending throughout, and nothing but the one document
    // the game wrote: the old file was replaced, not written over.
    const std::string text = slurp(folder.save());
    EXPECT_EQ(writejson(readjson(text), desktop().eol), text);
    if (desktop().eol == std::string("\r\n")) {
        EXPECT_NE(text.find("\r\n"), std::string::npos);
        EXPECT_FALSE(std::regex_search(text, std::regex("[^\r]\n"))) << text;
    } else {
        EXPECT_EQ(text.find('\r'), std::string::npos) << text;
    }
    EXPECT_EQ(slurp(old), padded);
    EXPECT_TRUE(game->process().running());
}

TEST_P(Play, KeysToggleTheirWindowsAtTheirPlacesAndQuitEndsTheGame) {
    spit(folder.save(), save(0, 0, 1));
    start();
    // No click first: the button has had the keys since it showed. Shift+q
    // opens nothing.
    x.key("shift+q");
    x.key("Tab");
    const auto inventory = x.findwindow("Inventory", patience());
    ASSERT_TRUE(inventory);
    EXPECT_TRUE(x.cornerat(*inventory, sxpos, sypos, patience()));
    EXPECT_FALSE(x.findwindow("Shop", 0ms));
    x.key("q");
    const auto shop = x.findwindow("Shop", patience());
    ASSERT_TRUE(shop);
    EXPECT_TRUE(x.cornerat(*shop, sxpos, sypos, patience()));
    // Opening them took no keys from the button: they close by the same keys.
    EXPECT_TRUE(focused());
    x.key("q");
    EXPECT_TRUE(x.gone("Shop", patience()));
    x.key("Tab");
    EXPECT_TRUE(x.gone("Inventory", patience()));

    // The dialog and its backdrop open where the pointer is.
    const int px = desktop().pointeronbutton ? xpos + 150 : 500,
              py = desktop().pointeronbutton ? ypos + 150 : 450;
    x.run("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py));
    x.key("Escape");
    auto dialog = x.findwindow("Reset", patience());
    const auto backdrop = x.findwindow("rwindimg", patience());
    ASSERT_TRUE(dialog && backdrop);
    EXPECT_TRUE(soon([&] {
        const Rect d = x.geometry(*dialog), b = x.geometry(*backdrop);
        return d.x == px - 90 && d.y == py - 25 && b.x == px - 100 && b.y == py - 35;
    }));
    EXPECT_TRUE(focused());
    x.key("Escape");
    EXPECT_TRUE(x.gone("Reset", patience()));
    EXPECT_TRUE(x.gone("rwindimg", patience()));

    x.key("Escape");
    dialog = x.findwindow("Reset", patience());
    ASSERT_TRUE(dialog);
    Rect d{};
    ASSERT_TRUE(soon([&] {
        d = x.geometry(*dialog);
        return d.x == px - 90 && d.y == py - 25;
    }));
    // "Quit" is the left one of the two buttons along the dialog's bottom.
    x.click(d.x + d.w / 4, d.y + d.h - 12);
    EXPECT_TRUE(ended(*game, 0));
    EXPECT_EQ(x.shownwindows("^(button|Shop|Inventory|tip)$"), "");
}

// The icon in an XEmbed tray: its menu hides every window of the game while
// play and its saves go on, a click on the icon brings each back where it
// was, the menu starts the game at login and no longer, and quits it as the
// quit dialog does, the newest state saved first.
TEST_P(Play, TheTrayIconHidesAndShowsTheGameSwitchesStartAtLoginAndQuits) {
    spit(folder.save(), writejson(testsave({.clicks = 5, .cps = 3, .tutorial = 1}), desktop().eol));
    const TrayHost tray(x);
    start();
    ASSERT_TRUE(tray.icon(patience())) << game->err();
    // The icon docked takes no keys from the button.
    ASSERT_TRUE(soon([&] { return focused(); }));
    x.key("q");
    auto shop = x.findwindow("Shop", patience());
    ASSERT_TRUE(shop) << game->err();
    ASSERT_TRUE(x.cornerat(*shop, sxpos, sypos, patience()));

    // "Hide the button" is the first of the menu's three entries.
    ASSERT_TRUE(tray.pick(0, 3, patience()));
    EXPECT_TRUE(x.gone("button", patience()));
    EXPECT_TRUE(x.gone("Shop", patience()));
    // The income goes on, and each tick is saved.
    const std::int64_t hidden = folder.clicks();
    EXPECT_TRUE(soon([&] { return folder.clicks() >= hidden + 6; })) << folder.clicks();

    // A click on the icon shows the button, and the shop with it, where they were.
    const auto icon = tray.icon(patience());
    ASSERT_TRUE(icon);
    x.click(icon->first, icon->second);
    const auto back = x.findwindow("button", patience());
    ASSERT_TRUE(back);
    EXPECT_TRUE(x.cornerat(*back, xpos, ypos, patience()));
    shop = x.findwindow("Shop", patience());
    ASSERT_TRUE(shop);
    EXPECT_TRUE(x.cornerat(*shop, sxpos, sypos, patience()));
    button = *back;
    EXPECT_TRUE(soon([&] { return focused(); })) << x.run("xdotool getwindowfocus");

    // "Start at login", the second, switches it on and off again.
    EXPECT_FALSE(desktop().atlogin(folder));
    ASSERT_TRUE(tray.pick(1, 3, patience()));
    EXPECT_TRUE(soon([&] { return desktop().atlogin(folder) == desktop().startsas(folder); }))
        << (desktop().atlogin(folder)
                ? desktop().atlogin(folder)->program + " in " + desktop().atlogin(folder)->folder
                : "not on");
    ASSERT_TRUE(tray.pick(1, 3, patience()));
    EXPECT_TRUE(soon([&] { return !desktop().atlogin(folder); }));

    // Hidden, and shown by "Show the button": the keys are the button's at
    // once, as after the icon's click.
    ASSERT_TRUE(tray.pick(0, 3, patience()));
    EXPECT_TRUE(x.gone("button", patience()));
    ASSERT_TRUE(tray.pick(0, 3, patience()));
    const auto shown = x.findwindow("button", patience());
    ASSERT_TRUE(shown);
    button = *shown;
    EXPECT_TRUE(soon([&] { return focused(); })) << x.run("xdotool getwindowfocus");
    x.key("q");
    EXPECT_TRUE(x.gone("Shop", patience()));
    x.key("Tab");
    EXPECT_TRUE(x.findwindow("Inventory", patience()));

    // Hidden, then "Quit", the last.
    ASSERT_TRUE(tray.pick(0, 3, patience()));
    EXPECT_TRUE(x.gone("button", patience()));
    const std::int64_t seen = folder.clicks();
    ASSERT_TRUE(tray.pick(2, 3, patience()));
    EXPECT_TRUE(ended(*game, 0));
    EXPECT_GE(folder.clicks(), seen);
    EXPECT_EQ(game->err().find("clickerinos:"), std::string::npos) << game->err();
}

// Start-ups that cannot go on: the reason on stderr and in a message box,
// which the player closes, and the save as it was.
TEST_P(Play, StartUpFailuresAreToldAndLeaveTheSaveAsItWas) {
    const std::string eol = desktop().eol;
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
        bool everywhere = false;  // on a desktop with slow starts too
    } cases[] = {
        {"malformed save", save("{" + eol + " \"playerdata\": {," + eol + "}"),
         "_internal/internalorgans.json: line 2, column 17: ", true},
        {"missing member",
         save("{\"playerdata\": {\"clicks\": 1, \"cpc\": 0, \"cps\": 0, \"time\": 0}}"),
         "\"playerdata\"/\"idlec\" is missing", true},
        {"no image",
         [](const GameFolder& f) { std::filesystem::remove(f.dir / "_internal" / "button.png"); },
         "_internal/button.png: no such file", true},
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
        {"bytes after the document", save(withplayerdata(valid) + eol + "}"),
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
    for (const Case& c : cases) {
        if (desktop().slowstarts && !c.everywhere) continue;
        SCOPED_TRACE(c.name);
        GameFolder folder;
        c.breakit(folder);
        const std::string before = slurp(folder.save());
        const auto game = desktop().start(x, folder);
        // The same words in a message box, which the player closes; only
        // stderr can be read back here.
        const auto box = x.findwindow("Clickerinos", patience());
        ASSERT_TRUE(box) << game->err();
        // On a busy machine Wine's box may miss a key while it is being
        // activated: Return again until the box has gone.
        EXPECT_TRUE(soon([&] {
            x.run("xdotool windowactivate --sync " + *box + " key Return");
            return x.gone("Clickerinos", 3s);
        })) << "the message box did not close on Return";
        EXPECT_TRUE(ended(*game, 1));
        EXPECT_NE(game->err().find("clickerinos: "), std::string::npos) << game->err();
        EXPECT_NE(game->err().find(c.says), std::string::npos) << game->err();
        EXPECT_EQ(slurp(folder.save()), before);
    }
}

class Scaled : public ::testing::TestWithParam<int> {};

TEST_P(Scaled, NoKeyColourShowsAndKeyedCornersLetPressesThrough) {
    const int dpi = GetParam();
    const double scale = dpi / 96.0;
    constexpr int width = 1280, height = 1024;
    XSession x(width, height);
    const auto scaled = desktop().scale(x, dpi);
    GameFolder folder;
    spit(folder.save(), save(0, 0, 1));
    const auto game = desktop().start(x, folder);
    const auto button = x.findwindow("button", patience());
    ASSERT_TRUE(button) << game->err();
    // As large as the scale makes it, in the middle of the screen.
    const int side = static_cast<int>(std::lround(196 * scale));
    Rect b{};
    ASSERT_TRUE(soon([&] {
        b = x.geometry(*button);
        return b.w == side && b.h == side && std::abs(b.x + b.w / 2 - width / 2) <= 2 &&
               std::abs(b.y + b.h / 2 - height / 2) <= 2;
    })) << b.w
        << "x" << b.h << " at " << b.x << "," << b.y;
    ASSERT_TRUE(soon([&] { return x.pixel(b.x + b.w / 2, b.y + b.h / 2) != rootcolour; }));

    // Around and on the button: the drawing and the desktop, and no green;
    // all of the drawing shows, as large as the scale makes it.
    const ScaledDrawing d =
        scaleddrawing(x, b, folder.dir / "_internal" / "button.png", scale, width, height);
    EXPECT_EQ(d.green, 0);
    EXPECT_NEAR(d.shown, d.drawn, 0.03 * d.drawn);

    // A press on a keyed corner is the desktop's; one on the drawing, the game's.
    EXPECT_EQ(x.windowat(b.x + 1, b.y + 1), x.rootwindow());
    EXPECT_EQ(x.windowat(b.x + b.w - 2, b.y + b.h - 2), x.rootwindow());
    {
        WindowWatch watch(x);
        x.click(b.x + 1, b.y + 1);
        x.click(b.x + b.w / 2, b.y + b.h / 2);
        EXPECT_TRUE(soon([&] { return folder.clicks() == 1; })) << slurp(folder.save());
        ASSERT_TRUE(watch.await(hidden("numbah"), patience())) << "the number gone";
    }

    // The quit dialog and its backdrop, opened where the pointer is: in the
    // top-left quarter, clear of the button, or on the button where the game
    // knows the pointer only there.
    const int px = desktop().pointeronbutton ? b.x + b.w / 2 : 240,
              py = desktop().pointeronbutton ? b.y + b.h * 3 / 4 : 120;
    x.run("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py));
    x.key("Escape");
    const auto backdrop = x.findwindow("rwindimg", patience());
    ASSERT_TRUE(backdrop && x.findwindow("Reset", patience()));
    Rect r{};
    ASSERT_TRUE(soon([&] {
        r = x.geometry(*backdrop);
        return r.w == std::lround(260 * scale) && r.h == std::lround(100 * scale) &&
               x.pixel(r.x + r.w / 2, r.y + 3) != rootcolour;
    })) << r.w
        << "x" << r.h;
    // Still no green anywhere on the screen.
    const Picture all = x.grab({0, 0, width, height});
    EXPECT_EQ(count(all, all.at, greenish), 0);
    if (!desktop().pointeronbutton) {
        // Its keyed corners, clear of the button, let presses through to the desktop.
        EXPECT_EQ(x.windowat(r.x + 1, r.y + 1), x.rootwindow());
        EXPECT_EQ(x.windowat(r.x + r.w - 2, r.y + r.h - 2), x.rootwindow());
    }
    EXPECT_NE(x.windowat(r.x + r.w / 2, r.y + 3), x.rootwindow());
    EXPECT_TRUE(game->process().running());
    // Qt finds the scale awareness it asks for set already and says nothing
    // (on Windows, by the program's manifest).
    EXPECT_EQ(game->err().find("DpiAwareness"), std::string::npos) << game->err();
}

INSTANTIATE_TEST_SUITE_P(OnBoth, Scaled, ::testing::ValuesIn(desktop().dpis), named<int>);

}  // namespace
