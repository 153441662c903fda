/*
 * Polls a condition about every 20 ms until it holds or its time is up.
 */
#include "harness/waiting.h"

#include <thread>

bool eventually(const std::function<bool()>& check, std::chrono::milliseconds timeout) {
    using namespace std::chrono_literals;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Checked before the clock, so that a timeout of 0 still checks once.
        if (check()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(20ms);
    }
}
