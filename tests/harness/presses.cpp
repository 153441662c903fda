#include "harness/presses.h"

#include "harness/waiting.h"
#include "harness/windowwatch.h"
#include "harness/xsession.h"

#include <algorithm>
#include <chrono>

::testing::AssertionResult pressquickly(const XSession& x, const std::string& button, int px,
                                        int py, int times) {
    using namespace std::chrono_literals;
    // Each round begins with no number on the screen, so its first press
    // shows one.
    if (!x.gone("numbah", 30s)) return ::testing::AssertionFailure() << "a number stays";
    WindowWatch watch(x);
    const std::string at = std::to_string(px) + " " + std::to_string(py);
    x.run("xdotool mousemove " + at + " click --repeat " + std::to_string(times) + " --delay 50 1");
    for (long counted = 0;;) {
        const auto numbers = [&] {
            const auto seen = watch.events();
            return std::count_if(seen.begin(), seen.end(), shown("numbah"));
        };
        if (!eventually([&] { return numbers() > counted; }, 30s))
            return ::testing::AssertionFailure()
                   << "a press at " << at << " with no number on the screen not counted ("
                   << counted << " of " << times << ")";
        // Every press of the round handled: the game has answered a ping sent
        // after them (Wine answers before its program has seen them all, but
        // then their numbers come up before the first has gone).
        if (!watch.caughtup(button) || !x.gone("numbah", 30s))
            return ::testing::AssertionFailure() << "the game is stuck";
        counted = numbers();
        if (counted >= times)
            return counted == times ? ::testing::AssertionSuccess()
                                    : ::testing::AssertionFailure()
                                          << counted << " numbers for " << times << " presses";
        x.click(px, py);
    }
}
