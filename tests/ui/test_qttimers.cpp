// The game's timers on Qt's event loop: each runs once when it falls due, and
// none once the main window that owns them, or the timers themselves, are gone;
// and what another thread posts to the loop.
#include "ui/qttimers.h"
#include "windowtesting.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

TEST(QtTimers, RunOnlyWhileTheirOwnerAndThemselvesLive) {
    struct Ends {
        std::unique_ptr<QWidget> owner = std::make_unique<QWidget>();
        std::optional<QtTimers> timers{owner.get()};
    };
    struct Case {
        const char* name;
        std::function<void(Ends&)> beforearming, afterarming;
        bool runs;
    } cases[] = {
        {"both live", {}, {}, true},
        {"the owner gone", {}, [](Ends& e) { e.owner.reset(); }, false},
        {"the timers gone", {}, [](Ends& e) { e.timers.reset(); }, false},
        {"armed once the owner is gone", [](Ends& e) { e.owner.reset(); }, {}, false},
    };
    for (const Case& c : cases) {
        for (const int ms : {0, 5}) {  // the next pass, and a real timer
            SCOPED_TRACE(testing::Message() << c.name << ", " << ms << " ms");
            Ends ends;
            int runs = 0;
            if (c.beforearming) c.beforearming(ends);
            ends.timers->after(ms, [&runs] { ++runs; });
            if (c.afterarming) c.afterarming(ends);
            runloopuntil(50);
            EXPECT_EQ(runs, c.runs ? 1 : 0);
        }
    }
}

TEST(QtTimers, ATimerThatEndsTheOwnerTakesTheOnesDueWithIt) {
    // As "Quit" does: the main window goes while other timers are due in the
    // same pass of the loop, or later.
    auto owner = std::make_unique<QWidget>();
    QtTimers timers(owner.get());
    std::vector<int> ran;
    timers.after(1, [&] {
        ran.push_back(1);
        owner.reset();
    });
    timers.after(1, [&] { ran.push_back(2); });
    timers.after(20, [&] { ran.push_back(3); });
    runloopuntil(50);
    EXPECT_EQ(ran, std::vector<int>{1});
}

// The save's thread posts what the game must hear: it runs on the loop's
// thread, even once the main window is gone, and never once the timers are.
TEST(QtTimers, PostsFromAnotherThreadRunOnTheLoopsThreadWhileTheTimersLive) {
    for (const bool timerslive : {true, false}) {
        SCOPED_TRACE(timerslive ? "the timers live" : "the timers gone");
        auto owner = std::make_unique<QWidget>();
        std::optional<QtTimers> timers{owner.get()};
        std::vector<std::thread::id> ran;
        std::thread poster(
            [&] { timers->post([&] { ran.push_back(std::this_thread::get_id()); }); });
        poster.join();
        owner.reset();
        if (!timerslive) timers.reset();
        runloopuntil(50);
        if (timerslive)
            EXPECT_EQ(ran, std::vector<std::thread::id>{std::this_thread::get_id()});
        else
            EXPECT_TRUE(ran.empty());
    }
}

}  // namespace
