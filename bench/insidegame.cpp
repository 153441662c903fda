/*
 * Runs clickcost in a game folder of its own on the given display, waits for it to end, and parses
 * its lines into a map.
 */
#include "insidegame.h"

#include "harness/gamerun.h"
#include "harness/process.h"
#include "harness/xsession.h"

#include <iostream>
#include <sstream>
#include <stdexcept>

using namespace std::chrono_literals;

std::map<std::string, std::pair<double, double>> insidegame(const std::filesystem::path& here,
                                                            const XSession& x) {
    std::map<std::string, std::pair<double, double>> cost;
    std::cerr << "clicks and saves" << std::endl;
    GameFolder folder;
    // The last argument is the stem of the output files, read below as cost.out and cost.err.
    Process p({(here / "clickcost").string()}, {"DISPLAY=" + x.display(), "QT_QPA_PLATFORM=xcb"},
              folder.dir.path().string(), (folder.dir / "cost").string());
    if (p.wait(120s) != 0)
        throw std::runtime_error("clickcost failed: " + slurp(folder.dir / "cost.err"));
    std::istringstream out(slurp(folder.dir / "cost.out"));
    // A line "save 310.5 900.0" becomes cost["save"] = {310.5, 900.0}.
    std::string name;
    double med, p99;
    while (out >> name >> med >> p99) cost[name] = {med, p99};
    return cost;
}
