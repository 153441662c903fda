#pragma once

#include "state/savefile.h"
#include "state/savesession.h"
#include "state/timers.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// Where the game keeps everything it remembers, relative to the working folder.
inline const char* const savepath = "_internal/internalorgans.json";

// One of the upgrades the shop sells.
struct Offer {
    const char* label;   // the shop's text for it
    const char* member;  // its level in "playerdata"
    std::int64_t base;   // the price at level L is base + base * L
};

// The shop's offers, in shop order.
inline constexpr std::array<Offer, 3> offers{{
    {"+1 Clicks Per Click", "cpc", 200},
    {"+1 Clicks Per Second", "cps", 1000},
    {"+1 Idle Clicks", "idlec", 10000},
}};

struct Purchase {
    bool bought;
    std::int64_t price;  // what the offer's button shows afterwards
};

// x rounded to the nearest whole number, halves to the even neighbour; nothing
// when that is no 64-bit integer (NaN, infinite or too large).
std::optional<std::int64_t> roundhalfeven(double x);

// The player's values while the game runs, the save document they mirror, and
// the rules that change them. Every change is saved at once, through the
// game's SaveSession, which keeps the save's life apart from the rules.
class Game {
public:
    // replace puts each state in the file, on the save's own thread:
    // writesave() unless a test gives its own.
    Game(std::filesystem::path path, Timers& timers, Clock& clock, Replace replace = {});

    // Where failures during play are told: one line each, stderr by default.
    std::function<void(const std::string&)> report;

    // Called once each rule has changed the working values or the document:
    // the one way a window hears of a change. Nothing by default.
    std::function<void()> changed;

    // The working values, which mirror the document's "playerdata" as the
    // rules leave them, and the save document.
    std::int64_t clickerinos() const { return clickerinos_; }
    std::int64_t cpcs() const { return cpcs_; }
    std::int64_t cpss() const { return cpss_; }
    std::int64_t idlecs() const { return idlecs_; }
    double times() const { return times_; }
    const nlohmann::ordered_json& data() const { return data_; }

    // Reads the save into data and the working values. A missing file starts a
    // new game; anything else wrong throws SaveError and changes nothing. The
    // first call takes the save for the run (claimsave): SaveInUse when another
    // copy of the game has it.
    void loaddata();
    // The save's life: the start-up's save handed over, and the ends.
    SaveSession& session() { return session_; }

    void clickgain();       // one click: 1 + cpcs more, saved and read back
    void clickerspersec();  // one tick of the per-second income; re-arms itself
    void timekeeper();      // one time stamp; re-arms itself
    void idleclickgive();   // the award for the time away; then starts timekeeper

    std::int64_t level(std::size_t offer) const;
    std::int64_t price(std::size_t offer) const;
    Purchase buy(std::size_t offer);

    // The guide's progress: one of its flags in the save's "vuruze"; nothing
    // when the save holds no whole number there.
    std::optional<std::int64_t> progress(const char* flag) const;
    // Sets a flag that progress() found, and saves it as a player's change.
    void setprogress(const char* flag, std::int64_t value);

private:
    // Takes the click count and clicks-per-click level back from the state
    // the last save handed over, which is what the file will hold.
    void readem();
    void tellchanged() {
        if (changed) changed();
    }

    nlohmann::ordered_json& playerdata() { return data_["playerdata"]; }
    std::int64_t member(const char* name) { return playerdata()[name].get<std::int64_t>(); }
    // The clicks for the time away until now; nothing when that is no 64-bit
    // number.
    std::optional<std::int64_t> idleaward(double now) const;

    nlohmann::ordered_json data_;  // the save document
    std::int64_t clickerinos_ = 0;
    std::int64_t cpcs_ = 0;
    std::int64_t cpss_ = 0;
    std::int64_t idlecs_ = 0;
    double times_ = 0;
    // Each offer's working level, in the order of `offers`.
    static constexpr std::int64_t Game::*levels[] = {&Game::cpcs_, &Game::cpss_, &Game::idlecs_};
    Timers& timers_;
    Clock& clock_;
    // Last: it ends, having written what is waiting, before data goes.
    SaveSession session_;
};
