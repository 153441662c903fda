// The Windows build of the game, played under Wine on Xvfb with openbox: what
// a Windows player sees and does, and the program file a player downloads.
// Wine is not Windows: where it differs in a way a test cannot avoid, the
// test says so where it meets it.
#include "state/jsonform.h"
#include "wine/winegame.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

using namespace std::chrono_literals;

// On an 800 x 600 screen the 196 x 196 button sits at (302, 202); a floating
// number's corner is drawn around (385, 285); the shop and the inventory open
// at (250, 260).
constexpr int xpos = 302, ypos = 202, centre = 98, nxpos = 385, nypos = 285, sxpos = 250,
              sypos = 260;

// A save whose first talk is over, unless tutorial is 0.
std::string save(std::int64_t clicks, std::int64_t cpc, int tutorial = 1) {
    return writejson(
        {{"playerdata", {{"clicks", clicks}, {"cpc", cpc}, {"cps", 0}, {"idlec", 0}, {"time", 0}}},
         {"vuruze", {{"tutorial", tutorial}, {"tutorialparttwo", 0}}}},
        "\r\n");
}

std::int64_t clicks(const GameFolder& folder) {
    const auto doc = readjson(slurp(folder.save()));
    return doc["playerdata"]["clicks"].get<std::int64_t>();
}

// Whether a task bar would list the window: the window manager manages it (it
// is in _NET_CLIENT_LIST), it does not ask to be left out of task bars, and
// it is of a type that task bars list.
bool ontaskbar(const XSession& x, const std::string& window) {
    const std::string clients = x.run("xprop -root _NET_CLIENT_LIST");
    std::ostringstream hex;
    hex << "0x" << std::hex << std::stoul(window);
    if (!std::regex_search(clients, std::regex(hex.str() + "\\b"))) return false;
    const std::string props = x.run("xprop -id " + window + " _NET_WM_STATE _NET_WM_WINDOW_TYPE");
    if (props.find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos) return false;
    return props.find("_NET_WM_WINDOW_TYPE_NORMAL") != std::string::npos ||
           props.find("_NET_WM_WINDOW_TYPE_DIALOG") != std::string::npos ||
           props.find("_NET_WM_WINDOW_TYPE(ATOM)") == std::string::npos;
}

class WinePlay : public ::testing::Test {
protected:
    // Starts the game on a save of its own and waits for the button to be drawn.
    void start(std::int64_t clicks, std::int64_t cpc, int tutorial = 1) {
        spit(folder.save(), save(clicks, cpc, tutorial));
        game = std::make_unique<WineGame>(x, folder);
        const auto found = x.findwindow("button", 60s);  // Wine's first start is slow
        ASSERT_TRUE(found) << game->err();
        button = *found;
        ASSERT_TRUE(
            eventually([&] { return x.pixel(xpos + centre, ypos + centre) != rootcolour; }, 30s));
    }
    bool focused() const { return x.run("xdotool getwindowfocus") == button + "\n"; }

    XSession x{800, 600};
    GameFolder folder;
    std::unique_ptr<WineGame> game;
    std::string button;
};

struct Screen {
    int w, h, x, y;  // the screen, and where a 196 x 196 button's corner belongs
};

class WinePlacement : public ::testing::TestWithParam<Screen> {};

