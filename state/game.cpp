#include "state/game.h"

#include "state/console.h"
#include "state/jsonform.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace {

constexpr std::int64_t maxint = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t minint = std::numeric_limits<std::int64_t>::min();

// The count saturates rather than wraps: no game reaches 2^63 clicks, but a
// hand-edited save can start close to it.
std::int64_t satadd(std::int64_t a, std::int64_t b) {
    if (b > 0 && a > maxint - b) return maxint;
    if (b < 0 && a < minint - b) return minint;
    return a + b;
}

std::int64_t satmul(std::int64_t a, std::int64_t b) {
    if (a == 0 || b == 0) return 0;
    const bool negative = (a < 0) != (b < 0);
    if (a == minint || b == minint) return negative ? minint : maxint;
    const std::int64_t ua = a < 0 ? -a : a;
    const std::int64_t ub = b < 0 ? -b : b;
    if (ua > maxint / ub) return negative ? minint : maxint;
    return a * b;
}

const nlohmann::ordered_json freshgame = {
    {"playerdata", {{"clicks", 0}, {"cpc", 0}, {"cps", 0}, {"idlec", 0}, {"time", 0}}},
    {"vuruze", {{"tutorial", 0}, {"tutorialparttwo", 0}}},
};

// The save's game values, as the working values need them.
struct Values {
    std::int64_t clicks, cpc, cps, idlec;
    double time;
};

Values checkvalues(const nlohmann::ordered_json& doc, const std::string& name) {
    auto fail = [&](const std::string& what) { throw SaveError(name + ": " + what); };
    if (!doc.is_object()) fail("the document is not an object");
    auto pd = doc.find("playerdata");
    if (pd == doc.end()) fail("\"playerdata\" is missing");
    if (!pd->is_object()) fail("\"playerdata\" is not an object");
    auto whole = [&](const char* key) {
        auto it = pd->find(key);
        if (it == pd->end()) fail(std::string("\"playerdata\"/\"") + key + "\" is missing");
        if (!it->is_number_integer() || it->is_number_unsigned())
            fail(std::string("\"playerdata\"/\"") + key + "\" is not a whole number");
        return it->get<std::int64_t>();
    };
    Values v{whole("clicks"), whole("cpc"), whole("cps"), whole("idlec"), 0};
    auto time = pd->find("time");
    if (time == pd->end()) fail("\"playerdata\"/\"time\" is missing");
    if (!time->is_number()) fail("\"playerdata\"/\"time\" is not a number");
    v.time = time->get<double>();
    if (!std::isfinite(v.time)) fail("\"playerdata\"/\"time\" is not a finite number");
    return v;
}

std::optional<std::string> savebytes(const std::filesystem::path& path, const std::string& text,
                                     Keep keep) {
    return writesave(path, text, keep);
}

// The ticks' saves go to the disk's name only, and one in this many is also
// flushed: at most that many ticks (4.4 s) go by between flushed states while
// the game idles.
constexpr int flushevery = 4;

}  // namespace

std::optional<std::int64_t> roundhalfeven(double x) {
    if (!std::isfinite(x)) return std::nullopt;
    const double r = std::nearbyint(x);  // the default rounding: halves to even
    if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(r);
}

Game::Game(std::filesystem::path path, Timers& timers, Clock& clock, Replace replace)
    : report([](const std::string& line) { writeline(stderr, line); }),
      path_(std::move(path)),
      timers_(timers),
      clock_(clock),
      writer_(
          path_,
          [this, replace = replace ? std::move(replace) : Replace(savebytes)](
              const std::filesystem::path& path, const std::string& text, Keep keep) {
              std::optional<std::string> outcome = replace(path, text, keep);
              // The start-up's save, told before its news: the game
              // knows whether it failed at start-up when it hears.
              if (openingwrite_.exchange(false)) {
                  {
                      const std::lock_guard<std::mutex> lock(openedmutex_);
                      opened_ = outcome;
                  }
                  timers_.post([this] { landed(); });
              }
              return outcome;
          },
          [this] { timers_.post([this] { hearwriter(); }); }) {}

