#pragma once

#include "state/savefile.h"
#include "state/savewriter.h"
#include "state/timers.h"

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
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
// the rules that change them. Every change is saved at once.
class Game {
public:
    // replace puts each state in the file, on the save's own thread:
    // writesave() unless a test gives its own.
    Game(std::filesystem::path path, Timers& timers, Clock& clock, Replace replace = {});

    // Where failures during play are told: one line each, stderr by default.
    std::function<void(const std::string&)> report;

    nlohmann::ordered_json data;  // the save document
    std::int64_t clickerinos = 0;
    std::int64_t cpcs = 0;
    std::int64_t cpss = 0;
    std::int64_t idlecs = 0;
    double times = 0;

    // Reads the save into data and the working values. A missing file starts a
    // new game; anything else wrong throws SaveError and changes nothing. The
    // first call takes the save for the run (claimsave): SaveInUse when another
    // copy of the game has it.
    void loaddata();
    // Writes data whole, flushed (as a player's change is). During start-up it
    // is the save itself that is flushed, and the game waits for the disk: a
    // failure throws SaveError. Once play() was called it hands the bytes to the
    // save's thread and returns at once (while the start-up's save is still
    // being written, the state waits for it in data); a failure is reported
    // (once per run of failures) when the game hears of it, and the game goes
    // on, so that the next save that works writes everything.
    void savedata();
    // Takes the click count and clicks-per-click level back from the state
    // the last save handed over, which is what the file will hold.
    void readem();
    // Ends start-up: hands what its income, idle award and first stamp changed
    // to the save's thread, in one save, and returns at once: play goes on
    // while the disk takes it, and the saves of play wait until it is down.
    // When it fails, nothing after it is written, startfailure() says why,
    // and startfailed is called on the game's thread: the start-up has
    // failed, as if the save had failed before play. From then on a failed
    // save is no longer fatal.
    void play();
    std::function<void()> startfailed;
    // Why the start-up's save failed, once it has.
    std::optional<std::string> startfailure() const { return startfailure_; }
    // Writes what is due and waits until the file holds the newest state (or
    // its write has failed), then reports what there is to tell. For the ends
    // of the game, and for tests that look at the disk.
    void settle();
    // The game is ending: tells other copies so (they wait for it rather than
    // for a player), and writes what is due. Never waits for the disk.
    void ending();
    // Whether the newest state is written (or its write has failed).
    bool written();
    // The game is ending: ending(), then waits until the file holds the
    // newest state. A last write that failed is told once, as changes lost
    // (never as play going on), and returned; nothing else is told.
    std::optional<std::string> finish();
    // The game ends without waiting any longer for a write the disk has not
    // done: tells why, as changes lost.
    void abandon(const std::string& why);

    void clickgain();       // one click: 1 + cpcs more, saved and read back
    void clickerspersec();  // one tick of the per-second income; re-arms itself
    void timekeeper();      // one time stamp; re-arms itself
    void idleclickgive();   // the award for the time away; then starts timekeeper

    std::int64_t level(std::size_t offer) const;
    std::int64_t price(std::size_t offer) const;
    Purchase buy(std::size_t offer);

private:
    nlohmann::ordered_json& playerdata() { return data["playerdata"]; }
    // Each offer's working level, in the order of `offers`.
    static constexpr std::int64_t Game::*levels[] = {&Game::cpcs, &Game::cpss, &Game::idlecs};
    std::int64_t member(const char* name) { return playerdata()[name].get<std::int64_t>(); }
    // The clicks for the time away until now; nothing when that is no 64-bit
    // number.
    std::optional<std::int64_t> idleaward(double now) const;
    // The ticks' save: one write once the loop's pass is over, however many
    // ticks fell due in it.
    void savesoon();
    void savetick();
    // Hands data to the save's thread, to be kept as far as keep says.
    // shown: a player's change, which the screen shows first.
    void save(Keep keep, bool shown = false);
    // Tells the player what the save's thread has to tell.
    void hearwriter();
    // Tells once that the last changes are lost, and why.
    void telllost(const std::string& why);
    // The start-up's save is down or has failed, when it is: play's saves go
    // on from there. On the game's thread.
    void landed();
    // Until the start-up's save is down, when it is still being written.
    void untillanded();

    std::filesystem::path path_;
    std::optional<FolderLock> lock_;
    Timers& timers_;
    Clock& clock_;
    bool playing_ = false;
    bool due_ = false;       // data has changes of a tick that no save has written yet
    bool closed_ = true;     // the newest state was handed over as Keep::closed
    int unflushed_ = 0;      // the ticks' saves since the last one flushed
    bool ending_ = false;    // ending() was called
    bool toldlost_ = false;  // finish() has told that the last changes are lost
    bool opening_ = false;   // the start-up's save is being written
    std::optional<std::string> startfailure_;
    // A state held by the writer is released on the loop's next pass.
    bool releasing_ = false;
    // What the start-up's save came to, from the save's thread.
    std::mutex openedmutex_;
    std::optional<std::optional<std::string>> opened_;
    std::atomic<bool> openingwrite_ = false;  // the next write is the start-up's
    // Last: it ends, having written what is waiting, before the rest goes.
    SaveWriter writer_;
};
