/*
 * Times start-ups of the Windows build and of ours in alternating order, then first presses under
 * Wine alone, with and without a save that has the talks told.
 */
#include "wine.h"

#include "startup.h"

#include <cstdlib>
#include <iostream>

WineFigures underwine(int rounds, const std::filesystem::path& ourinternal) {
    WineFigures w;
    if (const char* exe = std::getenv("CLICKERINOS_WINDOWS_GAME")) {
        Subject wine{"wine", {CLICKERINOS_WINE, exe}, ourinternal};
        Subject beside{"ours", {CLICKERINOS_BINARY}, ourinternal};
        for (int round = 0; round < rounds; ++round) {
            std::cerr << "wine round " << round + 1 << " of " << rounds << std::endl;
            // The Running returned is dropped at once, so no program is kept for the next start.
            for (Subject* s : round % 2 ? std::vector{&wine, &beside} : std::vector{&beside, &wine})
                start(*s);
        }
        // Copied before the first presses, since start() appends to startms and later start-ups
        // must stay out.
        w.winems = wine.startms;
        w.besidems = beside.startms;
        for (int round = 0; round < rounds; ++round) {
            std::cerr << "wine first presses, round " << round + 1 << " of " << rounds << std::endl;
            w.first.quiet.push_back(firstpress(wine, talkedsave));
            w.first.talking.push_back(firstpress(wine, nullptr));
        }
    }
    return w;
}
