#include "state/savesession.h"

#include "state/jsonform.h"

#include <utility>

namespace {

std::optional<std::string> savebytes(const std::filesystem::path& path, const std::string& text,
                                     Keep keep) {
    return writesave(path, text, keep);
}

// The ticks' saves go to the disk's name only, and one in this many is also
// flushed: at most that many ticks (4.4 s) go by between flushed states while
// the game idles.
constexpr int flushevery = 4;

}  // namespace

SaveSession::SaveSession(std::filesystem::path path, const nlohmann::ordered_json& document,
                         Timers& timers, const std::function<void(const std::string&)>& report,
                         Replace replace)
    : path_(std::move(path)),
      document_(document),
      timers_(timers),
      report_(report),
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

void SaveSession::claim() {
    if (!lock_) lock_ = claimsave(path_, report_);
}

void SaveSession::savedata() { save(playing_ ? Keep::flushed : Keep::closed, true); }

void SaveSession::save(Keep keep, bool shown) {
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
        writer_.hold(writejson(document_, texteol), keep);
        if (!releasing_) {
            releasing_ = true;
            timers_.post([this] {
                releasing_ = false;
                writer_.release();
            });
        }
        return;
    }
    writer_.put(writejson(document_, texteol), keep);
    if (playing_) return;
    // During start-up the game waits: a save that fails there ends it.
    if (auto err = writer_.wait()) throw SaveError(*err);
}

void SaveSession::hearwriter() {
    // Once the game is ending, play does not go on: finish() tells what the
    // last write came to. A start-up's save that failed ends the game.
    if (ending_ || startfailure_) return;
    for (const SaveWriter::News& news : writer_.take()) {
        if (news.failed)
            report_(news.error + " (the game goes on and saves everything once it can)");
        else
            report_(pathname(path_) + ": saving works again");
    }
}

void SaveSession::play() {
    playing_ = true;
    if (!due_) return;
    due_ = false;
    opening_ = true;
    openingwrite_ = true;
    // The save itself flushed, as every start-up's and end's is.
    closed_ = true;
    unflushed_ = flushevery - 1;
    writer_.put(writejson(document_, texteol), Keep::closed);
}

void SaveSession::landed() {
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

void SaveSession::untillanded() {
    if (!opening_) return;
    writer_.wait();
    landed();
}

void SaveSession::settle() {
    untillanded();
    if (due_ || !closed_) save(Keep::closed);
    writer_.wait();
    hearwriter();
}

void SaveSession::ending() {
    ending_ = true;
    if (lock_) lock_->markending();
    if (due_ || !closed_) save(Keep::closed);
}

bool SaveSession::written() {
    landed();
    return !opening_ && writer_.idle();
}

std::optional<std::string> SaveSession::finish() {
    untillanded();
    ending();
    std::optional<std::string> failed = writer_.wait();
    // What happened to the writes on the way is over: only the last counts.
    writer_.take();
    if (failed) telllost(*failed);
    return failed;
}

void SaveSession::abandon(const std::string& why) { telllost(why); }

void SaveSession::telllost(const std::string& why) {
    if (toldlost_) return;
    toldlost_ = true;
    // Where the save is, whole, as the system writes paths.
    const std::u8string where = std::filesystem::absolute(path_).make_preferred().u8string();
    report_(why + " (the last changes could not be saved: " +
            std::string(where.begin(), where.end()) + " holds the game as it was last saved)");
}

void SaveSession::savesoon() {
    if (due_) return;
    due_ = true;
    // During start-up, play() writes.
    if (playing_) timers_.after(0, [this] { savetick(); });
}

void SaveSession::savetick() {
    // A save since then has written the tick's changes already.
    if (due_) save(++unflushed_ >= flushevery ? Keep::flushed : Keep::named);
}
