#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

// A save that cannot be read: the message names the file and, for a document
// that the reader refuses, the line and column.
struct SaveError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The file is not there at all (as opposed to there but unreadable).
struct SaveMissing : SaveError {
    using SaveError::SaveError;
};

// Another copy of the game holds the save.
struct SaveInUse : SaveError {
    using SaveError::SaveError;
};

// The most a save may hold, in bytes. A real save is about 200 bytes, and
// members that players add survive every save, so leave them a thousand times
// that; but the whole file is read back and rewritten on every click, which a
// quarter of a megabyte of the worst kind (many small values) still lets take
// only milliseconds.
inline constexpr std::uintmax_t savelimit = 1 << 18;

// A path as UTF-8 text with forward slashes, for messages. (generic_string()
// would use the Windows code page, and throw on what it cannot hold.)
std::string pathname(const std::filesystem::path& path);

// Reads and parses the whole file. Throws SaveMissing, or SaveError for
// anything but a regular file of at most savelimit bytes that parses (a link is
// followed, and one that leads nowhere is an error, not a missing file).
nlohmann::ordered_json readsave(const std::filesystem::path& path);

// How far a write puts a state on the disk. Every write replaces the save in
// one step, so that after a kill at any moment the save is whole and holds the
// last state written; they differ in what survives a power cut.
enum class Keep {
    // Nothing flushed: a power cut may lose this state, or leave the save
    // empty, and a start then plays on from the newest flushed copy.
    named,
    // The state also flushed, in place, over the older of the save's two
    // flushed copies beside it: once written, a power cut keeps it.
    flushed,
    // The save itself flushed, and its folder, and the flushed copies
    // removed: the save alone holds the state, for good. Start-up and ends.
    closed,
};

// Writes the whole document in the save file's form, replacing the file in one
// step. When path is a link, the file it leads to is replaced, in its own
// folder, and the link stays. Returns what went wrong, or nothing.
std::optional<std::string> writesave(const std::filesystem::path& path,
                                     const nlohmann::ordered_json& doc);
// The same, with the document already in the save file's form, as far as keep
// says.
std::optional<std::string> writesave(const std::filesystem::path& path, const std::string& text,
                                     Keep keep = Keep::closed);

// The file that path leads to: path itself, or the end of its chain of links.
std::filesystem::path savetarget(const std::filesystem::path& path);

// Keeps other copies of the game away from a folder while it lives. The
// system lets go of it when the game ends in any way, a crash included.
class FolderLock {
public:
    // Takes folder's lock. Nothing when another copy holds it; a lock that
    // holds nothing when the folder cannot be locked at all (it is missing, or
    // its file system has no locks): the game then plays without the guard.
    static std::optional<FolderLock> take(const std::filesystem::path& folder);
    // Whether the copy that holds folder's lock has marked it as ending.
    static bool ending(const std::filesystem::path& folder);
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

    // Tells copies that find the folder held that this one is ending: it
    // writes its last state and then lets go.
    void markending();

private:
    FolderLock() = default;
    std::intptr_t handle_ = -1;  // a file descriptor, or a Windows handle
    std::intptr_t mark_ = -1;    // Windows: the handle of the name that marks the end
    std::wstring markname_;      // Windows: that name, made when the lock is taken
};

// Takes the save for this run: locks the folder of the file it leads to, and
// clears away the temporary files that a run killed in the middle of a save
// left there. One that holds a whole save written after the save (or where
// the save is missing) is the newest state that run had: the newest such one
// is put in the save's place, which report is told in one line, and the rest
// are removed. Throws SaveInUse when another copy of the game holds the save,
// saying whether that copy is still playing or already ending, and SaveError
// when a newer state cannot be put in place.
FolderLock claimsave(const std::filesystem::path& path,
                     const std::function<void(const std::string&)>& report = {});

// A new name for replacefile's temporary file beside path: path's own name, a
// dot, 16 random hexadecimal digits and ".tmp".
std::filesystem::path temporaryfor(const std::filesystem::path& path);

// 64 bits from the system's source of random numbers; from a generator of the
// game's own where that fails. Never throws.
std::uint64_t randombits();

// Whether name is one of replacefile's temporary files for the file called
// savename: the form above, or the process id in place of the random digits,
// as earlier versions of the game named them.
bool istemporary(const std::string& name, const std::string& savename);

