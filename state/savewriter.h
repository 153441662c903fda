#pragma once

#include "state/savefile.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// How a state's bytes are put in the file, as far as Keep says: writesave(), or
// a test's stand-in. Returns what went wrong, or nothing.
using Replace = std::function<std::optional<std::string>(const std::filesystem::path&,
                                                         const std::string&, Keep)>;

// Writes the save on a thread of its own, so that play never waits for the
// disk. The game hands it each new state's bytes, already in the save's form,
// and goes on. It writes one state at a time, each whole (a fresh temporary
// file, flushed, renamed over the save); when several are waiting it writes
// only the newest, so the file never goes back to an older state, and kept as
// far as the furthest Keep of those it stands for.
//
// What the game must hear of (a first failure, and saving working again after
// failures) is kept as news for the game's thread to take.
class SaveWriter {
public:
    struct News {
        bool failed;        // a failure after writes that worked, or saving working again
        std::string error;  // what went wrong, when failed
    };

    // wake runs on the writer's thread whenever there is news; it must only
    // arrange for take() to be called on the game's thread.
    SaveWriter(std::filesystem::path path, Replace replace, std::function<void()> wake);
    // Writes what is waiting, then ends the thread.
    ~SaveWriter();
    SaveWriter(const SaveWriter&) = delete;
    SaveWriter& operator=(const SaveWriter&) = delete;

    // The newest state; any older one still waiting is dropped, and the newest
    // is kept as far as it was to be. Never waits for the disk.
    void put(std::string text, Keep keep = Keep::closed);
    // The same without waking the thread, and its write starts holdfor after
    // the thread is woken by release() (at once for wait() or the end; or
    // after a write under way): the caller finishes what the player waits
    // for, and the screen shows it, before the write competes with them for
    // the processor.
    void hold(std::string text, Keep keep);
    void release();
    static constexpr std::chrono::milliseconds holdfor{2};
    // Waits until every state put so far is written or has failed: what the
    // last write came to.
    std::optional<std::string> wait();
    // Whether every state put so far is written or has failed; never waits.
    bool idle();
    // The news since the last call, oldest first.
    std::vector<News> take();

    // Waits, in every writer still running, until what was put is written: for
    // a game that ends through exit(), which runs no destructor of main's.
    static void waitall();

private:
    void run();

    const std::filesystem::path path_;
    const Replace replace_;
    const std::function<void()> wake_;

    std::mutex mutex_;
    std::condition_variable work_;  // something to write, or time to stop
    std::condition_variable idle_;  // nothing waiting and nothing being written
    std::optional<std::string> waiting_;
    Keep keep_ = Keep::named;  // how far the waiting state is to be kept
    bool held_ = false;        // the state waiting was held, and nobody waits for it
    bool writing_ = false;
    bool stopping_ = false;
    bool failing_ = false;
    std::optional<std::string> last_;  // what the last write came to
    std::vector<News> news_;

    std::thread thread_;  // last: it starts once everything above is ready
};
