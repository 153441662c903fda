#include "startup.h"

#include "harness/shell.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

using namespace std::chrono_literals;

// The colour an image has at its centre, where its button is drawn on screen.
Rgb centrecolour(const std::filesystem::path& png) {
    const std::string file = "'" + png.string() + "'";
    int w = 0, h = 0;
    std::istringstream(output("/usr/bin/identify -format '%w %h' " + file)) >> w >> h;
    const std::string out =
        output("/usr/bin/convert " + file + " -crop 1x1+" + std::to_string(w / 2) + "+" +
               std::to_string(h / 2) + " -depth 8 txt:-");
    Rgb c{-1, -1, -1};
    const auto at = out.find("\n0,0: (");
    if (at != std::string::npos)
        std::sscanf(out.c_str() + at, "\n0,0: (%d,%d,%d", &c.r, &c.g, &c.b);
    if (c.r < 0) throw std::runtime_error("cannot read the centre of " + png.string());
    return c;
}

// The process started under a wrapper is the program itself, and traced.
void traced(const Subject& s, const Running& r) {
    const std::string proc = "/proc/" + std::to_string(r.pid());
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink(proc + "/exe", ec);
    if (exe != std::filesystem::canonical(s.argv[0]))
        throw std::runtime_error(s.name + ": process " + std::to_string(r.pid()) + " runs " +
                                 exe.string() + ", not " + s.argv[0]);
    std::ifstream status(proc + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0 && std::atoi(line.c_str() + 10) > 0) return;
    throw std::runtime_error(s.name + ": process " + std::to_string(r.pid()) + " is not traced");
}

// Starts the subject in a fresh folder holding a copy of its _internal/ (and
// the save given, if any) and times it from exec to the centre of its button
// drawn on the screen.
Running start(Subject& s, const char* save) {
    Running r;
    std::filesystem::copy(s.internal, *r.folder / "_internal",
                          std::filesystem::copy_options::recursive);
    if (save) spit(r.save(), save);
    std::vector<std::string> argv = s.wrapper;
    argv.insert(argv.end(), s.argv.begin(), s.argv.end());
    r.started = steady::now();
    r.process = std::make_unique<Process>(
        argv, std::vector<std::string>{"DISPLAY=" + s.x.display(), "QT_QPA_PLATFORM=xcb"},
        r.folder->path().string(), (*r.folder / "run").string());
    const auto painted = s.screen.until(cx, cy, s.centre, 20s);
    if (!painted)
        throw std::runtime_error(s.name +
                                 ": the button never showed: " + slurp(*r.folder / "run.err"));
    s.startms.push_back(ms(*painted - r.started));
    if (!s.wrapper.empty()) traced(s, r);
    return r;
}
