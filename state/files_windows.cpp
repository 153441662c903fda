// The save's files on Windows: a file replaced in one step, written through
// (MoveFileExW), keeping the old one's attributes and access control list, and
// waited for while another program holds it open; no flushed copies; the
// folder lock as named mutexes.
#include "state/files_windows.h"
#include "state/files.h"
#include "state/savefile.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h: RtlGenRandom, which the C runtime's rand_s uses too.
#include <ntsecapi.h>
// And the access control lists of files.
#include <aclapi.h>

#include <chrono>
#include <cstdint>
#include <cwctype>
#include <string>
#include <thread>

using systemfiles::nametries;
using systemfiles::orhere;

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

bool systemfiles::systembits(std::uint64_t& bits) {
    return RtlGenRandom(&bits, sizeof bits) != FALSE;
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
