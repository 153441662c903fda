#pragma once

#include "state/files.h"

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

// Whether name is one of replacefile's temporary files for the file called
// savename: the form above, or the process id in place of the random digits,
// as earlier versions of the game named them.
bool istemporary(const std::string& name, const std::string& savename);

// The two flushed copies of the save at path: path's name and ".flushed-a",
// ".flushed-b". Each holds a header line (the copy's serial, the system's boot,
// the length and a hash of the text) and the save's text, and is rewritten in
// place at one length, a multiple of 4096 bytes, so that flushing it writes its
// pages and nothing of the folder's.
std::filesystem::path flushedcopy(const std::filesystem::path& path, int which);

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