void Game::loaddata() {
    if (!lock_) lock_ = claimsave(path_, report);
    nlohmann::ordered_json doc;
    try {
        doc = readsave(path_);
    } catch (const SaveMissing&) {
        report(pathname(path_) + " not found: starting a new game");
        doc = freshgame;
    }
    const Values v = checkvalues(doc, pathname(path_));
    // What the game writes must read back, after every click and at the next
    // start: the written form can be several times the file's own (a compact
    // file gains indents, text outside ASCII gains escapes). Leave room for the
    // game's values to grow to their longest.
    const std::size_t written = writejson(doc, texteol).size();
    if (written > savelimit - 256)
        throw SaveError(pathname(path_) + ": " + std::to_string(written) +
                        " bytes once written back; a save may hold " +
                        std::to_string(savelimit - 256) + " and room for its numbers to grow");
    data = std::move(doc);
    clickerinos = v.clicks;
    cpcs = v.cpc;
    cpss = v.cps;
    idlecs = v.idlec;
    times = v.time;
    // Refuse here, before anything is written, an award that no count can
    // hold (only a hand-edited stamp or level makes one). Added to the count,
    // an award saturates like every other sum: a count the game itself took
    // to the top starts again.
    if (!idleaward(clock_.now())) {
        std::ostringstream what;
        what.precision(17);
        what << pathname(path_) << ": " << idlecs << " idle clicks a second since " << times
             << " do not make a whole number of clicks";
        throw SaveError(what.str());
    }
}

void Game::savedata() { save(playing_ ? Keep::flushed : Keep::closed, true); }

void Game::save(Keep keep, bool shown) {
    // A state of play waits for the start-up's save: should that fail, the
    // file keeps what it had.
    if (opening_ || startfailure_) {
        due_ = true;
        return;
    }
    due_ = false;
    closed_ = keep == Keep::closed;
    // After the save itself was flushed the next one is flushed too, so that
    // a flushed copy stands beside the save before any unflushed one.
    if (keep != Keep::named) unflushed_ = keep == Keep::closed ? flushevery - 1 : 0;
    // A player's change in play: the save's thread is woken once the loop's
    // pass is over, and writes a moment later (SaveWriter::holdfor): a
    // press's number is on the screen and drawn by then, before the write
    // competes with it for the processor. At the end there may be no more
    // passes; a tick's save has nothing on the screen to wait for.
    if (shown && playing_ && !ending_) {
        writer_.hold(writejson(data, texteol), keep);
        if (!releasing_) {
            releasing_ = true;
            timers_.post([this] {
                releasing_ = false;
                writer_.release();
            });
        }
        return;
    }
    writer_.put(writejson(data, texteol), keep);
    if (playing_) return;
    // During start-up the game waits: a save that fails there ends it.
    if (auto err = writer_.wait()) throw SaveError(*err);
}

void Game::hearwriter() {
    // Once the game is ending, play does not go on: finish() tells what the
    // last write came to. A start-up's save that failed ends the game.
    if (ending_ || startfailure_) return;
    for (const SaveWriter::News& news : writer_.take()) {
        if (news.failed)
            report(news.error + " (the game goes on and saves everything once it can)");
        else
            report(pathname(path_) + ": saving works again");
    }
}

void Game::play() {
    playing_ = true;
    if (!due_) return;
    due_ = false;
    opening_ = true;
    openingwrite_ = true;
    // The save itself flushed, as every start-up's and end's is.
    closed_ = true;
    unflushed_ = flushevery - 1;
    writer_.put(writejson(data, texteol), Keep::closed);
}

