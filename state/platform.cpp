// How a file is read and replaced in one step, which line ending text files
// take, and the lock that keeps a second copy of the game away from a save's
// folder, on each platform: the only file in state/ that knows which platform
// it runs on.
#include "state/savefile.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h: RtlGenRandom, which the C runtime's rand_s uses too.
#include <ntsecapi.h>
// And the access control lists of files.
#include <aclapi.h>

#include <cwctype>
#include <string>
#include <thread>
#else
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#endif

namespace {

std::filesystem::path orhere(const std::filesystem::path& folder) {
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// Where the system gives no random numbers: a generator (splitmix64) started
// from the clock and an address of this run. Its names can be guessed, but a
// name someone put there first is still refused by the exclusive create.
std::uint64_t fallbackbits() {
    static std::atomic<std::uint64_t> state{
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        reinterpret_cast<std::uintptr_t>(&state)};
    std::uint64_t z = state.fetch_add(0x9e3779b97f4a7c15ull) + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// How many fresh names replacefile tries when one is taken already.
constexpr int nametries = 8;

}  // namespace

FolderLock::FolderLock(FolderLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      mark_(std::exchange(other.mark_, -1)),
      markname_(std::move(other.markname_)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    std::swap(handle_, other.handle_);
    std::swap(mark_, other.mark_);
    std::swap(markname_, other.markname_);
    return *this;
}

#ifdef _WIN32

const char* const texteol = "\r\n";

std::function<void()> replacewaiting;

namespace {

// Indexers and virus scanners open a new or changed file for a moment, and
// Windows refuses to replace a file that another program holds open: try again
// every pause, for a time that stays short beside the 1.1 s between saves.
constexpr auto replacepatience = std::chrono::milliseconds(200);
constexpr auto replacepause = std::chrono::milliseconds(10);

// The system's message for an error code, in UTF-8 like every other text of
// the program (FormatMessageA would give the ANSI code page), with the code.
std::string errortext(DWORD code) {
    wchar_t* buf = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    while (n > 0 &&
           (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L'.' || buf[n - 1] == L' '))
        --n;
    std::string text;
    if (n > 0) {
        const int len =
            WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        text.resize(static_cast<std::size_t>(len));
        WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), text.data(), len, nullptr,
                            nullptr);
    }
    LocalFree(buf);
    const std::string number = "error " + std::to_string(code);
    return text.empty() ? number : text + " (" + number + ")";
}

}  // namespace

std::uint64_t randombits() {
    std::uint64_t bits = 0;
    if (RtlGenRandom(&bits, sizeof bits)) return bits;
    return fallbackbits();
}

bool worthwaiting(const std::filesystem::path& path, unsigned long code) {
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) return true;
    if (code != ERROR_ACCESS_DENIED) return false;
    // Windows refuses to replace a read-only file with the same code as one
    // held open without delete sharing; no wait will change the first.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_READONLY);
}

std::optional<std::string> readregular(const std::filesystem::path& path, std::uintmax_t limit,
                                       std::string& text) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return errortext(GetLastError());
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return "not a regular file";
    }
    text.clear();
    LARGE_INTEGER size{};
    if (GetFileSizeEx(h, &size) && static_cast<std::uintmax_t>(size.QuadPart) <= limit)
        text.reserve(static_cast<std::size_t>(size.QuadPart) + 1);
    char buf[65536];
    DWORD n = 0;
    while (text.size() <= limit) {
        if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
            const DWORD code = GetLastError();
            CloseHandle(h);
            return errortext(code);
        }
        if (n == 0) break;
        text.append(buf, n);
    }
    CloseHandle(h);
    return std::nullopt;
}

