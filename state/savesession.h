#pragma once

#include "state/savefile.h"
#include "state/savewriter.h"
#include "state/timers.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

// The save's life for one run: the folder lock, and the states of the game's
// document handed to the save's thread, each kept as far as its kind of
// change needs, from the start-up's save, which ends the start-up when it
// fails, to the end's, which is waited for. It knows nothing of the rules:
// it writes the document it was given as it stands when a save is due.
class SaveSession {
public:
    // document is the game's, written whole at each save; report tells
    // failures during play, one line each. replace puts each state in the
    // file, on the save's own thread: writesave() unless a test gives its own.
    SaveSession(std::filesystem::path path, const nlohmann::ordered_json& document, Timers& timers,
                const std::function<void(const std::string&)>& report, Replace replace = {});

    const std::filesystem::path& path() const { return path_; }
    // Takes the save for the run (claimsave), the first time: SaveInUse when
    // another copy of the game has it.
    void claim();
    // Writes the document whole, flushed (as a player's change is). During
    // start-up it is the save itself that is flushed, and the game waits for
    // the disk: a failure throws SaveError. Once play() was called it hands
    // the bytes to the save's thread and returns at once (while the
    // start-up's save is still being written, the state waits for it in the
    // document); a failure is reported (once per run of failures) when the
    // game hears of it, and the game goes on, so that the next save that
    // works writes everything.
    void savedata();
    // A tick's change: one write once the loop's pass is over, however many
    // ticks fell due in it, and kept to the disk's name only, but for one in
    // a few.
    void savesoon();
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

private:
    void savetick();
    // Hands the document to the save's thread, to be kept as far as keep says.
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
    const nlohmann::ordered_json& document_;
    Timers& timers_;
    const std::function<void(const std::string&)>& report_;
    std::optional<FolderLock> lock_;
    bool playing_ = false;
    bool due_ = false;       // the document has changes of a tick that no save has written yet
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
