#include "wine/winegame.h"

using namespace std::chrono_literals;

std::vector<std::string> wineenv(const std::string& display) {
    // No debug chatter, and no offer to install Mono or Gecko, which the
    // game never needs.
    return {"DISPLAY=" + display, "WINEPREFIX=" CLICKERINOS_WINEPREFIX, "WINEDEBUG=-all",
            "WINEDLLOVERRIDES=mscoree,mshtml="};
}

WineGame::WineGame(const XSession& session, const GameFolder& folder) : dir_(folder.dir.path()) {
    process_ = std::make_unique<Process>(
        std::vector<std::string>{CLICKERINOS_WINE, CLICKERINOS_WINDOWS_GAME},
        wineenv(session.display()), dir_.string(), (dir_ / "game").string());
}

WineGame::~WineGame() {
    process_.reset();
    // The server ends every program of the prefix that is still running.
    Process server({CLICKERINOS_WINESERVER, "-k"}, wineenv(""));
    server.wait(30s);
    Process gone({CLICKERINOS_WINESERVER, "-w"}, wineenv(""));
    gone.wait(30s);
}

std::string WineGame::err() const { return slurp(dir_ / "game.err"); }
