// The save's own thread: play hands states over and goes on, the newest state
// waiting is the one written, one write at a time, and every end waits for it.
#include "state/game.h"
#include "state/jsonform.h"
#include "state/savewriter.h"
#include "support/tempdir.h"
#include "support/testsave.h"
#include "support/virtualtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A disk whose writes the test can hold back: each write, once held, waits
// until the disk is let go. A wait that lasts ten seconds is a fault of the
// code under test (it waited for the disk itself), told by timedout.
class HeldDisk {
public:
    Replace replace() {
        return [this](const std::filesystem::path& path, const std::string& text, Keep keep) {
            return write(path, text, keep);
        };
    }
    void hold() {
        const std::lock_guard<std::mutex> lock(mutex_);
        holding_ = true;
    }
    void letgo() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            holding_ = false;
        }
        changed_.notify_all();
    }
    // Waits until a write is held: false if none came.
    bool held() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 10s, [this] { return inside_ > 0 && holding_; });
    }
    // What was written, in order, and how far each was to be kept; the most
    // writes ever in flight at once.
    std::vector<std::string> written() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return written_;
    }
    std::vector<Keep> kept() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return kept_;
    }
    int mostatonce = 0;
    bool timedout = false;
    // Whether the next writes fail.
    std::atomic<bool> failing = false;

private:
    std::optional<std::string> write(const std::filesystem::path& path, const std::string& text,
                                     Keep keep) {
        std::unique_lock<std::mutex> lock(mutex_);
        mostatonce = std::max(mostatonce, ++inside_);
        changed_.notify_all();
        if (!changed_.wait_for(lock, 10s, [this] { return !holding_; })) timedout = true;
        --inside_;
        if (failing) return "the disk said no";
        written_.push_back(text);
        kept_.push_back(keep);
        lock.unlock();
        return writesave(path, text, keep);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    int inside_ = 0;
    std::vector<std::string> written_;
    std::vector<Keep> kept_;
};

TEST(SaveWriter, PutNeverWaitsForTheDiskAndOnlyTheNewestWaitingIsWritten) {
    TempDir dir;
    HeldDisk disk;
    {
        SaveWriter writer(dir / "save.json", disk.replace(), {});
        disk.hold();
        writer.put("1");
        ASSERT_TRUE(disk.held());
        // The first write is held: these return at once, and replace each
        // other; the one written is kept as far as any it stands for.
        writer.put("2", Keep::flushed);
        writer.put("3", Keep::named);
        writer.put("4", Keep::named);
        disk.letgo();
        EXPECT_FALSE(writer.wait());
        EXPECT_EQ(disk.written(), (std::vector<std::string>{"1", "4"}));
        EXPECT_EQ(disk.kept(), (std::vector<Keep>{Keep::closed, Keep::flushed}));
        writer.put("4", Keep::named);
        EXPECT_FALSE(writer.wait());
        EXPECT_EQ(disk.kept().back(), Keep::named);  // nothing waited beside it
        EXPECT_EQ(slurp(dir / "save.json"), "4");

        // Going: what is waiting is written before the thread ends.
        disk.hold();
        writer.put("5");
        ASSERT_TRUE(disk.held());
        writer.put("6");
        disk.letgo();
    }
    EXPECT_EQ(disk.written(), (std::vector<std::string>{"1", "4", "4", "5", "6"}));
    EXPECT_EQ(slurp(dir / "save.json"), "6");
    EXPECT_EQ(disk.mostatonce, 1);
    EXPECT_FALSE(disk.timedout);
}

TEST(SaveWriter, NewsComesOnceForARunOfFailuresAndOnceWhenSavingWorksAgain) {
    TempDir dir;
    HeldDisk disk;
    std::atomic<int> wakes = 0;
    SaveWriter writer(dir / "save.json", disk.replace(), [&] { ++wakes; });
    struct Step {
        bool fails;
        int news;  // after this write
    } steps[] = {{false, 0}, {true, 1}, {true, 0}, {true, 0}, {false, 1}, {false, 0}, {true, 1}};
    for (const Step& step : steps) {
        disk.failing = step.fails;
        writer.put("x");
        const auto outcome = writer.wait();
        EXPECT_EQ(outcome.has_value(), step.fails);
        const auto news = writer.take();
        ASSERT_EQ(news.size(), static_cast<std::size_t>(step.news));
        if (step.news) {
            EXPECT_EQ(news[0].failed, step.fails);
            EXPECT_EQ(news[0].error, step.fails ? "the disk said no" : "");
        }
    }
    EXPECT_EQ(wakes, 3);
}