TEST_P(WinePlacement, TheButtonIsCentredOnlyItsDrawnPixelsShowAndTakeClicksAndItHasTheKeys) {
    const Screen s = GetParam();
    GameFolder folder;
    XSession x(s.w, s.h);
    WineGame game(x, folder);
    const auto window = x.findwindow("button", 60s);
    ASSERT_TRUE(window) << game.err();
    EXPECT_TRUE(eventually([&] {
        const Rect r = x.geometry(*window);
        return r.x == s.x && r.y == s.y && r.w == 196 && r.h == 196;
    }));
    const int cx = s.x + 98, cy = s.y + 98;
    EXPECT_TRUE(eventually([&] { return x.pixel(cx, cy) != rootcolour; }, 30s));
    EXPECT_NE(x.windowat(cx, cy), x.rootwindow());
    // A key-green corner shows the root and passes the press to it.
    EXPECT_EQ(x.windowat(s.x + 2, s.y + 2), x.rootwindow());
    EXPECT_TRUE(eventually([&] { return x.pixel(s.x + 2, s.y + 2) == rootcolour; }, 3s));
    // The button holds the keys from the start, as on Windows, without a click.
    EXPECT_TRUE(eventually([&] { return x.run("xdotool getwindowfocus") == *window + "\n"; }));
    EXPECT_FALSE(ontaskbar(x, *window));
    EXPECT_TRUE(game.process().running());
}

INSTANTIATE_TEST_SUITE_P(Screens, WinePlacement,
                         ::testing::Values(Screen{800, 600, 302, 202}, Screen{799, 599, 301, 201}),
                         [](const auto& info) {
                             return std::to_string(info.param.w) + "x" +
                                    std::to_string(info.param.h);
                         });

TEST_F(WinePlay, PressesOnTheDrawingCountOnceShowTheTotalAndReplaceTheWholeSaveInCrLf) {
    // A save much longer than the one the game writes, held by a second name
    // too: a save replaced whole leaves the old file's bytes to that name.
    const std::string padded = save(5, 2) + std::string(4000, ' ');
    spit(folder.save(), padded);
    const auto old = folder.dir / "old.json";
    std::filesystem::create_hard_link(folder.save(), old);
    game = std::make_unique<WineGame>(x, folder);
    const auto found = x.findwindow("button", 60s);
    ASSERT_TRUE(found) << game->err();
    ASSERT_TRUE(
        eventually([&] { return x.pixel(xpos + centre, ypos + centre) != rootcolour; }, 30s));
    // A press on a keyed corner goes to the root, not to the game...
    x.click(xpos + 2, ypos + 2);
    // ...and each one on the drawing earns 1 + 2, once.
    x.click(xpos + centre, ypos + centre);
    EXPECT_TRUE(eventually([&] { return clicks(folder) == 8; })) << slurp(folder.save());
    const auto numbah = x.findwindow("numbah");
    ASSERT_TRUE(numbah);
    const Rect r = x.geometry(*numbah);
    EXPECT_LE(std::abs(r.x - nxpos), 240);
    EXPECT_LE(std::abs(r.y - nypos), 160);
    EXPECT_FALSE(ontaskbar(x, *numbah));
    EXPECT_TRUE(x.gone("numbah", 5s));
    x.click(xpos + centre + 30, ypos + centre + 30);
    EXPECT_TRUE(eventually([&] { return clicks(folder) == 11; })) << slurp(folder.save());
    EXPECT_TRUE(x.gone("numbah", 5s));
    EXPECT_EQ(clicks(folder), 11);

    // Windows' line ending throughout, and nothing but the one document the
    // game wrote: the old file was replaced, not written over.
    const std::string text = slurp(folder.save());
    EXPECT_EQ(writejson(readjson(text), "\r\n"), text);
    EXPECT_NE(text.find("\r\n"), std::string::npos);
    EXPECT_EQ(std::regex_search(text, std::regex("[^\r]\n")), false) << text;
    EXPECT_EQ(slurp(old), padded);
    EXPECT_TRUE(game->process().running());
}