namespace {

// Gives the new file tmp what the player gave the old one at path, before it
// takes its place: its attributes, and its access control list where that is
// the player's own (an entry given to the file itself, or the folder's kept
// out); a file made in the folder has the folder's entries already.
void keepattributes(const std::filesystem::path& tmp, const std::filesystem::path& path,
                    DWORD attributes) {
    SetFileAttributesW(tmp.c_str(),
                       attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    const bool kept =
        GetSecurityDescriptorControl(sd, &control, &revision) && (control & SE_DACL_PROTECTED);
    bool own = kept || dacl == nullptr;  // no list at all: open to everyone
    for (DWORD i = 0; !own && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        own = GetAce(dacl, i, &ace) && !(static_cast<ACE_HEADER*>(ace)->AceFlags & INHERITED_ACE);
    }
    if (own)
        SetNamedSecurityInfoW(
            const_cast<wchar_t*>(tmp.c_str()), SE_FILE_OBJECT,
            DACL_SECURITY_INFORMATION | (kept ? PROTECTED_DACL_SECURITY_INFORMATION
                                              : UNPROTECTED_DACL_SECURITY_INFORMATION),
            nullptr, nullptr, dacl, nullptr);
    LocalFree(sd);
}

// Moves from to to in one rename that replaces whatever is there, written
// through: 0, or the system's error code. (ReplaceFileW is no single step: it
// moves the old file aside, then the new one in, and a kill between the two
// leaves no file under the name.)
DWORD moveover(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    return GetLastError();
}

}  // namespace

std::optional<std::string> replacefile(const std::filesystem::path& path, const std::string& text) {
    // CREATE_NEW: never a file or link that someone put there first.
    std::filesystem::path tmp;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int tries = 0; h == INVALID_HANDLE_VALUE && tries < nametries; ++tries) {
        tmp = temporaryfor(path);
        h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (h == INVALID_HANDLE_VALUE) return errortext(GetLastError());
    DWORD written = 0;
    DWORD error = 0;
    if (!WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
        error = GetLastError();
    else if (written != text.size())
        error = ERROR_HANDLE_DISK_FULL;  // a short write sets no error of its own
    else if (!FlushFileBuffers(h))
        error = GetLastError();
    CloseHandle(h);
    if (error != 0) {
        DeleteFileW(tmp.c_str());
        return errortext(error);
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) keepattributes(tmp, path, attributes);
    if (const DWORD code = patiently(path, [&] { return moveover(tmp, path); })) {
        DeleteFileW(tmp.c_str());
        return errortext(code);
    }
    return std::nullopt;
}

unsigned long patiently(const std::filesystem::path& path,
                        const std::function<unsigned long()>& attempt) {
    const auto deadline = std::chrono::steady_clock::now() + replacepatience;
    for (;;) {
        const unsigned long code = attempt();
        if (code == 0 || !worthwaiting(path, code) || std::chrono::steady_clock::now() >= deadline)
            return code;
        if (replacewaiting) replacewaiting();
        std::this_thread::sleep_for(replacepause);
    }
}

std::optional<std::string> renameover(const std::filesystem::path& from,
                                      const std::filesystem::path& to) {
    // A temporary file left by a run stopped before it took the old file's
    // attributes takes them now.
    const DWORD attributes = GetFileAttributesW(to.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) keepattributes(from, to, attributes);
    if (const DWORD code = moveover(from, to)) return errortext(code);
    return std::nullopt;
}

// Every replace is written through on Windows, so nothing needs a flushed
// copy, and none is written.
std::optional<std::string> replacenamed(const std::filesystem::path& path,
                                        const std::string& text) {
    return replacefile(path, text);
}

std::optional<std::string> writeflushed(const std::filesystem::path&, const std::string&) {
    return std::nullopt;
}

// Copies that a Linux copy of the game left (a save in a synced folder) go
// all the same, once start-up has read them.
std::optional<std::string> removeflushed(const std::filesystem::path& path) {
    for (int which = 0; which < 2; ++which) DeleteFileW(flushedcopy(path, which).c_str());
    return std::nullopt;
}

std::optional<std::string> closeflushed(const std::filesystem::path& path,
                                        const std::string& text) {
    return replacefile(path, text);
}

std::string bootid() { return {}; }

namespace {

// The name of one of the game's mutexes for a folder, in a namespace ("Global" or
// "Local"): what it is for, then a hash of the folder's name.
std::wstring mutexname(const wchar_t* space, const wchar_t* what, std::uint64_t bits) {
    wchar_t name[80];
    swprintf(name, 80, L"%ls\\clickerinos-%ls%016llx", space, what,
             static_cast<unsigned long long>(bits));
    return name;
}

// A hash of folder's final path in lower case: names are case-blind on
// Windows; a mutex's name is not, and may not hold a backslash. Nothing when
// the folder cannot be opened.
std::optional<std::uint64_t> folderhash(const std::filesystem::path& folder) {
    HANDLE dir = CreateFileW(orhere(folder).c_str(), 0,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE) return std::nullopt;
    std::wstring where(32768, L'\0');
    const DWORD n = GetFinalPathNameByHandleW(dir, where.data(), static_cast<DWORD>(where.size()),
                                              FILE_NAME_NORMALIZED);
    CloseHandle(dir);
    if (n == 0 || n >= where.size()) return std::nullopt;
    std::uint64_t hash = 14695981039346656037ull;
    for (DWORD i = 0; i < n; ++i) {
        hash ^= static_cast<std::uint64_t>(std::towlower(where[i]));
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace

// A folder cannot be locked on Windows, and a lock file would stay behind or
// stand in the way of removing the folder: a named mutex instead, named after
// the folder's final path, which the system destroys with its last handle.
// The name is in the global namespace, so that copies in other sessions (another
// user's, or a remote desktop's) on a shared folder see each other. A process
// that may not make names there (low integrity, an app container, some remote
// desktop setups) takes the same name in its session's namespace instead, which
// still keeps a second copy in that session away. The name stays the same from
// version to version: a newer copy sees an older one.
std::optional<FolderLock> FolderLock::take(const std::filesystem::path& folder) {
    FolderLock lock;
    const std::optional<std::uint64_t> hash = folderhash(folder);
    if (!hash) return lock;

    // The name in one namespace: made by us, held by another copy, or not to
    // be had there (which says nothing of other copies).
    enum class Claim { ours, held, none };
    const auto claim = [&](const wchar_t* space, HANDLE& mutex) {
        const std::wstring name = mutexname(space, L"", *hash);
        mutex = CreateMutexW(nullptr, FALSE, name.c_str());
        if (mutex != nullptr) {
            if (GetLastError() != ERROR_ALREADY_EXISTS) return Claim::ours;
            CloseHandle(mutex);
            mutex = nullptr;
            return Claim::held;
        }
        // Any error but a refusal (the name belongs to another kind of
        // object, say) tells of no copy of the game.
        if (GetLastError() != ERROR_ACCESS_DENIED) return Claim::none;
        // Refused: the name is there, made by a copy we may not open (another
        // user's, or one with more rights); or this process may not make
        // names here at all. One that is there can often still be opened.
        if (HANDLE there = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str())) {
            CloseHandle(there);
            return Claim::held;
        }
        if (GetLastError() != ERROR_ACCESS_DENIED) return Claim::none;  // not there
        // Refused again: a name that no copy uses tells which of the two.
        const std::wstring probe = mutexname(space, L"probe-", randombits());
        if (HANDLE ours = CreateMutexW(nullptr, FALSE, probe.c_str())) {
            CloseHandle(ours);
            return Claim::held;
        }
        return Claim::none;
    };
    const auto hold = [&](HANDLE mutex, const wchar_t* space) {
        lock.handle_ = reinterpret_cast<std::intptr_t>(mutex);
        lock.markname_ = mutexname(space, L"ending-", *hash);
    };

    HANDLE mutex = nullptr;
    switch (claim(L"Global", mutex)) {
        case Claim::held:
            return std::nullopt;
        case Claim::ours:
            // A copy that could not make the global name holds the session's.
            if (HANDLE fallen =
                    OpenMutexW(SYNCHRONIZE, FALSE, mutexname(L"Local", L"", *hash).c_str())) {
                CloseHandle(fallen);
                CloseHandle(mutex);
                return std::nullopt;
            }
            hold(mutex, L"Global");
            return lock;
        case Claim::none:
            break;
    }
    switch (claim(L"Local", mutex)) {
        case Claim::held:
            return std::nullopt;
        case Claim::ours:
            hold(mutex, L"Local");
            return lock;
        case Claim::none:
            break;
    }
    return lock;  // no name to be had: the game plays without the guard
}

// A second name, made beside the lock's in its namespace, lives as long as the
// lock does.
void FolderLock::markending() {
    if (handle_ == -1 || mark_ != -1) return;
    if (HANDLE mark = CreateMutexW(nullptr, FALSE, markname_.c_str()))
        mark_ = reinterpret_cast<std::intptr_t>(mark);
}

bool FolderLock::ending(const std::filesystem::path& folder) {
    const std::optional<std::uint64_t> hash = folderhash(folder);
    if (!hash) return false;
    for (const wchar_t* space : {L"Global", L"Local"}) {
        HANDLE mark = OpenMutexW(SYNCHRONIZE, FALSE, mutexname(space, L"ending-", *hash).c_str());
        if (mark != nullptr) {
            CloseHandle(mark);
            return true;
        }
        // Refused: there, made by a copy with more rights.
        if (GetLastError() == ERROR_ACCESS_DENIED) return true;
    }
    return false;
}

FolderLock::~FolderLock() {
    if (mark_ != -1) CloseHandle(reinterpret_cast<HANDLE>(mark_));
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

#else

const char* const texteol = "\n";

namespace {

std::string errnotext() { return std::strerror(errno); }

// Gives the new file fd what the player gave the old one at path: its owner
// and group as far as the process may set them (a player may give a file only
// to a group of their own), then its mode, which a change of owner can clear
// bits of. A new save, or one whose owner cannot be kept, is the process's.
void keepownership(int fd, const std::filesystem::path& path) {
    struct stat old {};
    if (::stat(path.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        // Neither: the file stays ours, which the mode below still applies to.
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) {
        // A file system without modes: the new file keeps its own.
    }
}

// The rename to path is an entry of its folder: flushed with it, the rename
// is on the disk once this returns. A file system that cannot flush a folder
// (EINVAL) keeps its entries by its own commit.
std::optional<std::string> flushfolder(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errnotext();
    const bool flushed = ::fsync(dir) == 0 || errno == EINVAL;
    std::string err = flushed ? std::string() : errnotext();
    ::close(dir);
    if (!flushed) return err;
    return std::nullopt;
}

bool writeall(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<std::string> readregular(const std::filesystem::path& path, std::uintmax_t limit,
                                       std::string& text) {
    // O_NONBLOCK: a pipe opens at once instead of waiting for a writer, and is
    // then refused below; a regular file reads as without it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errnotext();
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        std::string err = errnotext();
        ::close(fd);
        return err;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return "not a regular file";
    }
    text.clear();
    if (static_cast<std::uintmax_t>(st.st_size) <= limit)
        text.reserve(static_cast<std::size_t>(st.st_size) + 1);
    char buf[65536];
    while (text.size() <= limit) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::string err = errnotext();
            ::close(fd);
            return err;
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return std::nullopt;
}

std::uint64_t randombits() {
    std::uint64_t bits = 0;
    if (::getentropy(&bits, sizeof bits) == 0) return bits;
    return fallbackbits();
}

namespace {

// A fresh temporary file beside path, holding text, flushed when flush says:
// its name, or what went wrong.
std::optional<std::string> freshfile(const std::filesystem::path& path, const std::string& text,
                                     bool flush, std::filesystem::path& tmp) {
    // O_EXCL and O_NOFOLLOW: never a file or link that someone put there first.
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < nametries; ++tries) {
        tmp = temporaryfor(path);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return errnotext();
    keepownership(fd, path);
    if (!writeall(fd, text) || (flush && ::fsync(fd) != 0) || ::close(fd) != 0) {
        std::string err = errnotext();
        ::close(fd);
        ::unlink(tmp.c_str());
        return err;
    }
    return std::nullopt;
}

// The serial of each save's newest flushed copy in this run.
std::mutex serialsmutex;
std::map<std::filesystem::path, std::uint64_t> serials;

// The size of a flushed copy's pages.
constexpr std::size_t copypage = 4096;

}  // namespace

std::optional<std::string> replacefile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::path tmp;
    if (auto err = freshfile(path, text, true, tmp)) return err;
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        std::string err = errnotext();
        ::unlink(tmp.c_str());
        return err;
    }
    return flushfolder(path);
}

std::optional<std::string> replacenamed(const std::filesystem::path& path,
                                        const std::string& text) {
    std::filesystem::path tmp;
    if (auto err = freshfile(path, text, false, tmp)) return err;
    // Exchanged, tmp names the old save, whole, until it is removed; a start
    // after a kill between the two removes it, as older than the save.
    // Only with a regular file: an exchange would as readily put a folder or a
    // link in tmp's place, where a rename over one fails or replaces the link.
    struct stat old {};
    if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
        ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
        if (::unlink(tmp.c_str()) == 0) return std::nullopt;
        // Someone put something else there meanwhile: theirs goes back.
        std::string err = errnotext();
        if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0)
            ::unlink(tmp.c_str());
        return err;
    }
    // No save yet, or a file system or system without the exchange.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        std::string err = errnotext();
        ::unlink(tmp.c_str());
        return err;
    }
    return std::nullopt;
}

std::optional<std::string> writeflushed(const std::filesystem::path& path,
                                        const std::string& text) {
    std::uint64_t serial = 0;
    {
        const std::lock_guard<std::mutex> lock(serialsmutex);
        serial = ++serials[path];
    }
    // The older copy: the one the serial before last went to.
    const std::filesystem::path copy = flushedcopy(path, serial % 2 == 1 ? 0 : 1);
    std::string page = flushedheader(serial, bootid(), text) + text;
    page.resize((page.size() + copypage - 1) / copypage * copypage, ' ');
    bool made = true;
    int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        made = false;
        fd = ::open(copy.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) return errnotext();
    if (made) keepownership(fd, path);
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    for (std::size_t at = 0; ok && at < page.size();) {
        const ssize_t n = ::pwrite(fd, page.data() + at, page.size() - at, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) at += static_cast<std::size_t>(n);
    }
    if (ok && static_cast<std::size_t>(st.st_size) != page.size())
        ok = ::ftruncate(fd, static_cast<off_t>(page.size())) == 0;
    ok = ok && ::fdatasync(fd) == 0;
    std::string err = ok ? std::string() : errnotext();
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errnotext();
    }
    if (!ok) return err;
    return made ? flushfolder(copy) : std::nullopt;
}

std::optional<std::string> closeflushed(const std::filesystem::path& path,
                                        const std::string& text) {
    std::uint64_t serial = 0;
    {
        const std::lock_guard<std::mutex> lock(serialsmutex);
        if (auto it = serials.find(path); it != serials.end()) serial = it->second;
    }
    if (serial == 0) return replacefile(path, text);
    // The newest copy holds the last state too, then the save itself: a power
    // cut meanwhile finds one of the two with it, and the older copy goes
    // before the newest, each gone for sure before the next.
    if (auto err = writeflushed(path, text)) return err;
    if (auto err = replacefile(path, text)) return err;
    const int newest = (serial + 1) % 2 == 1 ? 0 : 1;
    for (const int which : {1 - newest, newest}) {
        if (::unlink(flushedcopy(path, which).c_str()) != 0 && errno != ENOENT) return errnotext();
        if (auto err = flushfolder(path)) return err;
    }
    const std::lock_guard<std::mutex> lock(serialsmutex);
    serials.erase(path);
    return std::nullopt;
}

std::optional<std::string> removeflushed(const std::filesystem::path& path) {
    bool removed = false;
    for (int which = 0; which < 2; ++which)
        removed = ::unlink(flushedcopy(path, which).c_str()) == 0 || removed;
    {
        const std::lock_guard<std::mutex> lock(serialsmutex);
        serials.erase(path);
    }
    return removed ? flushfolder(path) : std::nullopt;
}

std::string bootid() {
    static const std::string id = [] {
        std::string line;
        const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return line;
        char buf[64];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        ::close(fd);
        if (n > 0) line.assign(buf, static_cast<std::size_t>(n));
        while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
        return line;
    }();
    return id;
}

std::optional<std::string> renameover(const std::filesystem::path& from,
                                      const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return errnotext();
    return flushfolder(to);
}

// flock on the folder itself: no file of its own to leave behind, and unlike
// fcntl locks it is not dropped when some other descriptor of it is closed.
std::optional<FolderLock> FolderLock::take(const std::filesystem::path& folder) {
    FolderLock lock;
    const int fd = ::open(orhere(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return lock;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        if (held) return std::nullopt;
        return lock;
    }
    lock.handle_ = fd;
    return lock;
}

// The end is marked by a record lock on the same folder, which the system
// keeps apart from the flock that guards it: shared, and held until the
// process ends. One of the open folder's own (an OFD lock), which stays when
// the process closes another descriptor of the folder, as each save's flush of
// it does; a classic record lock would go with that.
#ifdef F_OFD_SETLK
constexpr int setmark = F_OFD_SETLK, getmark = F_OFD_GETLK;
#else
constexpr int setmark = F_SETLK, getmark = F_GETLK;
#endif

void FolderLock::markending() {
    if (handle_ == -1) return;
    struct flock mark {};
    mark.l_type = F_RDLCK;
    mark.l_whence = SEEK_SET;
    if (::fcntl(static_cast<int>(handle_), setmark, &mark) != 0) {
        // No record locks here: a second copy says only that this one runs.
    }
}

bool FolderLock::ending(const std::filesystem::path& folder) {
    const int fd = ::open(orhere(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool marked = ::fcntl(fd, getmark, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return marked;
}

FolderLock::~FolderLock() {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
}

#endif