// A state held is not written until the thread is woken for it: by
// release(), by a wait, or by the writer's end. Each of them writes it.
TEST(SaveWriter, AHeldStateIsWrittenOnceReleasedWaitedForOrAtTheEnd) {
    TempDir dir;
    HeldDisk disk;
    {
        SaveWriter writer(dir / "save.json", disk.replace(), {});
        disk.hold();
        writer.hold("1", Keep::flushed);
        writer.release();
        ASSERT_TRUE(disk.held());
        disk.letgo();
        EXPECT_FALSE(writer.wait());
        writer.hold("2", Keep::named);
        EXPECT_FALSE(writer.wait());
        EXPECT_EQ(slurp(dir / "save.json"), "2");
        writer.hold("3", Keep::closed);
    }
    EXPECT_EQ(disk.written(), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(disk.kept(), (std::vector<Keep>{Keep::flushed, Keep::named, Keep::closed}));
    EXPECT_EQ(slurp(dir / "save.json"), "3");
    EXPECT_FALSE(disk.timedout);
}

// exit() runs no destructor of main's: the writers still running are waited
// for by the hook that exit() runs.
TEST(SaveWriter, WaitAllWaitsForEveryRunningWriter) {
    TempDir dir;
    HeldDisk disk;
    SaveWriter writer(dir / "save.json", disk.replace(), {});
    disk.hold();
    writer.put("1");
    ASSERT_TRUE(disk.held());
    writer.put("2");
    std::size_t seen = 0;
    std::thread exiting([&] {
        SaveWriter::waitall();
        seen = disk.written().size();
    });
    disk.letgo();
    exiting.join();
    EXPECT_EQ(seen, 2u);
}

using json = nlohmann::ordered_json;

// A game whose disk the test holds back, playing once its start-up's save is
// down.
class HeldGame : public ::testing::Test {
protected:
    void SetUp() override {
        startup();
        game.session().play();
        game.session().settle();
    }
    // The start-up until play.
    void startup() {
        std::filesystem::create_directories(path.parent_path());
        spit(path, writejson(testsave(), "\n"));
        game.report = [this](const std::string& line) {
            // Told on the game's thread, never the save's.
            EXPECT_EQ(std::this_thread::get_id(), gamethread);
            reports.push_back(line);
        };
        game.loaddata();
        game.clickerspersec();
        game.idleclickgive();
    }
    std::int64_t ondisk() {
        return readjson(slurp(path))["playerdata"]["clicks"].get<std::int64_t>();
    }

    TempDir dir;
    std::filesystem::path path = dir / "_internal" / "internalorgans.json";
    VirtualTimers timers;
    FakeClock clock;
    HeldDisk disk;
    Game game{path, timers, clock, disk.replace()};
    std::vector<std::string> reports;
    const std::thread::id gamethread = std::this_thread::get_id();
};

TEST_F(HeldGame, ABurstWhileAFlushIsHeldIsAnsweredCoalescedAndSavedWhole) {
    disk.hold();
    game.clickgain();
    timers.advance(0);  // the loop's pass is over: the click's write starts
    ASSERT_TRUE(disk.held());
    // Answered while the first click's write is held back.
    for (int i = 2; i <= 50; ++i) {
        game.clickgain();
        EXPECT_EQ(game.clickerinos(), i);
    }
    EXPECT_EQ(game.data()["playerdata"]["clicks"], 50);
    // Ending while that write is in flight: settle lands the newest state.
    disk.letgo();
    game.session().settle();
    EXPECT_EQ(ondisk(), 50);
    // Start-up's save, the held click's and the newest: nothing in between.
    EXPECT_EQ(disk.written().size(), 3u);
    EXPECT_FALSE(disk.timedout);
}

TEST_F(HeldGame, AFailingWriteIsToldOnceOnTheGamesThreadAndTheFileKeepsItsState) {
    game.clickgain();
    game.session().settle();
    const std::string before = slurp(path);
    disk.failing = true;
    for (int i = 0; i < 3; ++i) {
        game.clickgain();
        timers.advance(1100);
    }
    game.session().settle();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "the disk said no (the game goes on and saves everything once it can)");
    EXPECT_EQ(slurp(path), before);
    EXPECT_EQ(game.clickerinos(), 4);

    disk.failing = false;
    timers.advance(1100);
    game.session().settle();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1], pathname(path) + ": saving works again");
    EXPECT_EQ(ondisk(), 4);
}

