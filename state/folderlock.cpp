// The lock that keeps a second copy of the game away from a save's folder, on
// each platform. The system releases it with the process, however it ends.
#include "state/savefile.h"

#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cwctype>
#include <string>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

std::filesystem::path orhere(const std::filesystem::path& folder) {
    return folder.empty() ? std::filesystem::path(".") : folder;
}

}  // namespace

FolderLock::FolderLock(FolderLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
}

#ifdef _WIN32

// A folder cannot be locked on Windows, and a lock file would stay behind or
// stand in the way of removing the folder: a named mutex instead, named after
// the folder's final path, which the system destroys with its last handle.
std::optional<FolderLock> FolderLock::take(const std::filesystem::path& folder) {
    FolderLock lock;
    HANDLE dir = CreateFileW(orhere(folder).c_str(), 0,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE) return lock;
    std::wstring where(32768, L'\0');
    const DWORD n = GetFinalPathNameByHandleW(dir, where.data(), static_cast<DWORD>(where.size()),
                                              FILE_NAME_NORMALIZED);
    CloseHandle(dir);
    if (n == 0 || n >= where.size()) return lock;
    // Names are case-blind on Windows; a mutex's name is not, and may not
    // hold a backslash: a hash of the folder's name in lower case.
    std::uint64_t hash = 14695981039346656037ull;
    for (DWORD i = 0; i < n; ++i) {
        hash ^= static_cast<std::uint64_t>(std::towlower(where[i]));
        hash *= 1099511628211ull;
    }
    wchar_t name[64];
    swprintf(name, 64, L"Global\\clickerinos-%016llx", static_cast<unsigned long long>(hash));
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
    if (mutex == nullptr) {
        // There, but made by another user's copy, which we may not open.
        if (GetLastError() == ERROR_ACCESS_DENIED) return std::nullopt;
        return lock;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return std::nullopt;
    }
    lock.handle_ = reinterpret_cast<std::intptr_t>(mutex);
    return lock;
}

FolderLock::~FolderLock() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

#else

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

FolderLock::~FolderLock() {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
}

#endif