// The platform's text line ending: CR LF on Windows.
extern const char* const texteol;

// Puts text in place of the file at path so that the file is, at every moment,
// either the old content whole or the new content whole: a temporary file in
// the same folder, made new under a name no one can guess and flushed to disk,
// then renamed over the old one, and the folder flushed in turn (on Windows,
// the replace is written through). The new file keeps what the player gave the
// old one: its mode, and its owner and group where the process may set them
// (on Windows, its attributes and access control list). Returns what went
// wrong, or nothing; on failure the old file is untouched, unless only the
// folder's flush failed: the new content may then be in place, or not yet.
std::optional<std::string> replacefile(const std::filesystem::path& path, const std::string& text);

// Puts text in place of the file at path in one step, as replacefile does,
// but flushes nothing: a fresh temporary file, exchanged with the old one
// where the system can (the old one then removed; ext4 writes a file renamed
// over another at once, and an exchange lets its page wait for the file
// system's own commit), else renamed over it. Windows has no such step: there
// it is replacefile.
std::optional<std::string> replacenamed(const std::filesystem::path& path, const std::string& text);

// The two flushed copies of the save at path: path's name and ".flushed-a",
// ".flushed-b". Each holds a header line (the copy's serial, the system's boot,
// the length and a hash of the text) and the save's text, and is rewritten in
// place at one length, a multiple of 4096 bytes, so that flushing it writes its
// pages and nothing of the folder's.
std::filesystem::path flushedcopy(const std::filesystem::path& path, int which);

// Writes text as the newest flushed copy of path, over the older of the two,
// and flushes it (a copy made new, and its folder). Returns what went wrong,
// or nothing. Windows keeps no copies: nothing is done there.
std::optional<std::string> writeflushed(const std::filesystem::path& path, const std::string& text);

// Removes the flushed copies of path, and flushes its folder when there were
// any. Returns what went wrong, or nothing.
std::optional<std::string> removeflushed(const std::filesystem::path& path);

// Replaces the save at path with text as replacefile does, and removes its
// flushed copies, so that a power cut at any moment leaves the newest state in
// the save or in the newest copy: that copy is given text first, and the older
// copy goes for sure before it. Returns what went wrong, or nothing.
std::optional<std::string> closeflushed(const std::filesystem::path& path, const std::string& text);

// A flushed copy as read back: whole (its length and hash are its header's).
struct Flushed {
    std::uint64_t serial = 0;
    std::string boot;  // the system's boot it was written in
    std::string text;  // the save's text
};
std::optional<Flushed> readflushed(const std::filesystem::path& copy);

// The header line of a flushed copy of text: its serial and boot, its length
// and hash.
std::string flushedheader(std::uint64_t serial, const std::string& boot, const std::string& text);

// This boot of the system: a power cut, or any start of the system, changes it.
// Empty where the system does not tell.
std::string bootid();

// Renames from over to in one step, whatever to was, and puts the rename on
// the disk (the folder flushed; on Windows, written through). Returns what
// went wrong, or nothing.
std::optional<std::string> renameover(const std::filesystem::path& from,
                                      const std::filesystem::path& to);

// Reads at most limit + 1 bytes of the regular file at path into text, never
// waiting in the open (a pipe or device put there after the caller looked is
// refused, unread). Returns what went wrong, or nothing.
std::optional<std::string> readregular(const std::filesystem::path& path, std::uintmax_t limit,
                                       std::string& text);

#ifdef _WIN32
// Whether a replace that failed with this system error code is worth another
// try: the file is held open by another program for a moment, and not refused
// for good (its read-only attribute is set).
bool worthwaiting(const std::filesystem::path& path, unsigned long code);

// Runs attempt, a change of the file at path that returns 0 or a system error
// code, again every few milliseconds while it fails with a code worth waiting
// for, for a fifth of a second at most: its last code. Every file the game
// replaces or removes goes through it.
unsigned long patiently(const std::filesystem::path& path,
                        const std::function<unsigned long()>& attempt);

// Called each time patiently finds the file held open and is about to wait
// for it, on the thread that writes: a test lets the file go there. Nothing
// by default.
extern std::function<void()> replacewaiting;
#endif