// The start-up's save held back by the disk: play answers at once, and its
// states wait for that save, to be written after it once it is down. When it
// fails instead, the start-up has failed: said once, as that and not as play
// going on, and nothing after it is written.
class HeldStartUp : public HeldGame, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override { startup(); }
};

TEST_P(HeldStartUp, PlayAnswersWhileItIsHeldAndAFailureLeavesTheFileAsItWas) {
    const bool fails = GetParam();
    const std::string before = slurp(path);
    int failed = 0;
    game.session().startfailed = [&] {
        EXPECT_EQ(std::this_thread::get_id(), gamethread);
        ++failed;
    };
    disk.hold();
    game.session().play();
    ASSERT_TRUE(disk.held());
    for (int i = 1; i <= 3; ++i) game.clickgain();
    timers.advance(1100);  // an income tick's save too
    EXPECT_EQ(game.clickerinos(), 3);
    EXPECT_FALSE(game.session().written());

    disk.failing = fails;
    disk.letgo();
    // As the game's loop hears of it: posted from the save's thread, which
    // is done within ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!game.session().written() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        timers.advance(0);
    }
    ASSERT_TRUE(game.session().written());
    timers.advance(0);
    EXPECT_TRUE(reports.empty()) << reports.front();
    if (!fails) {
        EXPECT_EQ(failed, 0);
        EXPECT_FALSE(game.session().startfailure());
        // The start-up's save, then the newest state that waited for it.
        ASSERT_EQ(disk.written().size(), 2u);
        EXPECT_EQ(ondisk(), 3);
        return;
    }
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(game.session().startfailure(), "the disk said no");
    disk.failing = false;
    game.clickgain();
    timers.advance(2200);
    game.session().ending();
    EXPECT_TRUE(game.session().written());
    EXPECT_TRUE(disk.written().empty());
    EXPECT_EQ(slurp(path), before);
    EXPECT_TRUE(reports.empty()) << reports.front();
}

INSTANTIATE_TEST_SUITE_P(HeldGame, HeldStartUp, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Fails" : "Lands"; });

// The game's end: a last write that fails is told once, as changes lost and
// never as play going on, and the file keeps the last state saved; one that
// works after earlier failures is the end of them, with nothing to tell.
TEST_F(HeldGame, AFailedLastWriteIsToldAsLostAndOneThatWorksEndsQuietly) {
    game.clickgain();
    game.session().settle();
    const std::string before = slurp(path);
    disk.failing = true;
    game.clickgain();
    const std::optional<std::string> lost = game.session().finish();
    ASSERT_TRUE(lost);
    EXPECT_EQ(*lost, "the disk said no");
    EXPECT_EQ(game.session().finish(), lost);  // asked again (the loop's end after the session's)
    ASSERT_EQ(reports.size(), 1u) << reports.back();
    const std::string where = std::filesystem::absolute(path).make_preferred().string();
    EXPECT_EQ(reports[0], "the disk said no (the last changes could not be saved: " + where +
                              " holds the game as it was last saved)");
    EXPECT_EQ(slurp(path), before);

    reports.clear();
    disk.failing = false;
    game.clickgain();
    EXPECT_FALSE(game.session().finish());
    EXPECT_TRUE(reports.empty()) << reports.front();
    EXPECT_EQ(ondisk(), 3);
}

// Ending while the disk holds a write back: the game hears at once whether it
// is done, never waiting; a failure that comes meanwhile is not told as play
// going on; and a write given up on is told as lost, once.
TEST_F(HeldGame, EndingWithAWriteHeldBackAsksWithoutWaitingAndToldAsLostWhenGivenUp) {
    disk.hold();
    game.clickgain();
    game.session().ending();
    ASSERT_TRUE(disk.held());
    EXPECT_FALSE(game.session().written());
    disk.failing = true;
    disk.letgo();
    game.session().settle();
    EXPECT_TRUE(game.session().written());
    timers.advance(0);  // the save's news, posted to the game's thread
    EXPECT_TRUE(reports.empty()) << reports.front();

    game.session().abandon("the disk was too slow");
    game.session().abandon("asked again");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind("the disk was too slow (the last changes could not be saved: ", 0),
              0u)
        << reports[0];
}

}  // namespace