void Game::landed() {
    std::optional<std::optional<std::string>> outcome;
    {
        const std::lock_guard<std::mutex> lock(openedmutex_);
        outcome.swap(opened_);
    }
    if (!outcome) return;
    opening_ = false;
    if (*outcome) {
        startfailure_ = **outcome;
        if (startfailed) startfailed();
        return;
    }
    // What waited for it: the end's save, or play's.
    if (ending_) {
        if (due_ || !closed_) save(Keep::closed);
    } else if (due_) {
        savedata();
    }
}

void Game::untillanded() {
    if (!opening_) return;
    writer_.wait();
    landed();
}

void Game::settle() {
    untillanded();
    if (due_ || !closed_) save(Keep::closed);
    writer_.wait();
    hearwriter();
}

void Game::ending() {
    ending_ = true;
    if (lock_) lock_->markending();
    if (due_ || !closed_) save(Keep::closed);
}

bool Game::written() {
    landed();
    return !opening_ && writer_.idle();
}

std::optional<std::string> Game::finish() {
    untillanded();
    ending();
    std::optional<std::string> failed = writer_.wait();
    // What happened to the writes on the way is over: only the last counts.
    writer_.take();
    if (failed) telllost(*failed);
    return failed;
}

void Game::abandon(const std::string& why) { telllost(why); }

void Game::telllost(const std::string& why) {
    if (toldlost_) return;
    toldlost_ = true;
    // Where the save is, whole, as the system writes paths.
    const std::u8string where = std::filesystem::absolute(path_).make_preferred().u8string();
    report(why + " (the last changes could not be saved: " +
           std::string(where.begin(), where.end()) + " holds the game as it was last saved)");
}

void Game::savesoon() {
    if (due_) return;
    due_ = true;
    // During start-up, play() writes.
    if (playing_) timers_.after(0, [this] { savetick(); });
}

void Game::savetick() {
    // A save since then has written the tick's changes already.
    if (due_) save(++unflushed_ >= flushevery ? Keep::flushed : Keep::named);
}

void Game::readem() {
    // The bytes the save was just given are the file's own: another
    // program's change to the file does not reach the game.
    clickerinos = member("clicks");
    cpcs = member("cpc");
}

void Game::clickgain() {
    playerdata()["clicks"] = satadd(member("clicks"), satadd(1, cpcs));
    savedata();
    readem();
}

void Game::clickerspersec() {
    clickerinos = satadd(clickerinos, cpss);
    playerdata()["clicks"] = clickerinos;
    playerdata()["cps"] = cpss;
    savesoon();
    clickerinos = member("clicks");
    cpss = member("cps");
    timers_.after(1100, [this] { clickerspersec(); });
}

void Game::timekeeper() {
    times = clock_.now();
    playerdata()["time"] = times;
    savesoon();
    timers_.after(1100, [this] { timekeeper(); });
}

std::optional<std::int64_t> Game::idleaward(double now) const {
    return roundhalfeven((now - times) * static_cast<double>(idlecs));
}

void Game::idleclickgive() {
    const double timerg = clock_.now();
    const auto idleclickstogiver = idleaward(timerg);
    if (!idleclickstogiver)
        throw SaveError(pathname(path_) + ": the idle award is no whole number of clicks");
    clickerinos = satadd(clickerinos, *idleclickstogiver);
    playerdata()["clicks"] = clickerinos;
    savesoon();
    clickerinos = member("clicks");
    timekeeper();
}

std::int64_t Game::level(std::size_t offer) const { return this->*levels[offer]; }

std::int64_t Game::price(std::size_t offer) const {
    const std::int64_t base = offers[offer].base;
    return satadd(base, satmul(base, level(offer)));
}

Purchase Game::buy(std::size_t offer) {
    const std::int64_t cost = price(offer);
    if (clickerinos < cost) return {false, cost};
    const char* name = offers[offer].member;
    playerdata()["clicks"] = satadd(member("clicks"), -cost);
    playerdata()[name] = satadd(member(name), 1);
    savedata();
    clickerinos = member("clicks");
    this->*levels[offer] = member(name);
    return {true, price(offer)};
}
