#pragma once

// The programs on a slow disk: strace holds every flush on its way out, and
// presses are timed as on an ordinary disk; then each program is ended in
// order and its save read back.

#include "harness/xclient.h"

#include "screen.h"
#include "startup.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A slow disk: every fsync and fdatasync held 20 ms on its way out, by
// strace's fault injection; with a seccomp filter where strace can set one,
// so that no other system call stops in strace.
constexpr int flushdelayms = 20;

// What the flush probe (benchrun --flushprobe) saw.
struct FlushProbe {
    std::string seccomp;  // /proc/self/status: 2 when a seccomp filter is on
    double fsyncms = NAN, fdatasyncms = NAN;
    double callus = NAN;  // a system call that strace is not asked about
};

// Run under the wrapper (benchrun --flushprobe): flushes a file in folder and
// prints what they took.
int flushprobe(const std::filesystem::path& folder);

struct SlowDisk {
    std::vector<std::string> wrapper;
    bool seccomp = false;
    FlushProbe plain, slow;
};

// The wrapper that slows flushes, tried on the probe first: with a seccomp
// filter if strace sets one here, without it if not, and the delay seen to
// take effect.
SlowDisk slowdisk(const std::filesystem::path& self);

// Presses on a subject that flushes slowly: spaced ones as before, then a
// burst, and at once the program's ordered end, its last saves perhaps still
// under way; then what the save on disk holds.
struct SlowRun {
    Subject& s;
    Running r = start(s, talkedsave);
    XClient::Id button = 0;
    int shown = 0;  // the root's children on the screen before any press
    Presses spaced, burst;
    std::optional<int> status;  // how the program ended; nothing: it did not
    std::int64_t saved = -1;    // clicks in the save after the end

    // Started on a save with no clicks, its first save written and the pointer
    // on its button.
    explicit SlowRun(Subject& subject);

    // The save started with no clicks, and a press on the button adds one.
    int pressed() const { return spaced.reached + burst.reached; }

    // 20 presses a second for two seconds once the spaced presses' numbers
    // are gone, then the end.
    void burstandend();

    // How the program was ended, and how it ended.
    std::string end() const;
    // The clicks saved, of those pressed.
    std::string savedtext() const;
};

// Spaced presses on both, in six blocks of ten, one every 200 ms, taking turns
// to go first; then a burst on each and its end.
void slowpresses(SlowRun& ours, SlowRun& peer);
