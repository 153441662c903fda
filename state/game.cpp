#include "state/game.h"

#include "state/console.h"
#include "state/jsonform.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <utility>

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

}  // namespace

std::optional<std::int64_t> roundhalfeven(double x) {
    if (!std::isfinite(x)) return std::nullopt;
    const double r = std::nearbyint(x);  // the default rounding: halves to even
    if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(r);
}

Game::Game(std::filesystem::path path, Timers& timers, Clock& clock, Replace replace)
    : report([](const std::string& line) { writeline(stderr, line); }),
      timers_(timers),
      clock_(clock),
      session_(std::move(path), data_, timers, report, std::move(replace)) {}

void Game::loaddata() {
    session_.claim();
    const std::filesystem::path& path = session_.path();
    nlohmann::ordered_json doc;
    try {
        doc = readsave(path);
    } catch (const SaveMissing&) {
        report(pathname(path) + " not found: starting a new game");
        doc = freshgame;
    }
    const Values v = checkvalues(doc, pathname(path));
    // What the game writes must read back, after every click and at the next
    // start: the written form can be several times the file's own (a compact
    // file gains indents, text outside ASCII gains escapes). Leave room for the
    // game's values to grow to their longest.
    const std::size_t written = writejson(doc, texteol).size();
    if (written > savelimit - 256)
        throw SaveError(pathname(path) + ": " + std::to_string(written) +
                        " bytes once written back; a save may hold " +
                        std::to_string(savelimit - 256) + " and room for its numbers to grow");
    data_ = std::move(doc);
    clickerinos_ = v.clicks;
    cpcs_ = v.cpc;
    cpss_ = v.cps;
    idlecs_ = v.idlec;
    times_ = v.time;
    // Refuse here, before anything is written, an award that no count can
    // hold (only a hand-edited stamp or level makes one). Added to the count,
    // an award saturates like every other sum: a count the game itself took
    // to the top starts again.
    if (!idleaward(clock_.now())) {
        std::ostringstream what;
        what.precision(17);
        what << pathname(path) << ": " << idlecs_ << " idle clicks a second since " << times_
             << " do not make a whole number of clicks";
        throw SaveError(what.str());
    }
}

void Game::readem() {
    // The bytes the save was just given are the file's own: another
    // program's change to the file does not reach the game.
    clickerinos_ = member("clicks");
    cpcs_ = member("cpc");
}

void Game::clickgain() {
    playerdata()["clicks"] = satadd(member("clicks"), satadd(1, cpcs_));
    session_.savedata();
    readem();
    tellchanged();
}

void Game::clickerspersec() {
    clickerinos_ = satadd(clickerinos_, cpss_);
    playerdata()["clicks"] = clickerinos_;
    playerdata()["cps"] = cpss_;
    session_.savesoon();
    clickerinos_ = member("clicks");
    cpss_ = member("cps");
    tellchanged();
    timers_.after(1100, [this] { clickerspersec(); });
}

void Game::timekeeper() {
    times_ = clock_.now();
    playerdata()["time"] = times_;
    session_.savesoon();
    tellchanged();
    timers_.after(1100, [this] { timekeeper(); });
}

std::optional<std::int64_t> Game::idleaward(double now) const {
    return roundhalfeven((now - times_) * static_cast<double>(idlecs_));
}

void Game::idleclickgive() {
    const double timerg = clock_.now();
    const auto idleclickstogiver = idleaward(timerg);
    if (!idleclickstogiver)
        throw SaveError(pathname(session_.path()) +
                        ": the idle award is no whole number of clicks");
    clickerinos_ = satadd(clickerinos_, *idleclickstogiver);
    playerdata()["clicks"] = clickerinos_;
    session_.savesoon();
    clickerinos_ = member("clicks");
    tellchanged();
    timekeeper();
}

std::int64_t Game::level(std::size_t offer) const { return this->*levels[offer]; }

std::int64_t Game::price(std::size_t offer) const {
    const std::int64_t base = offers[offer].base;
    return satadd(base, satmul(base, level(offer)));
}

Purchase Game::buy(std::size_t offer) {
    const std::int64_t cost = price(offer);
    if (clickerinos_ < cost) return {false, cost};
    const char* name = offers[offer].member;
    playerdata()["clicks"] = satadd(member("clicks"), -cost);
    playerdata()[name] = satadd(member(name), 1);
    session_.savedata();
    clickerinos_ = member("clicks");
    this->*levels[offer] = member(name);
    tellchanged();
    return {true, price(offer)};
}

std::optional<std::int64_t> Game::progress(const char* flag) const {
    const auto guide = data_.find("vuruze");
    if (guide != data_.end() && guide->is_object()) {
        const auto it = guide->find(flag);
        if (it != guide->end() && it->is_number_integer()) return it->get<std::int64_t>();
    }
    return std::nullopt;
}

void Game::setprogress(const char* flag, std::int64_t value) {
    data_["vuruze"][flag] = value;
    // A failed save is reported by the session, which goes on and writes the
    // flag with the next save that works.
    session_.savedata();
    tellchanged();
}
