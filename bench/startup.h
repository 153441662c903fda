#pragma once

// The programs measured, each on an X server of its own, and their start-up:
// from exec to the centre of the button drawn on the screen.

#include "harness/picture.h"
#include "harness/process.h"
#include "harness/xsession.h"
#include "support/tempdir.h"

#include "figures.h"
#include "screen.h"

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The colour an image has at its centre, where its button is drawn on screen.
Rgb centrecolour(const std::filesystem::path& png);

// A game that has told its guide's talks already: presses then bring up
// nothing but their numbers.
const char* const talkedsave =
    "{\n \"playerdata\": {\n  \"clicks\": 0,\n  \"cpc\": 0,\n  \"cps\": 0,\n  \"idlec\": 0,\n"
    "  \"time\": 0\n },\n \"vuruze\": {\n  \"tutorial\": 1,\n  \"tutorialparttwo\": 2\n }\n}";

// How a program is ended in order. Ours takes SIGTERM as the end of the
// session. Tk has no handler for it, so the peer would die wherever it was,
// in the middle of a write perhaps; asked to close its main window, it
// destroys it, as its own Quit does, and its loop ends.
enum class Ending { terminate, closewindow };

// One of the programs measured, on its own X server.
struct Subject {
    Subject(std::string name, std::vector<std::string> argv, std::filesystem::path internal)
        : name(std::move(name)), argv(std::move(argv)), internal(std::move(internal)) {}

    std::string name;
    std::vector<std::string> argv;
    std::filesystem::path internal;  // the _internal/ it ships with
    // Runs argv, which keeps the process's id (strace -D): whatever is read
    // of the process is the program's.
    std::vector<std::string> wrapper;
    Ending ending = Ending::terminate;
    Rgb centre = centrecolour(internal / "button.png");
    XSession x{screenw, screenh};
    ScreenClient screen{x};
    std::vector<double> startms, rss, hwm, uss, cpu, writes;
};

struct Running {
    std::unique_ptr<TempDir> folder = std::make_unique<TempDir>();
    std::unique_ptr<Process> process;
    steady::time_point started;
    std::filesystem::path save() const { return *folder / "_internal" / "internalorgans.json"; }
    pid_t pid() const { return process->pid(); }
};

// Starts the subject in a fresh folder holding a copy of its _internal/ (and
// the save given, if any) and times it from exec to the centre of its button
// drawn on the screen.
Running start(Subject& s, const char* save = nullptr);
