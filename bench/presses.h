#pragma once

// Presses on a subject's button, as a player makes them: spaced ones, and a
// burst with the memory before it and after; each timed to its number.

#include "harness/xclient.h"

#include "figures.h"
#include "memory.h"
#include "screen.h"
#include "startup.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

// The clicks in the save; -1 if it cannot be read.
std::int64_t savedclicks(const std::filesystem::path& save);
// Until the save holds count clicks, or nothing changed for two seconds.
std::int64_t settled(const std::filesystem::path& save, std::int64_t count);

// Presses on a subject's button, as a player makes them.
struct PressRun {
    Subject& s;
    Running r = start(s, talkedsave);
    XClient::Id button = 0;
    Presses spaced, burst;
    std::int64_t burstsaved = 0;  // clicks the burst added to the save
    double rssbefore = 0, rssafter = 0;
    double rssready = 0;  // VmRSS 3 s after start, ready for its first press

    // Started, its memory read 3 s on, and the pointer on its button.
    explicit PressRun(Subject& subject);

    void presses(int count, std::chrono::microseconds every, Presses& into) {
        add(into, s.screen.presses(button, count, every));
    }

    // 50 presses a second for ten seconds; memory before it and once its
    // numbers are gone.
    void runburst();
};

// Spaced presses on each, in six blocks of ten, one every 200 ms, taking turns.
void spacedpresses(std::vector<PressRun*> turns);
