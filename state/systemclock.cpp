/*
 * Reads the system clock in whole microseconds and returns them as seconds.
 */
#include "state/timers.h"

#include <chrono>

double SystemClock::now() {
    using namespace std::chrono;
    const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return static_cast<double>(us) / 1e6;
}
