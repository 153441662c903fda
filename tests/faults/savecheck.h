#pragma once

#include "state/jsonform.h"
#include "state/savefile.h"
#include "support/testsave.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

// How often text occurs in s.
inline int occurrences(const std::string& s, const std::string& text) {
    int n = 0;
    for (auto at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) ++n;
    return n;
}

// strace before the game, with options: it follows the game's threads, and
// lets go of any program the game starts (none should be: a session bus
// would be one), so that it ends when the game does.
inline std::vector<std::string> straced(const std::vector<std::string>& options) {
    std::vector<std::string> argv{"/usr/bin/strace", "-f", "-b", "execve", "-qq"};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}

// Whether strace can trace a program here: it traces through ptrace, which a
// container may refuse.
inline bool canstrace() {
    return std::system("/usr/bin/strace -f -qq -o /dev/null /bin/true >/dev/null 2>&1") == 0;
}
