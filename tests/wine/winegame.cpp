#include "wine/winegame.h"
#include "harness/desktop.h"
#include "harness/gamerun.h"
#include "harness/process.h"
#include "harness/xsession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace std::chrono_literals;

std::vector<std::string> wineenv(const std::string& display) {
    // No debug chatter, no offer to install Mono or Gecko, which the game
    // never needs, and no menu entries on this machine for the shortcuts that
    // the installer makes in the prefix. File names in UTF-8, whatever this
    // machine's locale: in the C locale Wine makes no name beyond ASCII.
    return {"DISPLAY=" + display, "LC_ALL=C.UTF-8", "WINEPREFIX=" CLICKERINOS_WINEPREFIX,
            "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d"};
}

WineRun wine(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
    TempDir dir;
    std::vector<std::string> argv{CLICKERINOS_WINE};
    argv.insert(argv.end(), args.begin(), args.end());
    WineRun run;
    {
        Process process(argv, wineenv(""), dir.path().string(), (dir / "wine").string());
        run.status = process.wait(timeout);
    }
    for (const char c : slurp(dir / "wine.out"))
        if (c != '\r') run.out += c;
    return run;
}

void endwine() {
    // The server ends every program of the prefix that is still running.
    Process server({CLICKERINOS_WINESERVER, "-k"}, wineenv(""));
    server.wait(30s);
    Process gone({CLICKERINOS_WINESERVER, "-w"}, wineenv(""));
    gone.wait(30s);
}

WineGame::WineGame(const XSession& session, const GameFolder& folder, const std::string& winedebug)
    : dir_(folder.dir.path()) {
    std::vector<std::string> env = wineenv(session.display());
    for (std::string& e : env)
        if (e.rfind("WINEDEBUG=", 0) == 0) e = "WINEDEBUG=" + winedebug;
    process_ = std::make_unique<Process>(
        std::vector<std::string>{CLICKERINOS_WINE, CLICKERINOS_WINDOWS_GAME}, env, dir_.string(),
        (dir_ / "game").string());
}

WineGame::~WineGame() {
    process_.reset();
    endwine();
}

std::string WineGame::err() const { return slurp(dir_ / "game.err"); }

namespace {

// The desktop's scale as Windows keeps it, LogPixels in the user's registry,
// which Wine reads too: set for as long as the object lives, then 100% again.
class WineDpi {
public:
    explicit WineDpi(int dpi) { set(dpi); }
    ~WineDpi() { set(96); }
    WineDpi(const WineDpi&) = delete;
    WineDpi& operator=(const WineDpi&) = delete;

private:
    static void set(int dpi) {
        const WineRun reg = wine({"reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels",
                                  "/t", "REG_DWORD", "/d", std::to_string(dpi), "/f"},
                                 60s);
        EXPECT_EQ(reg.status, 0) << "LogPixels set to " << dpi;
        // Wine's server keeps the registry: the next program reads it anew.
        Process server({CLICKERINOS_WINESERVER, "-w"}, wineenv(""));
        server.wait(60s);
    }
};

}  // namespace

// The cases that apply to every desktop (e2e/onboth.cpp), played by the Windows build.
const Desktop& desktop() {
    static const Desktop wine{
        "Wine",
        "\r\n",
        60s,
        true,
        [](const XSession& x, const GameFolder& folder) -> std::unique_ptr<RunningGame> {
            return std::make_unique<WineGame>(x, folder);
        },
        [](const XSession&, int dpi) -> std::shared_ptr<void> {
            return std::make_shared<WineDpi>(dpi);
        },
        // 125%, 150% and 200%.
        {120, 144, 192},
        true,
        true,
        true,
        [](const GameFolder&) -> std::optional<LoginStart> {
            const WineRun read = ::wine({CLICKERINOS_STARTUPSHORTCUT}, 60s);
            std::istringstream lines(read.out);
            LoginStart start;
            if (read.status != 0 || !std::getline(lines, start.program) ||
                !std::getline(lines, start.folder))
                return std::nullopt;
            return start;
        },
        [](const GameFolder&) {
            // The game as Wine names it, on its drive of the whole file system.
            std::string game = "Z:" + std::string(CLICKERINOS_WINDOWS_GAME);
            std::replace(game.begin(), game.end(), '/', '\\');
            return LoginStart{game, game.substr(0, game.rfind('\\'))};
        }};
    return wine;
}

std::uint16_t word(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b.at(at)) |
                                      static_cast<unsigned char>(b.at(at + 1)) << 8);
}

std::uint32_t dword(const std::string& b, std::size_t at) {
    return word(b, at) | static_cast<std::uint32_t>(word(b, at + 2)) << 16;
}

std::string utf16(const std::string& b, std::size_t& at, std::size_t end) {
    std::string out;
    while (at + 1 < end) {
        std::uint32_t c = word(b, at);
        at += 2;
        if (c == 0) break;
        if (c >= 0xd800 && c < 0xdc00 && at + 1 < end) {
            c = 0x10000 + ((c - 0xd800) << 10) + (word(b, at) - 0xdc00);
            at += 2;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xc0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xe0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3f));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}
