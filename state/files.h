#pragma once

// What the save asks of the system it runs on: replacing a file in one step,
// the flushed copies and the system's boot, reading a regular file, random
// bits for temporary names, the line ending of text, and the folder lock. One
// interface, one file per system behind it, chosen by state/CMakeLists.txt:
// files_posix.cpp and files_windows.cpp (what only Windows has besides is in
// files_windows.h); what both share is in files.cpp.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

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

// 64 bits from the system's source of random numbers; from a generator of the
// game's own where that fails. Never throws.
std::uint64_t randombits();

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

// Renames from over to in one step, whatever to was, and puts the rename on
// the disk (the folder flushed; on Windows, written through). Returns what
// went wrong, or nothing.
std::optional<std::string> renameover(const std::filesystem::path& from,
                                      const std::filesystem::path& to);

// This boot of the system: a power cut, or any start of the system, changes it.
// Empty where the system does not tell.
std::string bootid();

// Reads at most limit + 1 bytes of the regular file at path into text, never
// waiting in the open (a pipe or device put there after the caller looked is
// refused, unread). Returns what went wrong, or nothing.
std::optional<std::string> readregular(const std::filesystem::path& path, std::uintmax_t limit,
                                       std::string& text);

// For the systems' files alone (files.cpp): what both of them use.
namespace systemfiles {
// The folder itself, or the working folder for an empty path.
std::filesystem::path orhere(const std::filesystem::path& folder);
// 64 bits from the system's source of random numbers: false when it gives none.
bool systembits(std::uint64_t& bits);
// How many fresh names replacefile tries when one is taken already.
inline constexpr int nametries = 8;
}  // namespace systemfiles
