#pragma once

#include <functional>

// Everything that happens later goes through here, so that tests can run the
// game on virtual time.
struct Timers {
    virtual ~Timers() = default;
    // Runs fn once, from the event loop, ms milliseconds from now (0: on the
    // loop's next pass). Nothing is ever cancelled.
    virtual void after(int ms, std::function<void()> fn) = 0;
    // Runs fn from the event loop, on its next pass. The one call here that
    // may come from another thread (the save's).
    virtual void post(std::function<void()> fn) = 0;
};

// The wall clock, as seconds since the POSIX epoch in whole microseconds.
struct Clock {
    virtual ~Clock() = default;
    virtual double now() = 0;
};

// The real wall clock.
struct SystemClock : Clock {
    double now() override;
};