TEST_F(WinePlay, KeysToggleTheirWindowsAtTheirPlacesAndQuitEndsTheGame) {
    start(0, 0);
    // No click first: the button has had the keys since it showed.
    x.key("q");
    const auto shop = x.findwindow("Shop");
    ASSERT_TRUE(shop);
    EXPECT_TRUE(x.cornerat(*shop, sxpos, sypos));
    x.key("Tab");
    const auto inventory = x.findwindow("Inventory");
    ASSERT_TRUE(inventory);
    EXPECT_TRUE(x.cornerat(*inventory, sxpos, sypos));
    // Opening them took no keys from the button: they close by the same keys.
    EXPECT_TRUE(focused());
    x.key("q");
    EXPECT_TRUE(x.gone("Shop", 5s));
    x.key("Tab");
    EXPECT_TRUE(x.gone("Inventory", 5s));

    // Wine learns where the pointer is only from the events of its own
    // windows, so the game would read the pointer where it last crossed one of
    // them: put it on the button (on Windows the system always knows).
    constexpr int px = xpos + 150, py = ypos + 150;
    x.run("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py));
    x.key("Escape");
    auto dialog = x.findwindow("Reset");
    const auto backdrop = x.findwindow("rwindimg");
    ASSERT_TRUE(dialog && backdrop);
    EXPECT_TRUE(eventually([&] {
        const Rect d = x.geometry(*dialog), b = x.geometry(*backdrop);
        return d.x == px - 90 && d.y == py - 25 && b.x == px - 100 && b.y == py - 35;
    }));
    EXPECT_TRUE(focused());
    x.key("Escape");
    EXPECT_TRUE(x.gone("Reset", 5s));
    EXPECT_TRUE(x.gone("rwindimg", 5s));

    x.key("Escape");
    dialog = x.findwindow("Reset");
    ASSERT_TRUE(dialog);
    Rect d{};
    ASSERT_TRUE(eventually([&] {
        d = x.geometry(*dialog);
        return d.x == px - 90 && d.y == py - 25;
    }));
    // "Quit" is the left one of the two buttons along the dialog's bottom.
    x.click(d.x + d.w / 4, d.y + d.h - 12);
    EXPECT_EQ(game->process().wait(30s), 0) << game->err();
    EXPECT_EQ(x.run("xdotool search --onlyvisible --name '^(button|Shop|Inventory|tip)$'"), "");
}

// The session ends (Wine sends the end-of-session messages as Windows does,
// then ends what is left): the game ends in order, its save whole and with
// every press. (The slow-disk test on X11 holds a write back while the game
// is asked to end; here the disk is quick.)
TEST_F(WinePlay, TheEndOfTheSessionEndsTheGameWithEveryPressSaved) {
    start(0, 0);
    x.run("xdotool mousemove " + std::to_string(xpos + centre) + " " +
          std::to_string(ypos + centre) + " click --repeat 5 --delay 50 1");
    EXPECT_TRUE(eventually([&] { return clicks(folder) == 5; })) << slurp(folder.save());
    Process ending({CLICKERINOS_WINE, "wineboot", "--end-session"}, wineenv(x.display()));
    EXPECT_TRUE(ending.wait(60s));
    EXPECT_TRUE(game->process().wait(60s)) << game->err();
    EXPECT_EQ(clicks(folder), 5) << slurp(folder.save());
    EXPECT_EQ(game->err().find("cannot be written"), std::string::npos) << game->err();
}

TEST_F(WinePlay, NoWindowOfTheGameHasATaskBarEntry) {
    start(0, 0, 0);
    x.click(xpos + centre, ypos + centre);  // the number, and the guide's first talk
    ASSERT_TRUE(x.findwindow("numbah"));
    x.key("q");
    x.key("Tab");
    x.run("xdotool mousemove " + std::to_string(xpos + 150) + " " + std::to_string(ypos + 150));
    x.key("Escape");
    const std::vector<std::string> names{"button",    "numbah", "tip",     "Shop",
                                         "Inventory", "Reset",  "rwindimg"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const auto window = x.findwindow(name);
        ASSERT_TRUE(window);
        EXPECT_FALSE(ontaskbar(x, *window));
    }
    // Nor has any window that the window manager manages on this screen, where
    // only the game and Wine run.
    const std::string clients = x.run("xprop -root _NET_CLIENT_LIST");
    const std::regex hex("0x[0-9a-f]+");
    for (auto at = std::sregex_iterator(clients.begin(), clients.end(), hex);
         at != std::sregex_iterator(); ++at) {
        const std::string window = std::to_string(std::stoul(at->str(), nullptr, 16));
        EXPECT_FALSE(ontaskbar(x, window)) << x.run("xprop -id " + window + " WM_NAME");
    }
}

TEST(WineStartUp, FailuresShowTheirMessageBoxAndLeaveTheSaveAsItWas) {
    struct Case {
        const char* name;
        std::function<void(const GameFolder&)> breakit;
        const char* says;
    } cases[] = {
        {"malformed save",
         [](const GameFolder& f) { spit(f.save(), "{\r\n \"playerdata\": {,\r\n}"); },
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
    };
    XSession x(800, 600);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameFolder folder;
        c.breakit(folder);
        const std::string before = slurp(folder.save());
        WineGame game(x, folder);
        const auto box = x.findwindow("Clickerinos", 60s);
        ASSERT_TRUE(box) << game.err();
        // The box says what stderr says; only stderr can be read back here.
        x.run("xdotool windowactivate --sync " + *box + " key Return");
        EXPECT_EQ(game.process().wait(30s), 1);
        EXPECT_NE(game.err().find("clickerinos: "), std::string::npos) << game.err();
        EXPECT_NE(game.err().find(c.says), std::string::npos) << game.err();
        EXPECT_EQ(slurp(folder.save()), before);
    }
}

// The desktop's scale as Windows keeps it, LogPixels in the user's registry,
// which Wine reads too: set for the length of a test, then 100% again.
class WineDpi {
public:
    explicit WineDpi(int dpi) { set(dpi); }
    ~WineDpi() { set(96); }
    WineDpi(const WineDpi&) = delete;
    WineDpi& operator=(const WineDpi&) = delete;

private:
    static void set(int dpi) {
        Process reg({CLICKERINOS_WINE, "reg", "add", "HKCU\\Control Panel\\Desktop", "/v",
                     "LogPixels", "/t", "REG_DWORD", "/d", std::to_string(dpi), "/f"},
                    wineenv(""));
        EXPECT_EQ(reg.wait(60s), 0);
        // Wine's server keeps the registry: the next program reads it anew.
        Process server({CLICKERINOS_WINESERVER, "-w"}, wineenv(""));
        server.wait(60s);
    }
};

class WineScaled : public ::testing::TestWithParam<int> {};

TEST_P(WineScaled, NoKeyColourShowsAndKeyedCornersLetPressesThrough) {
    const int dpi = GetParam();
    const double scale = dpi / 96.0;
    constexpr int width = 1280, height = 1024;
    WineDpi scaled(dpi);
    XSession x(width, height);
    GameFolder folder;
    spit(folder.save(), save(0, 0));
    WineGame game(x, folder);
    const auto button = x.findwindow("button", 60s);
    ASSERT_TRUE(button) << game.err();
    // As large as the scale makes it, in the middle of the screen.
    const int side = static_cast<int>(std::lround(196 * scale));
    Rect b{};
    ASSERT_TRUE(eventually([&] {
        b = x.geometry(*button);
        return b.w == side && b.h == side;
    })) << b.w
        << "x" << b.h;
    EXPECT_LE(std::abs(b.x + b.w / 2 - width / 2), 2) << b.x;
    EXPECT_LE(std::abs(b.y + b.h / 2 - height / 2), 2) << b.y;
    ASSERT_TRUE(
        eventually([&] { return x.pixel(b.x + b.w / 2, b.y + b.h / 2) != rootcolour; }, 30s));

    // Around and on the button: the drawing and the desktop, and no green;
    // all of the drawing shows, as large as the scale makes it.
    const ScaledDrawing d =
        scaleddrawing(x, b, folder.dir / "_internal" / "button.png", scale, width, height);
    EXPECT_EQ(d.green, 0);
    EXPECT_NEAR(d.shown, d.drawn, 0.03 * d.drawn);

    // A press on a keyed corner is the desktop's; one on the drawing, the game's.
    EXPECT_EQ(x.windowat(b.x + 1, b.y + 1), x.rootwindow());
    EXPECT_EQ(x.windowat(b.x + b.w - 2, b.y + b.h - 2), x.rootwindow());
    x.click(b.x + 1, b.y + 1);
    x.click(b.x + b.w / 2, b.y + b.h / 2);
    EXPECT_TRUE(eventually([&] { return clicks(folder) == 1; })) << slurp(folder.save());

    // The quit dialog and its backdrop, opened where the pointer is (on the
    // button: Wine learns where the pointer is from its own windows' events
    // only): still no green on the screen.
    ASSERT_TRUE(x.gone("numbah", 10s));
    x.run("xdotool mousemove " + std::to_string(b.x + b.w / 2) + " " +
          std::to_string(b.y + b.h * 3 / 4));
    x.key("Escape");
    const auto backdrop = x.findwindow("rwindimg");
    ASSERT_TRUE(backdrop && x.findwindow("Reset"));
    Rect r{};
    ASSERT_TRUE(eventually([&] {
        r = x.geometry(*backdrop);
        return r.w == std::lround(260 * scale) && r.h == std::lround(100 * scale) &&
               x.pixel(r.x + r.w / 2, r.y + 3) != rootcolour;
    })) << r.w
        << "x" << r.h;
    const Picture all = x.grab({0, 0, width, height});
    EXPECT_EQ(count(all, all.at, greenish), 0);
    EXPECT_TRUE(game.process().running());
    // The manifest's awareness is the one Qt asks for: Qt finds it set and says nothing.
    EXPECT_EQ(game.err().find("DpiAwareness"), std::string::npos) << game.err();
}

// 125%, 150% and 200%.
INSTANTIATE_TEST_SUITE_P(LogPixels, WineScaled, ::testing::Values(120, 144, 192));

// The program a player downloads: a GUI program (no console window opens with
// it), stripped, that needs no DLL but those every Windows has.
TEST(WindowsProgram, IsAStrippedGuiProgramThatNeedsNoDllBesideIt) {
    const std::string dump =
        output(std::string(CLICKERINOS_OBJDUMP) + " -p -t '" + CLICKERINOS_WINDOWS_GAME + "' 2>&1");
    ASSERT_NE(dump.find("file format pei-x86-64"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(Windows GUI)"), std::string::npos);
    // objdump -t finds no symbol table in a stripped program.
    EXPECT_NE(dump.find("SYMBOL TABLE:\nno symbols"), std::string::npos);
    // Names as the system's own DLLs carry them, in lower case: a program's
    // import table spells them as the import libraries it was linked with do.
    const std::set<std::string> system{"advapi32.dll",
                                       "api-ms-win-core-synch-l1-2-0.dll",
                                       "api-ms-win-core-winrt-l1-1-0.dll",
                                       "api-ms-win-core-winrt-string-l1-1-0.dll",
                                       "authz.dll",
                                       "bcrypt.dll",
                                       "comdlg32.dll",
                                       "crypt32.dll",
                                       "d2d1.dll",
                                       "d3d11.dll",
                                       "d3d9.dll",
                                       "dwmapi.dll",
                                       "dwrite.dll",
                                       "dxgi.dll",
                                       "gdi32.dll",
                                       "imm32.dll",
                                       "kernel32.dll",
                                       "mpr.dll",
                                       "msvcrt.dll",
                                       "netapi32.dll",
                                       "ole32.dll",
                                       "oleaut32.dll",
                                       "setupapi.dll",
                                       "shcore.dll",
                                       "shell32.dll",
                                       "shlwapi.dll",
                                       "user32.dll",
                                       "userenv.dll",
                                       "uxtheme.dll",
                                       "version.dll",
                                       "winmm.dll",
                                       "ws2_32.dll",
                                       "wtsapi32.dll"};
    std::istringstream lines(dump);
    int dlls = 0;
    for (std::string l; std::getline(lines, l);) {
        const auto at = l.find("DLL Name: ");
        if (at == std::string::npos) continue;
        ++dlls;
        std::string name = l.substr(at + 10);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(system.count(name)) << l;
    }
    EXPECT_GT(dlls, 0);
}

// The program's version information, as Explorer reads it for Properties,
// Details: the strings of its first table and the numbers of its fixed part.
struct VersionInfo {
    std::map<std::string, std::string> strings;
    std::uint32_t signature = 0, filems = 0, filels = 0, productms = 0, productls = 0;
};

// One block of a VS_VERSIONINFO resource and the blocks in it: each a length,
// the length of its value, its type (1: text), its key, and, each on a 32-bit
// boundary, its value and its children.
void versionblock(const std::string& b, std::size_t at, const std::string& parent,
                  VersionInfo& info) {
    const std::size_t end = std::min(b.size(), at + word(b, at));
    const std::size_t valuelength = word(b, at + 2);
    const bool text = word(b, at + 4) == 1;
    std::size_t p = at + 6;
    const std::string key = utf16(b, p, end);
    p = (p + 3) & ~std::size_t{3};
    if (key == "VS_VERSION_INFO" && valuelength >= 52) {
        info.signature = dword(b, p);
        info.filems = dword(b, p + 8);
        info.filels = dword(b, p + 12);
        info.productms = dword(b, p + 16);
        info.productls = dword(b, p + 20);
    }
    if (parent == "StringTable" && text) {
        std::size_t v = p;
        info.strings[key] = utf16(b, v, end);
    }
    p += text ? valuelength * 2 : valuelength;
    p = (p + 3) & ~std::size_t{3};
    const std::string inner = parent == "StringFileInfo" ? "StringTable" : key;
    while (p + 6 <= end) {
        const std::size_t length = word(b, p);
        if (length == 0) break;
        versionblock(b, p, inner, info);
        p = (p + length + 3) & ~std::size_t{3};
    }
}

std::string wrestool(const std::string& args) {
    return output(std::string(CLICKERINOS_WRESTOOL) + " " + args + " '" + CLICKERINOS_WINDOWS_GAME +
                  "' 2>&1");
}

// What Explorer, the task bar and Alt+Tab show of the program, and what it
// tells Windows: the icon, drawn from the button image as the Debian package's
// menu icons are, in the sizes Windows asks for; the version information; and
// the manifest.
TEST(WindowsProgram, CarriesItsIconVersionInformationAndManifest) {
    const std::string list = wrestool("-l");
    // The first icon group is the one Explorer shows.
    EXPECT_NE(list.find("--type=14 --name=1 "), std::string::npos) << list;

    TempDir dir;
    output(std::string(CLICKERINOS_WRESTOOL) + " -x -t14 -n1 -o '" +
           (dir / "program.ico").string() + "' '" + CLICKERINOS_WINDOWS_GAME + "'");
    const std::string icons =
        output(std::string(CLICKERINOS_ICOTOOL) + " -l '" + (dir / "program.ico").string() + "'");
    std::set<int> sizes;
    const std::regex entry("--width=(\\d+) --height=(\\d+) --bit-depth=(\\d+)");
    for (auto at = std::sregex_iterator(icons.begin(), icons.end(), entry);
         at != std::sregex_iterator(); ++at) {
        EXPECT_EQ((*at)[1], (*at)[2]);
        EXPECT_EQ((*at)[3], "32") << at->str();  // with an alpha channel
        sizes.insert(std::stoi((*at)[1]));
    }
    EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 256})) << icons;
    output(std::string(CLICKERINOS_ICOTOOL) + " -x -o '" + dir.path().string() + "' '" +
           (dir / "program.ico").string() + "'");
    for (const int size : sizes) {
        SCOPED_TRACE(size);
        const QString side = QString::number(size);
        const QImage menu =
            QImage(QStringLiteral(CLICKERINOS_ICONS "/%1x%1/apps/clickerinos.png").arg(side))
                .convertToFormat(QImage::Format_ARGB32);
        const auto found = std::find_if(
            std::filesystem::directory_iterator(dir.path()), {}, [&](const auto& file) {
                return file.path().filename().string().ends_with("_" + std::to_string(size) + "x" +
                                                                 std::to_string(size) + "x32.png");
            });
        ASSERT_NE(found, std::filesystem::directory_iterator());
        const QImage icon = QImage(QString::fromStdString(found->path().string()))
                                .convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(menu.isNull());
        EXPECT_EQ(icon, menu);
    }

    const std::string version = wrestool("-x -t16 --raw");
    ASSERT_GT(version.size(), 92u) << list;
    VersionInfo info;
    versionblock(version, 0, "", info);
    EXPECT_EQ(info.signature, 0xfeef04bdu);
    int major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(CLICKERINOS_VERSION, "%d.%d.%d", &major, &minor, &patch), 3);
    const std::uint32_t ms = static_cast<std::uint32_t>(major << 16 | minor);
    const std::uint32_t ls = static_cast<std::uint32_t>(patch << 16);
    EXPECT_EQ(info.filems, ms);
    EXPECT_EQ(info.filels, ls);
    EXPECT_EQ(info.productms, ms);
    EXPECT_EQ(info.productls, ls);
    const std::map<std::string, std::string> strings{
        {"ProductName", "Clickerinos"},
        {"FileDescription", "Clickerinos"},
        {"FileVersion", CLICKERINOS_VERSION},
        {"ProductVersion", CLICKERINOS_VERSION},
        {"CompanyName", CLICKERINOS_DEVELOPER},
        {"OriginalFilename", "clickerinos.exe"},
        {"InternalName", "clickerinos"},
        {"LegalCopyright", "Copyright \u00a9 " CLICKERINOS_RELEASE_YEAR " " CLICKERINOS_DEVELOPER
                           ". License: " CLICKERINOS_LICENSE "."}};
    for (const auto& [key, value] : strings) EXPECT_EQ(info.strings[key], value) << key;
    EXPECT_NE(info.strings["Comments"].find(CLICKERINOS_LICENSE), std::string::npos);

    // A manifest that is not well-formed XML keeps a program from starting.
    spit(dir / "manifest.xml", wrestool("-x -t24 -n1 --raw"));
    const auto xpath = [&](const std::string& path) {
        std::string found = output(std::string(CLICKERINOS_XMLLINT) + " --xpath \"" + path +
                                   "\" '" + (dir / "manifest.xml").string() + "' 2>&1");
        if (!found.empty() && found.back() == '\n') found.pop_back();
        return found;
    };
    EXPECT_EQ(output(std::string(CLICKERINOS_XMLLINT) + " --noout '" +
                     (dir / "manifest.xml").string() + "' 2>&1"),
              "");
    const auto setting = [&](const std::string& name) {
        return xpath("string(//*[local-name()='" + name + "'])");
    };
    // Per-monitor v2, where there is one, as Qt sets it.
    EXPECT_EQ(setting("dpiAwareness"), "PerMonitorV2, PerMonitor");
    EXPECT_EQ(setting("dpiAware"), "true/pm");
    EXPECT_EQ(xpath("string(//*[local-name()='requestedExecutionLevel']/@level)"), "asInvoker");
    // Windows 7, 8, 8.1, and 10 and 11.
    for (const char* os :
         {"35138b9a-5d96-4fbd-8e2d-a2440225f93a", "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",
          "1f676c76-80e1-4239-95bb-83d0f6d0da78", "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"})
        EXPECT_EQ(xpath(std::string("count(//*[local-name()='supportedOS'][@Id='{") + os + "}'])"),
                  "1")
            << os;
}

}  // namespace
