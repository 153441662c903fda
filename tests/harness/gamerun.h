#pragma once

// The game as the tests run it: in a folder of its own, on a session's X
// server, its output kept.

#include "harness/process.h"
#include "support/tempdir.h"
#include "ui/anchors.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class XSession;

// The side of the shipped button image, and where the game puts its windows
// with it on the 800 x 600 screen most tests use: the button at (302, 202).
inline constexpr int buttonside = 196;
inline constexpr Anchors at800x600 = anchorsfor(800, 600, buttonside, buttonside);

// A folder to run the game in, holding a copy of the shipped _internal/.
struct GameFolder {
    GameFolder();
    std::filesystem::path save() const { return dir / "_internal" / "internalorgans.json"; }
    // The count of clicks in the save; -1 if it cannot be read as one.
    std::int64_t clicks() const;
    TempDir dir;
};

// A game a test started: on this X server (GameRun), or the Windows build
// under Wine on it (WineGame).
class RunningGame {
public:
    virtual ~RunningGame() = default;
    virtual Process& process() = 0;
    // What the game wrote to stderr.
    virtual std::string err() const = 0;
};

// The game, started in folder on session's display; its stdout and stderr go
// to files in the folder. With a wrapper, the game is the last argument of
// that command (strace, say), and the process is the wrapper's.
class GameRun : public RunningGame {
public:
    // env: variables of the game's own (NAME=value), over the test's.
    GameRun(const XSession& session, const GameFolder& folder,
            const std::function<void()>& inchild = {}, const std::vector<std::string>& wrapper = {},
            const std::vector<std::string>& env = {});
    Process& process() override { return *process_; }
    std::string out() const;
    std::string err() const override;

private:
    std::filesystem::path dir_;
    std::unique_ptr<Process> process_;
};

// How often text occurs in s.
inline int occurrences(const std::string& s, const std::string& text) {
    int n = 0;
    for (auto at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) ++n;
    return n;
}
