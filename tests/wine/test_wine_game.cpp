// The Windows build of the game, played under Wine on Xvfb with openbox: what
// a Windows player sees and does that is Windows' own, and the program file a
// player downloads. (What is the same on every desktop: e2e/onboth.cpp, which
// runs here too.)
// Wine is not Windows: where it differs in a way a test cannot avoid, the
// test says so where it meets it.
#include "harness/desktop.h"
#include "harness/dialogs.h"
#include "harness/gamerun.h"
#include "harness/killtable.h"
#include "harness/picture.h"
#include "harness/presses.h"
#include "harness/process.h"
#include "harness/savecheck.h"
#include "harness/shell.h"
#include "harness/trayhost.h"
#include "harness/waiting.h"
#include "harness/windowwatch.h"
#include "harness/xsession.h"
#include "state/jsonform.h"
#include "wine/winegame.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

using namespace std::chrono_literals;

// Where the button is on an 800 x 600 screen.
constexpr int xpos = at800x600.xpos, ypos = at800x600.ypos, centre = buttonside / 2;

// A save whose first talk is over, unless tutorial is 0.
std::string save(std::int64_t clicks, std::int64_t cpc, int tutorial = 1) {
    return writejson(
        {{"playerdata", {{"clicks", clicks}, {"cpc", cpc}, {"cps", 0}, {"idlec", 0}, {"time", 0}}},
         {"vuruze", {{"tutorial", tutorial}, {"tutorialparttwo", 0}}}},
        "\r\n");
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
    XSession x{800, 600};
    GameFolder folder;
    std::unique_ptr<WineGame> game;
    std::string button;
};

// The session ends (Wine sends the end-of-session messages as Windows does,
// then ends what is left): the game ends in order, its save whole and with
// every press. (The slow-disk test on X11 holds a write back while the game
// is asked to end; here the disk is quick.)
TEST_F(WinePlay, TheEndOfTheSessionEndsTheGameWithEveryPressSaved) {
    start(0, 0);
    ASSERT_TRUE(pressquickly(x, button, xpos + centre, ypos + centre, 5));
    EXPECT_TRUE(eventually([&] { return folder.clicks() == 5; }, 60s)) << slurp(folder.save());
    Process ending({CLICKERINOS_WINE, "wineboot", "--end-session"}, wineenv(x.display()));
    EXPECT_TRUE(ending.wait(60s));
    EXPECT_TRUE(game->process().wait(60s)) << game->err();
    EXPECT_EQ(folder.clicks(), 5) << slurp(folder.save());
    EXPECT_EQ(game->err().find("cannot be written"), std::string::npos) << game->err();
}

// Quit while saves fail (the save's folder gone, as when a USB stick is pulled
// out): Windows shows nothing of stderr, so the player is told in a message
// box that the last changes are lost and where the save is, and the game ends
// with a failure; the save, its folder back, holds the last state saved.
TEST_F(WinePlay, AQuitWhoseLastSaveFailsSaysSoInAMessageBoxAndEndsWithAFailure) {
    start(0, 0);
    const int px = xpos + 150, py = ypos + 150;  // on the button: Wine knows the pointer there
    ASSERT_TRUE(pressquickly(x, button, px, py, 3));
    ASSERT_TRUE(eventually([&] { return folder.clicks() == 3; }, 60s)) << slurp(folder.save());
    const auto internal = folder.dir / "_internal", away = folder.dir / "_internal.away";
    std::filesystem::rename(internal, away);
    // Two changes more that no save can hold, and no number shows.
    x.run("xdotool click --repeat 2 --delay 50 1");
    quitbydialog(x, px, py);
    const auto box = x.findwindow("Clickerinos", 60s);
    ASSERT_TRUE(box) << game->err();
    x.run("xdotool windowactivate --sync " + *box + " key Return");
    const auto status = game->process().wait(60s);
    // Wine's server has been seen to end a program that had ended itself with SIGKILL.
    EXPECT_TRUE(status == 1 || status == 128 + SIGKILL)
        << (status ? "status " + std::to_string(*status) : "not ended") << "\n"
        << game->err();
    EXPECT_EQ(occurrences(game->err(), "the last changes could not be saved: "), 1) << game->err();
    EXPECT_NE(game->err().find("\\_internal\\internalorgans.json holds the game as it was"),
              std::string::npos)
        << game->err();
    std::filesystem::rename(away, internal);
    EXPECT_EQ(wholesave(folder.save()), 3);
}

