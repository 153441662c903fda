#include "wine/winegame.h"

using namespace std::chrono_literals;

std::vector<std::string> wineenv(const std::string& display) {
    // No debug chatter, no offer to install Mono or Gecko, which the game
    // never needs, and no menu entries on this machine for the shortcuts that
    // the installer makes in the prefix.
    return {"DISPLAY=" + display, "WINEPREFIX=" CLICKERINOS_WINEPREFIX, "WINEDEBUG=-all",
            "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d"};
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

WineGame::WineGame(const XSession& session, const GameFolder& folder) : dir_(folder.dir.path()) {
    process_ = std::make_unique<Process>(
        std::vector<std::string>{CLICKERINOS_WINE, CLICKERINOS_WINDOWS_GAME},
        wineenv(session.display()), dir_.string(), (dir_ / "game").string());
}

WineGame::~WineGame() {
    process_.reset();
    endwine();
}

std::string WineGame::err() const { return slurp(dir_ / "game.err"); }
