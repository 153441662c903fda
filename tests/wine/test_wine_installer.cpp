// The installer for Windows players (packaging/windows/clickerinos.nsi), silent (/S), under Wine:
// what it puts where a player looks (the Start menu, Settings > Apps), the game played as the
// Start menu starts it, an update over a played game, and its removal, which keeps the save
// unless asked.
#include "harness/picture.h"
#include "harness/process.h"
#include "harness/waiting.h"
#include "harness/xsession.h"
#include "state/jsonform.h"
#include "support/testsave.h"
#include "wine/winegame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

namespace {

using namespace std::chrono_literals;

const std::string uninstallkey =
    R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Clickerinos)";

std::string firstline(const std::string& text) { return text.substr(0, text.find('\n')); }

// A variable of the prefix's environment, as the installer sees it.
std::string windowsvariable(const std::string& name) {
    return firstline(wine({"cmd", "/c", "echo", "%" + name + "%"}).out);
}

std::filesystem::path unixpath(const std::string& windows) {
    return firstline(wine({"winepath", "-u", windows}).out);
}

// The entry under Settings > Apps: its values by name, none when there is no entry.
std::map<std::string, std::string> uninstallentry() {
    std::map<std::string, std::string> values;
    std::istringstream lines(wine({"reg", "query", uninstallkey}).out);
    const std::regex value(R"(^\s+(\S+)\s+REG_(?:SZ|DWORD)\s+(.*)$)");
    std::smatch m;
    for (std::string l; std::getline(lines, l);)
        if (std::regex_match(l, m, value)) values[m[1]] = m[2];
    return values;
}

// Whether two files hold the same bytes (a program's would not do in a failure's message).
bool samefile(const std::filesystem::path& a, const std::filesystem::path& b) {
    return slurp(a) == slurp(b);
}

// What a shortcut (a .lnk file) gives its program besides the program: the folder it starts in,
// and its icon, from the counted strings after the header (76 bytes), the target's item list
// and its link information, each there when the header's flags say so.
struct Shortcut {
    std::string workingdir, icon;
    std::int32_t iconindex = -1;
};

std::optional<Shortcut> readshortcut(const std::string& b) {
    if (b.size() < 76 || dword(b, 0) != 76) return std::nullopt;
    const std::uint32_t flags = dword(b, 20);
    Shortcut s;
    s.iconindex = static_cast<std::int32_t>(dword(b, 56));
    std::size_t at = 76;
    if (flags & 0x1) at += 2 + word(b, at);    // HasLinkTargetIDList
    if (flags & 0x2) at += dword(b, at);       // HasLinkInfo
    if (!(flags & 0x80)) return std::nullopt;  // IsUnicode: so Windows writes them
    // Name, relative path, working folder, arguments, icon location, in that order.
    for (const std::uint32_t flag : {0x4u, 0x8u, 0x10u, 0x20u, 0x40u}) {
        if (!(flags & flag)) continue;
        const std::size_t n = word(b, at);
        at += 2;
        std::size_t p = at;
        const std::string text = utf16(b, p, std::min(b.size(), at + 2 * n));
        at += 2 * n;
        if (flag == 0x10) s.workingdir = text;
        if (flag == 0x40) s.icon = text;
    }
    return s;
}

std::int64_t clicks(const std::filesystem::path& save) {
    try {
        return readjson(slurp(save))["playerdata"]["clicks"].get<std::int64_t>();
    } catch (const std::exception&) {
        return -1;
    }
}

// What is in a folder, below it too, as paths relative to it.
std::set<std::string> contents(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (!e.is_directory()) names.insert(std::filesystem::relative(e.path(), folder).string());
    return names;
}

