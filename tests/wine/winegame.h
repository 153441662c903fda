#pragma once

// The Windows build of the game, played under Wine on an XSession. Wine's own
// processes (its server, the desktop) are started by the game's first start
// in the prefix and ended with the game, so that every test meets a fresh Wine
// on its own X server.

#include "harness/gamerun.h"
#include "harness/process.h"
#include "harness/xsession.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class WineGame : public RunningGame {
public:
    // winedebug is Wine's WINEDEBUG for the game (its record goes to err()).
    WineGame(const XSession& session, const GameFolder& folder,
             const std::string& winedebug = "-all");
    ~WineGame() override;
    WineGame(const WineGame&) = delete;
    WineGame& operator=(const WineGame&) = delete;

    Process& process() override { return *process_; }
    // What the game wrote to stderr, which Wine passes to the program even
    // though it has no console.
    std::string err() const override;

private:
    std::filesystem::path dir_;
    std::unique_ptr<Process> process_;
};

// The environment every Wine program of the tests runs with.
std::vector<std::string> wineenv(const std::string& display);

// A program of the prefix's (reg, cmd, an installer...) run without a display,
// once it has ended or timeout has passed: its exit status (nothing if it is
// still running), and what it printed on stdout, with Unix line ends.
struct WineRun {
    std::optional<int> status;
    std::string out;
};
WineRun wine(const std::vector<std::string>& args,
             std::chrono::milliseconds timeout = std::chrono::seconds(120));

// Ends every program of the prefix and its Wine server, and waits for them.
void endwine();

// Windows' binary formats, as the tests read them back: numbers, little-endian,
// at a place in b (which must hold them)...
std::uint16_t word(const std::string& b, std::size_t at);
std::uint32_t dword(const std::string& b, std::size_t at);
// ...and UTF-16 text from at up to a 0 or end, as UTF-8; at is left past it.
std::string utf16(const std::string& b, std::size_t& at, std::size_t end);
