#pragma once

// The Windows build of the game, played under Wine on an XSession. Wine's own
// processes (its server, the desktop) are started by the game's first start
// in the prefix and ended with the game, so that every test meets a fresh Wine
// on its own X server.

#include "e2e/xsession.h"

#include <filesystem>
#include <memory>
#include <string>

class WineGame {
public:
    WineGame(const XSession& session, const GameFolder& folder);
    ~WineGame();
    WineGame(const WineGame&) = delete;
    WineGame& operator=(const WineGame&) = delete;

    Process& process() { return *process_; }
    // What the game wrote to stderr, which Wine passes to the program even
    // though it has no console.
    std::string err() const;

private:
    std::filesystem::path dir_;
    std::unique_ptr<Process> process_;
};

// The environment every Wine program of the tests runs with.
std::vector<std::string> wineenv(const std::string& display);
