#pragma once

// What the tests ask of the save the game left: whole, and its count; and a
// reader that reads it back to back while the game plays.

#include "state/jsonform.h"
#include "state/savefile.h"
#include "support/testsave.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

// A save the fault tests start from: income every tick, so that the ticks
// alone raise the count and save it.
inline std::string savewithincome(std::int64_t clicks, std::int64_t cps) {
    return writejson(testsave({.clicks = clicks, .cps = cps}), texteol);
}

// The save as the game would load it: whole, with all seven members. Its click
// count, or -1 after a failed expectation.
inline std::int64_t wholesave(const std::filesystem::path& path) {
    nlohmann::ordered_json doc;
    try {
        doc = readsave(path);
    } catch (const SaveError& e) {
        ADD_FAILURE() << e.what();
        return -1;
    }
    for (const char* member : {"clicks", "cpc", "cps", "idlec", "time"})
        EXPECT_TRUE(doc["playerdata"].contains(member)) << member;
    for (const char* member : {"tutorial", "tutorialparttwo"})
        EXPECT_TRUE(doc["vuruze"].contains(member)) << member;
    return doc["playerdata"]["clicks"].is_number_integer()
               ? doc["playerdata"]["clicks"].get<std::int64_t>()
               : -1;
}

// Reads the save back to back on a thread of its own while it lives, as a
// backup or a sync client beside the game would: every read must find a
// whole save under the save's name, at every moment.
class SaveReader {
public:
    explicit SaveReader(std::filesystem::path path)
        : path_(std::move(path)), thread_([this] { read(); }) {}
    ~SaveReader() { stop(); }
    SaveReader(const SaveReader&) = delete;
    SaveReader& operator=(const SaveReader&) = delete;

    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Once stopped: how many reads there were, how many found no whole save,
    // and what the first of those found.
    long reads = 0, bad = 0;
    std::string first;

private:
    void read() {
        // Paced, so as not to take a processor from the game: thousands of
        // reads a second still meet every save.
        for (; !stop_; std::this_thread::sleep_for(std::chrono::microseconds(200))) {
            ++reads;
            try {
                if (readsave(path_).is_object()) continue;
                throw SaveError("not a JSON object");
            } catch (const SaveError& e) {
                if (bad++ == 0) first = e.what();
            }
        }
    }
    std::filesystem::path path_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
