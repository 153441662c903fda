#pragma once

// One click and one save inside the game (clickcost.cpp), on a session's
// display: median and 99th percentile in us, by name (click, save, bare,
// window).

#include <filesystem>
#include <map>
#include <string>
#include <utility>

class XSession;

std::map<std::string, std::pair<double, double>> insidegame(const std::filesystem::path& here,
                                                            const XSession& x);