// Explorer started anew (after a crash, or late at login) holds none of the
// icons of the one before, and tells every window that it has started: the
// game adds its icon again, and its menu works. (This test plays that
// Explorer's part with the Win32 calls it makes; Wine's own is not
// restarted.)
TEST_F(WinePlay, TheTrayIconComesBackWhenTheNotificationAreaStartsAnew) {
    const TrayHost tray(x);
    start(0, 0);
    ASSERT_TRUE(tray.icon(60s)) << game->err();
    ASSERT_EQ(wine({CLICKERINOS_NOTIFICATIONAREA, "forget"}, 60s).status, 0);
    ASSERT_TRUE(eventually([&] { return !tray.icon(0ms); }, 60s)) << "the icon taken out";
    ASSERT_EQ(wine({CLICKERINOS_NOTIFICATIONAREA, "started"}, 60s).status, 0);
    EXPECT_TRUE(tray.icon(60s)) << game->err();
    // "Hide the button", the first of three.
    ASSERT_TRUE(tray.pick(0, 3, 60s)) << game->err();
    EXPECT_TRUE(x.gone("button", 60s));
}

TEST_F(WinePlay, NoWindowOfTheGameHasATaskBarEntry) {
    start(0, 0, 0);
    // The number shows for a second: the game stands still while the test
    // looks at it.
    {
        WindowWatch watch(x);
        watch.stopat(game->process().pid(), shown("numbah"));
        x.click(xpos + centre, ypos + centre);  // the number, and the guide's first talk
        const auto numbah = watch.await(shown("numbah"), 60s);
        ASSERT_TRUE(numbah) << "the number of the press shown";
        ASSERT_TRUE(x.findwindow("numbah", 60s));
        EXPECT_FALSE(ontaskbar(x, numbah->window));
    }
    x.key("q");
    x.key("Tab");
    x.run("xdotool mousemove " + std::to_string(xpos + 150) + " " + std::to_string(ypos + 150));
    x.key("Escape");
    const std::vector<std::string> names{"button", "tip", "Shop", "Inventory", "Reset", "rwindimg"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const auto window = x.findwindow(name, 60s);
        ASSERT_TRUE(window);
        EXPECT_FALSE(ontaskbar(x, *window));
    }
    // Nor has any window that the window manager manages on this screen, where
    // only the game and Wine run. (But Wine's own tray: with no tray on the X
    // desktop, Wine shows the game's tray icon in a window of its own, where
    // Windows has its task bar's notification area: a window of Wine's
    // explorer.exe, titled "Wine System Tray" by Wine 8 and untitled by Wine 10.)
    const std::string clients = x.run("xprop -root _NET_CLIENT_LIST");
    const std::regex hex("0x[0-9a-f]+");
    for (auto at = std::sregex_iterator(clients.begin(), clients.end(), hex);
         at != std::sregex_iterator(); ++at) {
        const std::string window = std::to_string(std::stoul(at->str(), nullptr, 16));
        const std::string name = x.run("xprop -id " + window + " WM_NAME");
        if (x.run("xprop -id " + window + " WM_CLASS") ==
            "WM_CLASS(STRING) = \"explorer.exe\", \"explorer.exe\"\n")
            continue;
        EXPECT_FALSE(ontaskbar(x, window)) << name;
    }
}

// The program a player downloads: a GUI program (no console window opens with
// it), stripped, that needs no DLL but those every Windows has.
// Killed at random moments while clicks and ticks arrive (End task, a crash):
// a reader beside the game never finds the save missing, cut or unparseable,
// and no round takes the click count back. (Replaced with ReplaceFileW, the
// save was gone for a moment at every save: the old file moved aside, then the
// new one in.)
TEST(WineKill, AtAnyMomentTheSaveIsWholeAndTheCountNeverGoesBack) {
    GameFolder folder;
    spit(folder.save(), savewithincome(0, 3));
    XSession x(800, 600);
    killrounds(
        x, folder, [&] { return std::make_unique<WineGame>(x, folder); }, xpos + centre,
        ypos + centre);
}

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
