#pragma once

#include "state/timers.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

// Single-shot timers on virtual time: due callbacks run in order of due time,
// then of arming, as a test advances the clock.
class VirtualTimers : public Timers {
public:
    void after(int ms, std::function<void()> fn) override {
        pending_.emplace(std::make_pair(now_ + ms, seq_++), std::move(fn));
    }

    // From any thread: runs at the start of the next advance().
    void post(std::function<void()> fn) override {
        const std::lock_guard<std::mutex> lock(postmutex_);
        posted_.push_back(std::move(fn));
    }

    // Moves time forward by ms, running what was posted and everything that
    // falls due on the way, including what those callbacks arm.
    void advance(std::int64_t ms) {
        std::vector<std::function<void()>> posted;
        {
            const std::lock_guard<std::mutex> lock(postmutex_);
            posted.swap(posted_);
        }
        for (auto& fn : posted) fn();
        const std::int64_t until = now_ + ms;
        while (!pending_.empty() && pending_.begin()->first.first <= until) {
            auto node = pending_.extract(pending_.begin());
            now_ = node.key().first;
            node.mapped()();
        }
        now_ = until;
    }

    std::int64_t now() const { return now_; }
    std::size_t pending() const { return pending_.size(); }

private:
    std::int64_t now_ = 0;
    std::uint64_t seq_ = 0;
    std::map<std::pair<std::int64_t, std::uint64_t>, std::function<void()>> pending_;
    std::mutex postmutex_;
    std::vector<std::function<void()>> posted_;
};

// A wall clock that a test sets by hand.
class FakeClock : public Clock {
public:
    explicit FakeClock(double t = 1'700'000'000.0) : t(t) {}
    double now() override { return t; }
    double t;
};