class WineInstaller : public ::testing::Test {
protected:
    void SetUp() override {
        folder = unixpath(windowsvariable("LOCALAPPDATA") + R"(\Programs\Clickerinos)");
        shortcut = unixpath(windowsvariable("APPDATA") +
                            R"(\Microsoft\Windows\Start Menu\Programs\Clickerinos.lnk)");
        // Wine's folder is StartUp: its name as Wine finds it.
        atlogin = unixpath(windowsvariable("APPDATA") +
                           R"(\Microsoft\Windows\Start Menu\Programs\Startup\Clickerinos.lnk)");
        ASSERT_FALSE(folder.empty());
        ASSERT_FALSE(shortcut.empty());
        ASSERT_TRUE(std::filesystem::is_directory(atlogin.parent_path())) << atlogin;
        clear();
    }
    void TearDown() override {
        endwine();
        clear();
    }
    // Nothing of another run of the installer in the prefix.
    void clear() {
        wine({"reg", "delete", uninstallkey, "/f"});
        std::filesystem::remove_all(folder);
        std::filesystem::remove(shortcut);
        std::filesystem::remove(atlogin);
        endwine();
    }
    std::optional<int> install() { return wine({CLICKERINOS_WINDOWS_INSTALLER, "/S"}).status; }
    // Removes the game as Settings > Apps does without asking: its quiet command, with more
    // arguments if any. The uninstaller goes on from a copy of itself and the first one returns
    // at once: done once every program of the prefix has ended.
    void uninstall(const std::vector<std::string>& more = {}) {
        const std::string quiet = uninstallentry()["QuietUninstallString"];
        std::smatch m;
        ASSERT_TRUE(std::regex_match(quiet, m, std::regex(R"re("([^"]+)" (.*))re"))) << quiet;
        std::vector<std::string> command{m[1], m[2]};
        command.insert(command.end(), more.begin(), more.end());
        ASSERT_EQ(wine(command).status, 0);
        Process done({CLICKERINOS_WINESERVER, "-w"}, wineenv(""));
        ASSERT_TRUE(done.wait(120s));
    }
    std::filesystem::path save() const { return folder / "_internal" / "internalorgans.json"; }

    std::filesystem::path folder, shortcut;
    std::filesystem::path atlogin;  // the game's "Start at login"
};

TEST_F(WineInstaller, InstallsPlaysUpdatesOverAPlayedGameAndRemovesItKeepingTheSave) {
    ASSERT_EQ(install(), 0);

    // Into the player's own programs folder, the same files as the zip, and the uninstaller.
    EXPECT_EQ(contents(folder),
              (std::set<std::string>{"clickerinos.exe", "uninstall.exe", "LICENSE.txt",
                                     "NOTICES.txt", "_internal/button.png", "_internal/reset.png",
                                     "_internal/internalorgans.json"}));
    EXPECT_TRUE(samefile(folder / "clickerinos.exe", CLICKERINOS_WINDOWS_GAME));
    EXPECT_EQ(slurp(save()), slurp(CLICKERINOS_SOURCE_DIR "/_internal/internalorgans.json"));

    // Settings > Apps lists it, with what it shows and the commands that remove it.
    const std::string windowsfolder = windowsvariable("LOCALAPPDATA") + R"(\Programs\Clickerinos)";
    const std::map<std::string, std::string> entry = uninstallentry();
    const std::map<std::string, std::string> expected{
        {"DisplayName", "Clickerinos"},
        {"DisplayVersion", CLICKERINOS_VERSION},
        {"Publisher", CLICKERINOS_DEVELOPER},
        {"DisplayIcon", windowsfolder + R"(\clickerinos.exe,0)"},
        {"InstallLocation", windowsfolder},
        {"UninstallString", "\"" + windowsfolder + R"(\uninstall.exe")"},
        {"QuietUninstallString", "\"" + windowsfolder + R"(\uninstall.exe" /S)"},
        {"NoModify", "0x1"},
        {"NoRepair", "0x1"},
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(entry.count(name) ? entry.at(name) : "", value) << name;
    EXPECT_TRUE(entry.count("EstimatedSize"));

    // The Start menu's shortcut wears the program's icon and starts it in its folder.
    ASSERT_TRUE(std::filesystem::exists(shortcut));
    const std::optional<Shortcut> link = readshortcut(slurp(shortcut));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->workingdir, windowsfolder);
    EXPECT_EQ(link->icon, windowsfolder + R"(\clickerinos.exe)");
    EXPECT_EQ(link->iconindex, 0);

    {
        SCOPED_TRACE("played as the Start menu starts it");
        // Wine's own menu entries start a shortcut this way: the shortcut's program, in the
        // folder it names, which must hold _internal\ for the game to start at all.
        // A fresh Wine, whose desktop is on this X server.
        endwine();
        XSession x(800, 600);
        Process start({CLICKERINOS_WINE, "start", "/unix", shortcut.string()},
                      wineenv(x.display()));
        const auto button = x.findwindow("button", 60s);
        ASSERT_TRUE(button);
        const Rect b = x.geometry(*button);
        ASSERT_TRUE(
            eventually([&] { return x.pixel(b.x + b.w / 2, b.y + b.h / 2) != rootcolour; }, 30s));
        x.click(b.x + b.w / 2, b.y + b.h / 2);
        EXPECT_TRUE(eventually([&] { return clicks(save()) == 1; }, 30s)) << slurp(save());
        endwine();
    }

    {
        SCOPED_TRACE("installed again over a played game");
        // A save further on, and a program and images as an older version left them.
        const std::string played = writejson(testsave({.clicks = 4242,
                                                       .cpc = 3,
                                                       .cps = 2,
                                                       .idlec = 1,
                                                       .time = 7,
                                                       .tutorial = 1,
                                                       .tutorialparttwo = 1}),
                                             "\r\n");
        spit(save(), played);
        spit(folder / "clickerinos.exe", "an older version");
        std::filesystem::remove(folder / "_internal" / "button.png");
        ASSERT_EQ(install(), 0);
        EXPECT_EQ(slurp(save()), played);
        EXPECT_TRUE(samefile(folder / "clickerinos.exe", CLICKERINOS_WINDOWS_GAME));
        EXPECT_TRUE(samefile(folder / "_internal" / "button.png",
                             CLICKERINOS_SOURCE_DIR "/_internal/button.png"));
        EXPECT_EQ(uninstallentry()["DisplayVersion"], CLICKERINOS_VERSION);

        SCOPED_TRACE("removed, the save kept");
        // What a game ended in the middle of a save leaves beside it goes with the game.
        spit(folder / "_internal" / "internalorgans.json.0123456789abcdef.tmp", "{\"clicks\": 4");
        // So does the shortcut that starts it at login, which the game made.
        spit(atlogin, "a shortcut");
        uninstall();
        EXPECT_TRUE(uninstallentry().empty());
        EXPECT_FALSE(std::filesystem::exists(shortcut));
        EXPECT_FALSE(std::filesystem::exists(atlogin));
        EXPECT_EQ(contents(folder), (std::set<std::string>{"_internal/internalorgans.json"}));
        EXPECT_EQ(slurp(save()), played);

        SCOPED_TRACE("installed again: the game goes on from the kept save");
        ASSERT_EQ(install(), 0);
        EXPECT_EQ(slurp(save()), played);
        EXPECT_TRUE(std::filesystem::exists(folder / "clickerinos.exe"));

        SCOPED_TRACE("removed with the save, asked on the command line");
        uninstall({"/REMOVESAVE"});
        EXPECT_TRUE(uninstallentry().empty());
        EXPECT_FALSE(std::filesystem::exists(folder));
    }
}

// Windows will not replace or remove a running program: the installer and the uninstaller say
// so (silent, they fail) and change nothing.
TEST_F(WineInstaller, ARunningGameIsNeitherReplacedNorRemoved) {
    ASSERT_EQ(install(), 0);
    spit(folder / "_internal" / "button.png", slurp(CLICKERINOS_SOURCE_DIR "/_internal/reset.png"));
    endwine();
    XSession x(800, 600);
    Process game({CLICKERINOS_WINE, (folder / "clickerinos.exe").string()}, wineenv(x.display()),
                 folder.string());
    ASSERT_TRUE(x.findwindow("button", 60s));

    EXPECT_EQ(install(), 2);  // NSIS's code for an install that its script ended
    // Stopped before it copied anything.
    EXPECT_TRUE(samefile(folder / "_internal" / "button.png",
                         CLICKERINOS_SOURCE_DIR "/_internal/reset.png"));

    // The uninstaller run in place (_?=), so that it is waited for and tells how it ended.
    const std::string windowsfolder = uninstallentry()["InstallLocation"];
    ASSERT_FALSE(windowsfolder.empty());
    EXPECT_EQ(wine({windowsfolder + R"(\uninstall.exe)", "/S", "_?=" + windowsfolder}).status, 2);
    EXPECT_TRUE(std::filesystem::exists(folder / "clickerinos.exe"));
    EXPECT_FALSE(uninstallentry().empty());
    EXPECT_TRUE(std::filesystem::exists(shortcut));
    EXPECT_TRUE(game.running());
}

}  // namespace
