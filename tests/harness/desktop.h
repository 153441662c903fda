#pragma once

// Where the cases that apply to every desktop run the game, and what differs
// between desktops.

#include "harness/gamerun.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class XSession;

// Whether a task bar would list the window: the window manager manages it (it
// is in _NET_CLIENT_LIST), it does not ask to be left out of task bars, and
// it is of a type that task bars list.
bool ontaskbar(const XSession& x, const std::string& window);

// How the game starts at login: the program and the folder it starts in.
struct LoginStart {
    std::string program, folder;
    bool operator==(const LoginStart&) const = default;
};

// Where the cases that apply to both run the game: on this machine's X server,
// or the Windows build under Wine on it. Each test program that runs them
// (tests/e2e/onboth.cpp) defines desktop().
struct Desktop {
    std::string name;  // X11 or Wine
    const char* eol;   // the save's line ending
    // How long the game may take to show a window or answer a key or a press
    // (Wine's first start in a test is slow, and Wine on a busy machine).
    std::chrono::milliseconds patience;
    // Whether each start of the game costs seconds (Wine's server and
    // desktop start with it), so that long tables of start-ups run only
    // their cases marked for every desktop.
    bool slowstarts;
    std::function<std::unique_ptr<RunningGame>(const XSession&, const GameFolder&)> start;
    // Sets the desktop's scale, as its players set it, to dpi (96 is 100%)
    // for the games started while the result lives.
    std::function<std::shared_ptr<void>(const XSession&, int dpi)> scale;
    std::vector<int> dpis;  // the scales the scaled cases try
    // Whether the game's windows keep out of the task bar (the Windows
    // build's do).
    bool notaskbar;
    // Whether the unix status of a game that ended may be SIGKILL's in place
    // of the exit code (Wine's server, on a busy machine, has been seen to end
    // the process so once the program itself had ended).
    bool killedatexit;
    // Whether the game knows where the pointer is only while it is on one of
    // the game's windows, so that a test puts it on the button before it opens
    // the quit dialog there (Wine learns where the pointer is from the events
    // of its own windows only; Windows itself always knows).
    bool pointeronbutton;
    // How the system starts a game played in folder at login, read back
    // (nothing when it does not); and how it should, once switched on.
    std::function<std::optional<LoginStart>(const GameFolder&)> atlogin;
    std::function<LoginStart(const GameFolder&)> startsas;
};
const Desktop& desktop();
